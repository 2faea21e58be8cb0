#include "platform/linux/wireless_name.h"

#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>
#include <string>
#include <vector>

namespace pelliton {
namespace {

void Add(std::vector<uint8_t>& payload, uint16_t type, const std::string& value) {
  nlattr header{};
  header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + value.size());
  header.nla_type = type;
  const size_t at = payload.size();
  payload.resize(at + NLA_ALIGN(header.nla_len), 0);
  std::memcpy(payload.data() + at, &header, sizeof header);
  std::memcpy(payload.data() + at + NLA_HDRLEN, value.data(), value.size());
}

std::vector<uint8_t> Reply() {
  return std::vector<uint8_t>(GENL_HDRLEN, 0);
}

TEST(WirelessName, TakesTheSsidAttributeOfAnInterfaceReply) {
  std::vector<uint8_t> payload = Reply();
  Add(payload, NL80211_ATTR_IFINDEX, std::string("\x03\0\0\0", 4));
  Add(payload, NL80211_ATTR_IFNAME, std::string("wlan0\0", 6));
  Add(payload, NL80211_ATTR_SSID, "Home net");  // not a multiple of four: padded
  Add(payload, NL80211_ATTR_WIPHY_FREQ, std::string("\x6c\x09\0\0", 4));
  EXPECT_EQ(SsidFromInterfaceReply(payload), "Home net");
}

TEST(WirelessName, NothingWithoutTheAttributeOrFromABrokenReply) {
  std::vector<uint8_t> noSsid = Reply();
  Add(noSsid, NL80211_ATTR_IFINDEX, std::string("\x03\0\0\0", 4));
  EXPECT_EQ(SsidFromInterfaceReply(noSsid), "");
  EXPECT_EQ(SsidFromInterfaceReply({}), "");
  // An attribute whose length runs past the reply is not read.
  std::vector<uint8_t> cut = Reply();
  Add(cut, NL80211_ATTR_SSID, "Home net");
  cut.resize(cut.size() - 6);
  EXPECT_EQ(SsidFromInterfaceReply(cut), "");
  // Longer than any SSID.
  std::vector<uint8_t> tooLong = Reply();
  Add(tooLong, NL80211_ATTR_SSID, std::string(33, 'x'));
  EXPECT_EQ(SsidFromInterfaceReply(tooLong), "");
}

// Loopback is no Wi-Fi interface, and an unknown name no interface at all.
TEST(WirelessName, NoWirelessNameOffWifi) {
  EXPECT_EQ(ReadWirelessNetworkName("lo"), "");
  EXPECT_EQ(ReadWirelessNetworkName("no-such-if0"), "");
}

}  // namespace
}  // namespace pelliton
