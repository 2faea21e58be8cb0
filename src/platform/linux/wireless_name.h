// The Wi-Fi network an interface is joined to, asked of the kernel's nl80211 over generic
// netlink (no iw, no library).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

// The SSID of interfaceName; empty when it is no Wi-Fi interface (or nl80211 is absent), is not
// joined to a network, or the kernel does not answer within a second.
std::string ReadWirelessNetworkName(const std::string& interfaceName);

// The SSID attribute of an NL80211_CMD_GET_INTERFACE reply (the message's payload after the
// netlink header: the generic header, then attributes); empty when it holds none. Exposed for
// the tests.
std::string SsidFromInterfaceReply(const std::vector<uint8_t>& payload);

}  // namespace pelliton
