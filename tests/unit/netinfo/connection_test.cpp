#include "netinfo/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace pelliton {
namespace {

RouteEntry Default(const std::string& family, const std::string& gateway, const std::string& dev,
                   uint32_t metric) {
  return {family, family == "ipv4" ? "0.0.0.0" : "::", 0, gateway, dev, metric, "main", "unicast"};
}

NeighbourEntry Neighbour(const std::string& family, const std::string& address,
                         const std::string& mac, const std::string& dev) {
  return {family, address, mac, dev, "reachable"};
}

struct Case {
  const char* name;
  NetworkTables tables;
  ConnectionInfo expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ConnectionCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectionCases, FollowsTheBestDefaultRouteToItsGateway) {
  EXPECT_EQ(ConnectionFromTables(GetParam().tables), GetParam().expected);
}

const NeighbourEntry kRouter = Neighbour("ipv4", "192.168.1.1", "aa-bb-cc-00-00-01", "eth0");
const NeighbourEntry kHotspot = Neighbour("ipv4", "10.0.0.1", "aa-bb-cc-00-00-02", "wlan0");

INSTANTIATE_TEST_SUITE_P(
    Tables, ConnectionCases,
    ::testing::Values(Case{"one route",
                           {{}, {Default("ipv4", "192.168.1.1", "eth0", 100)}, {kRouter}},
                           {"eth0", "aa-bb-cc-00-00-01", ""}},
                      Case{"lowest metric wins",
                           {{},
                            {Default("ipv4", "192.168.1.1", "eth0", 600),
                             Default("ipv4", "10.0.0.1", "wlan0", 50)},
                            {kRouter, kHotspot}},
                           {"wlan0", "aa-bb-cc-00-00-02", ""}},
                      // The same address on another link is another gateway.
                      Case{"neighbour of another link",
                           {{},
                            {Default("ipv4", "192.168.1.1", "eth0", 100)},
                            {Neighbour("ipv4", "192.168.1.1", "aa-bb-cc-00-00-09", "eth1")}},
                           {"eth0", "", ""}},
                      Case{"IPv4 before IPv6",
                           {{},
                            {Default("ipv6", "fe80::1", "wlan0", 1),
                             Default("ipv4", "192.168.1.1", "eth0", 100)},
                            {kRouter}},
                           {"eth0", "aa-bb-cc-00-00-01", ""}},
                      Case{"IPv6 only",
                           {{},
                            {Default("ipv6", "fe80::1", "eth0", 1024)},
                            {Neighbour("ipv6", "fe80::1", "aa-bb-cc-00-00-06", "eth0")}},
                           {"eth0", "aa-bb-cc-00-00-06", ""}},
                      Case{"a route of another table is no default",
                           {{},
                            {{"ipv4", "0.0.0.0", 0, "192.168.1.1", "eth0", 100, "local", "unicast"},
                             {"ipv4", "192.168.1.0", 24, "", "eth0", 100, "main", "unicast"}},
                            {kRouter}},
                           {"", "", ""}},
                      Case{"on-link default route",
                           {{}, {Default("ipv4", "", "ppp0", 0)}, {}},
                           {"ppp0", "", ""}}));

TEST(CurrentConnection, AddsTheWifiNetworkOfTheRoutesInterface) {
  testing::FakeAdapterSource adapters;
  adapters.tables = {{}, {Default("ipv4", "10.0.0.1", "wlan0", 600)}, {kHotspot}};
  adapters.ssids = {{"wlan0", "Café \"net\""}, {"wlan1", "other"}};
  EXPECT_EQ(CurrentConnection(adapters),
            (ConnectionInfo{"wlan0", "aa-bb-cc-00-00-02", "Café \"net\""}));
  adapters.tablesReadable = false;
  EXPECT_EQ(CurrentConnection(adapters), ConnectionInfo{});
}

}  // namespace
}  // namespace pelliton
