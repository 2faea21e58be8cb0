#include "platform/linux/wireless_station.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/generic_netlink.h"

namespace pelliton {

namespace {

// A positive u32 attribute of type in attributes; none when it is absent, of another size or 0
// (a driver with no figure may send a zero).
std::optional<uint32_t> PositiveU32(const std::vector<uint8_t>& attributes, uint16_t type) {
  const auto value = FindNetlinkAttribute(attributes, type);
  if (!value || value->size() != sizeof(uint32_t)) return std::nullopt;
  uint32_t number = 0;
  std::memcpy(&number, value->data(), sizeof number);
  if (number == 0) return std::nullopt;
  return number;
}

}  // namespace

std::optional<double> ExpectedMbpsFromStationReply(const std::vector<uint8_t>& payload) {
  if (payload.size() < GENL_HDRLEN) return std::nullopt;
  const auto info = FindNetlinkAttribute(payload.data() + GENL_HDRLEN, payload.size() - GENL_HDRLEN,
                                         NL80211_ATTR_STA_INFO);
  if (!info) return std::nullopt;
  // kbit/s.
  if (const auto expected = PositiveU32(*info, NL80211_STA_INFO_EXPECTED_THROUGHPUT))
    return *expected / 1000.0;
  // In units of 100 kbit/s.
  const auto rate = FindNetlinkAttribute(*info, NL80211_STA_INFO_TX_BITRATE);
  if (!rate) return std::nullopt;
  if (const auto bitrate = PositiveU32(*rate, NL80211_RATE_INFO_BITRATE32)) return *bitrate / 10.0;
  return std::nullopt;
}

std::optional<double> ReadWirelessExpectedMbps(const std::string& interfaceName) {
  const uint32_t index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return std::nullopt;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (fd < 0) return std::nullopt;
  std::optional<double> mbps;
  if (const std::optional<uint16_t> family = Nl80211Family(fd)) {
    // An associated client's station list holds its access point alone.
    std::vector<uint8_t> message =
        GenericNetlinkRequest(*family, NL80211_CMD_GET_STATION, 0, 3, NLM_F_DUMP);
    AddNetlinkAttribute(message, NL80211_ATTR_IFINDEX, &index, sizeof index);
    if (const auto payload = ExchangeNetlink(fd, std::move(message)))
      mbps = ExpectedMbpsFromStationReply(*payload);
  }
  ::close(fd);
  return mbps;
}

}  // namespace pelliton
