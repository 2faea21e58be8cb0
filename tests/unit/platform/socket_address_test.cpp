// Address texts: what is an address of either family, what is none, and the forms written back.
#include "platform/socket_address.h"

#include <gtest/gtest.h>

#include <string>

namespace pelliton {
namespace {

struct ParseRow {
  std::string text;
  bool parsed;
  const char* formatted;  // as FormatIpAddress writes it back
};

class ParseIp : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseIp, TakesTheWholeTextOrNothing) {
  const ParseRow& row = GetParam();
  IpAddress address = IpAddress::V4({9, 9, 9, 9});
  const IpAddress untouched = address;
  ASSERT_EQ(ParseIpAddress(row.text, &address), row.parsed);
  if (row.parsed) {
    EXPECT_EQ(FormatIpAddress(address), row.formatted);
  } else {
    EXPECT_EQ(address, untouched);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseIp,
    ::testing::Values(ParseRow{"127.0.0.1", true, "127.0.0.1"}, ParseRow{"::1", true, "::1"},
                      ParseRow{"2001:db8:0:0:0:0:0:1", true, "2001:db8::1"},
                      ParseRow{"::ffff:10.0.0.1", true, "::ffff:10.0.0.1"}, ParseRow{"", false, ""},
                      ParseRow{"10.0.0", false, ""}, ParseRow{" 10.0.0.1", false, ""},
                      ParseRow{"[::1]", false, ""}, ParseRow{"fe80::1%eth0", false, ""},
                      // A NUL ends the text for the C library, never for us.
                      ParseRow{std::string("::\0]", 4), false, ""},
                      ParseRow{std::string("10.0.0.1\0x", 10), false, ""},
                      ParseRow{std::string("::1\0", 4), false, ""},
                      ParseRow{std::string("\0", 1), false, ""}));

TEST(SocketAddressText, AnIpv6AddressIsBracketedBeforeItsPort) {
  IpAddress v6;
  ASSERT_TRUE(ParseIpAddress("fd00::9", &v6));
  EXPECT_EQ(FormatSocketAddress({v6, 8080}), "[fd00::9]:8080");
  EXPECT_EQ(FormatSocketAddress({IpAddress::V4({10, 0, 0, 9}), 80}), "10.0.0.9:80");
}

}  // namespace
}  // namespace pelliton
