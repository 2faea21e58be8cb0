// The Wi-Fi link's expected rate from station replies built here byte by byte (no Wi-Fi in the
// lab): whole, without the expected figure, and cut or garbled, which must read as none.
#include "platform/linux/wireless_station.h"

#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pelliton {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Attribute(uint16_t type, const Bytes& value) {
  nlattr header{};
  header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + value.size());
  header.nla_type = type;
  Bytes out(NLA_ALIGN(header.nla_len), 0);
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + NLA_HDRLEN, value.data(), value.size());
  return out;
}

Bytes U32(uint32_t value) {
  Bytes out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

Bytes Nested(uint16_t type, const std::vector<Bytes>& members) {
  Bytes inner;
  for (const Bytes& m : members) inner.insert(inner.end(), m.begin(), m.end());
  return Attribute(static_cast<uint16_t>(type | NLA_F_NESTED), inner);
}

// A station reply as the kernel sends it: the generic header, the interface, the access
// point's address, its station info.
Bytes Reply(const std::vector<Bytes>& stationInfo) {
  Bytes out(GENL_HDRLEN, 0);
  const Bytes parts[] = {Attribute(NL80211_ATTR_IFINDEX, U32(3)),
                         Attribute(NL80211_ATTR_MAC, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}),
                         Nested(NL80211_ATTR_STA_INFO, stationInfo)};
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Inactive() {
  return Attribute(NL80211_STA_INFO_INACTIVE_TIME, U32(40));
}
Bytes Expected(uint32_t kbps) {
  return Attribute(NL80211_STA_INFO_EXPECTED_THROUGHPUT, U32(kbps));
}
Bytes TxRate(uint32_t hundredKbps) {
  return Nested(NL80211_STA_INFO_TX_BITRATE,
                {Attribute(NL80211_RATE_INFO_MCS, {7}),
                 Attribute(NL80211_RATE_INFO_BITRATE32, U32(hundredKbps))});
}

Bytes Cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// An attribute whose length field claims more than the reply holds.
Bytes Overlong() {
  Bytes info = Expected(144000);
  const uint16_t claimed = 200;
  std::memcpy(info.data(), &claimed, sizeof claimed);
  return Reply({Inactive(), info});
}

// A length below the attribute header's own: the walk cannot step on from it.
Bytes ShortLength() {
  Bytes reply = Reply({Expected(144000)});
  const uint16_t claimed = 2;
  std::memcpy(reply.data() + GENL_HDRLEN, &claimed, sizeof claimed);
  return reply;
}

struct Case {
  const char* what;
  Bytes payload;
  std::optional<double> mbps;
};

TEST(WirelessStation, TheExpectedRateOrTheTransmitRateOrNone) {
  const Case cases[] = {
      {"the driver's expected throughput, in kbit/s",
       Reply({Inactive(), Expected(144400), TxRate(2890)}), 144.4},
      {"no expected throughput: the last transmit rate, in 100 kbit/s",
       Reply({Inactive(), TxRate(8667)}), 866.7},
      {"an expected throughput of 0 is no figure", Reply({Expected(0), TxRate(540)}), 54.0},
      {"neither figure", Reply({Inactive()}), std::nullopt},
      {"a transmit rate without its 32-bit rate",
       Reply({Nested(NL80211_STA_INFO_TX_BITRATE, {Attribute(NL80211_RATE_INFO_MCS, {7})})}),
       std::nullopt},
      {"an expected throughput of the wrong size",
       Reply({Attribute(NL80211_STA_INFO_EXPECTED_THROUGHPUT, {1, 2})}), std::nullopt},
      {"no station info at all", Bytes(GENL_HDRLEN, 0), std::nullopt},
      {"nothing", Bytes(), std::nullopt},
      {"shorter than the generic header", Bytes(GENL_HDRLEN - 1, 0), std::nullopt},
      // The reply ends inside the expected throughput's value: the station info's length now
      // runs past the end, and none of it is read.
      {"cut inside the station info", Cut(Reply({Expected(144000)}), 2), std::nullopt},
      {"cut inside an attribute header", Cut(Reply({Expected(144000)}), 7), std::nullopt},
      {"an inner length past the station info", Overlong(), std::nullopt},
      {"a length shorter than a header", ShortLength(), std::nullopt},
  };
  for (const Case& c : cases) {
    // On the heap at its exact size, so that a read past it shows under the address sanitizer.
    const Bytes exact(c.payload);
    const std::optional<double> mbps = ExpectedMbpsFromStationReply(exact);
    ASSERT_EQ(mbps.has_value(), c.mbps.has_value()) << c.what;
    if (mbps) {
      EXPECT_DOUBLE_EQ(*mbps, *c.mbps) << c.what;
    }
  }
}

// Loopback is no Wi-Fi interface, and an unknown name no interface at all.
TEST(WirelessStation, NoRateOffWifi) {
  EXPECT_EQ(ReadWirelessExpectedMbps("lo"), std::nullopt);
  EXPECT_EQ(ReadWirelessExpectedMbps("no-such-if0"), std::nullopt);
}

}  // namespace
}  // namespace pelliton
