#include "platform/linux/wireless_name.h"

#include <linux/genetlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "platform/linux/generic_netlink.h"

namespace pelliton {

std::string SsidFromInterfaceReply(const std::vector<uint8_t>& payload) {
  if (payload.size() < GENL_HDRLEN) return {};
  const auto ssid = FindNetlinkAttribute(payload.data() + GENL_HDRLEN, payload.size() - GENL_HDRLEN,
                                         NL80211_ATTR_SSID);
  // An SSID is at most 32 octets.
  if (!ssid || ssid->size() > 32) return {};
  return std::string(ssid->begin(), ssid->end());
}

std::string ReadWirelessNetworkName(const std::string& interfaceName) {
  const uint32_t index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return {};
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (fd < 0) return {};
  std::string ssid;
  if (const std::optional<uint16_t> family = Nl80211Family(fd)) {
    std::vector<uint8_t> message =
        GenericNetlinkRequest(*family, NL80211_CMD_GET_INTERFACE, 0, 2, 0);
    AddNetlinkAttribute(message, NL80211_ATTR_IFINDEX, &index, sizeof index);
    if (const auto payload = ExchangeNetlink(fd, std::move(message)))
      ssid = SsidFromInterfaceReply(*payload);
  }
  ::close(fd);
  return ssid;
}

}  // namespace pelliton
