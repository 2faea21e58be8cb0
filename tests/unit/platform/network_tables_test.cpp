// The kernel's tables as ShowConfig's data, read in a namespace of the test's own (root): every
// address, the routes route PRINT shows (each next hop on its own), and the neighbours arp -a
// lists (resolved, off the loopback interface).
#include "platform/network_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/net_namespace.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;

// Compares whole entries, so a route with the right destination but another metric, table or type
// counts as absent. The position in the list does not matter.
template <typename T>
bool Holds(const std::vector<T>& entries, const T& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Addresses and routes are checked by membership, since the kernel adds entries of its own to
// those made here. Only the IPv4 neighbours are compared as a complete list.
TEST(NetworkTablesNamespace, AddressesRoutesAndNeighboursAsTexts) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-nt");
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Ip({"link", "set", "lo", "up"}));
  ASSERT_TRUE(ns.Ip({"link", "add", "na0", "type", "veth", "peer", "name", "na1"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "na0", "up"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "na1", "up"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.31.2/24", "dev", "na0"}));
  // "nodad" skips duplicate address detection, so the address is usable at once and does not stay
  // tentative for a while.
  ASSERT_TRUE(ns.Ip({"addr", "add", "fd00:213::2/64", "dev", "na0", "nodad"}));
  ASSERT_TRUE(
      ns.Ip({"route", "add", "default", "via", "10.213.31.1", "dev", "na0", "metric", "5"}));
  // One route of the kernel with two next hops, expected below as two entries that differ only in
  // the gateway.
  ASSERT_TRUE(ns.Ip({"route", "add", "10.213.40.0/22", "nexthop", "via", "10.213.31.3", "dev",
                     "na0", "nexthop", "via", "10.213.31.4", "dev", "na0"}));
  // Another table's routes are not the machine's routing table.
  ASSERT_TRUE(
      ns.Ip({"route", "add", "default", "via", "10.213.31.9", "dev", "na0", "table", "100"}));
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.31.7", "lladdr", "02:00:00:00:00:07", "dev", "na0",
                     "nud", "permanent"}));
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.31.8", "lladdr", "02:00:00:00:00:08", "dev", "na0",
                     "nud", "stale"}));
  // Failed: no hardware address worth listing.
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.31.6", "dev", "na0", "nud", "failed"}));

  NetworkTables tables;
  bool read = false;
  ns.RunInside([&] { read = ReadLinuxNetworkTables(&tables); });
  ASSERT_TRUE(read);

  EXPECT_TRUE(Holds(tables.addresses, AddressEntry{"na0", "ipv4", "10.213.31.2", 24}));
  EXPECT_TRUE(Holds(tables.addresses, AddressEntry{"na0", "ipv6", "fd00:213::2", 64}));
  EXPECT_TRUE(Holds(tables.addresses, AddressEntry{"lo", "ipv4", "127.0.0.1", 8}));

  EXPECT_TRUE(Holds(tables.routes,
                    RouteEntry{"ipv4", "0.0.0.0", 0, "10.213.31.1", "na0", 5, "main", "unicast"}));
  EXPECT_TRUE(
      Holds(tables.routes, RouteEntry{"ipv4", "10.213.31.0", 24, "", "na0", 0, "main", "unicast"}));
  EXPECT_TRUE(Holds(tables.routes, RouteEntry{"ipv4", "10.213.40.0", 22, "10.213.31.3", "na0", 0,
                                              "main", "unicast"}));
  EXPECT_TRUE(Holds(tables.routes, RouteEntry{"ipv4", "10.213.40.0", 22, "10.213.31.4", "na0", 0,
                                              "main", "unicast"}));
  // The machine's own address as a /32 of the "local" table: that table is included, while table
  // 100 is left out.
  EXPECT_TRUE(
      Holds(tables.routes, RouteEntry{"ipv4", "10.213.31.2", 32, "", "na0", 0, "local", "local"}));
  EXPECT_FALSE(std::any_of(tables.routes.begin(), tables.routes.end(),
                           [](const RouteEntry& r) { return r.gateway == "10.213.31.9"; }));

  std::vector<NeighbourEntry> ipv4;
  // IPv6 neighbours are set aside because the kernel can learn some by itself, which would make a
  // complete comparison unreliable.
  for (const NeighbourEntry& n : tables.neighbours) {
    if (n.family == "ipv4") ipv4.push_back(n);
  }
  std::sort(ipv4.begin(), ipv4.end(),
            [](const NeighbourEntry& a, const NeighbourEntry& b) { return a.address < b.address; });
  EXPECT_EQ(ipv4, (std::vector<NeighbourEntry>{
                      {"ipv4", "10.213.31.7", "02-00-00-00-00-07", "na0", "permanent"},
                      {"ipv4", "10.213.31.8", "02-00-00-00-00-08", "na0", "stale"}}));
}

}  // namespace
}  // namespace pelliton
