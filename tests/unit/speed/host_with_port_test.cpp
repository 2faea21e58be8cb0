// The speed-test host as the failure line names it: the setting with the port it was tried on.
#include <gtest/gtest.h>

#include <string>

#include "speed/address_split.h"

namespace pelliton {
namespace {

TEST(HostWithPort, AddsThePortOnlyWhereNoneIsNamed) {
  struct Case {
    const char* host;
    const char* expected;
  };
  const Case cases[] = {
      {"localhost:8080", "localhost:8080"},
      {"speed.example.net", "speed.example.net:80"},
      {"10.0.0.9", "10.0.0.9:80"},
      {"[::1]:8081", "[::1]:8081"},
      {"[::1]", "[::1]:80"},
      // A bare IPv6 address: its last group is no port.
      {"2001:db8::1", "[2001:db8::1]:80"},
      {"", ":80"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostWithPort(c.host, 80), c.expected) << c.host;
}

}  // namespace
}  // namespace pelliton
