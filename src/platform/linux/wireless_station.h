// The rate a Wi-Fi link is expected to carry, asked of nl80211 for the station the interface
// is associated with (its access point).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelliton {

// In Mbit/s: the driver's expected throughput for the access point's station; where the
// driver gives none, the rate of its last transmitted frames. None when interfaceName is no
// Wi-Fi interface, is not associated, or the kernel does not answer within a second.
std::optional<double> ReadWirelessExpectedMbps(const std::string& interfaceName);

// The same from an NL80211_CMD_GET_STATION reply (the message's payload after the netlink
// header: the generic header, then attributes); none when it holds neither figure or is
// broken. Exposed for the tests.
std::optional<double> ExpectedMbpsFromStationReply(const std::vector<uint8_t>& payload);

}  // namespace pelliton
