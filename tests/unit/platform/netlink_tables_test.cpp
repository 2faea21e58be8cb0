/*
 * Builds veth pairs, addresses and routes in throwaway network namespaces and checks what
 * ReadNetlinkTables makes of them. The ip tool does the setup, the read runs inside the namespace
 * through RunInside, and the filled tables are then judged from outside as plain data. Interface
 * indexes are the kernel's choice, so expectations go through IndexOf to turn link names into the
 * indexes that routes carry. Without the means to create namespaces the tests skip.
 */
#include "platform/linux/netlink_tables.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/net_namespace.h"
#include "platform/linux/linux_adapter_source.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;

// Gives 0 for a name not in the table. The kernel numbers interfaces from 1, so 0 cannot be
// mistaken for a real link.
uint32_t IndexOf(const NetlinkTables& tables, const std::string& name) {
  for (const NetLink& l : tables.links) {
    if (l.name == name) return l.index;
  }
  return 0;
}

// The main table's fe80::/64 routes, as the interface indexes they lead out of.
std::vector<uint32_t> LinkLocalPrefixLinks(const NetlinkTables& tables) {
  std::vector<uint32_t> indexes;
  for (const NetRoute& r : tables.routes) {
    if (r.family != AF_INET6 || r.table != RT_TABLE_MAIN || r.prefixLength != 64) continue;
    if (AddressText(AF_INET6, r.destination) != "fe80::") continue;
    // One entry per next hop, duplicates kept, so the size of the result can be compared with the
    // number of links that are up.
    for (const NetNextHop& hop : r.nextHops) indexes.push_back(hop.index);
  }
  // Sorted so that a comparison does not depend on the order in which the kernel lists its routes.
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

// Routes that differ only in their outgoing interface are separate routes of the kernel.
TEST(NetlinkTablesNamespace, KeepsDefaultRoutesThatDifferOnlyInTheInterface) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-rt");
  ASSERT_TRUE(ns.ok());
  // Makes ra0-ra1 and rb0-rb1. Both ends have to be up, since a veth interface has a carrier only
  // while its peer is up too.
  for (const char* pair : {"ra", "rb"}) {
    const std::string near = std::string(pair) + "0", far = std::string(pair) + "1";
    ASSERT_TRUE(ns.Ip({"link", "add", near, "type", "veth", "peer", "name", far}));
    ASSERT_TRUE(ns.Ip({"link", "set", near, "up"}));
    ASSERT_TRUE(ns.Ip({"link", "set", far, "up"}));
  }
  // The addresses come before the routes: each brings the connected /24 route through which its
  // gateway is reachable, and the kernel refuses a gateway it cannot reach.
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.21.2/24", "dev", "ra0"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.22.2/24", "dev", "rb0"}));
  ASSERT_TRUE(ns.Ip({"route", "add", "default", "via", "10.213.21.1", "dev", "ra0"}));
  // "add" refuses a second default at the same metric; a DHCP client's hook appends it.
  ASSERT_TRUE(ns.Ip({"route", "append", "default", "via", "10.213.22.1", "dev", "rb0"}));
  // A route in another table is no gateway of the main one.
  ASSERT_TRUE(
      ns.Ip({"route", "add", "default", "via", "10.213.21.9", "dev", "ra0", "table", "100"}));

  // The link-local prefix routes come once the kernel has seen the carrier, a moment later.
  NetlinkTables tables;
  bool read = false;
  // Waits up to about three seconds, 30 tries 100 ms apart, for four prefix routes, one for each
  // end of the two pairs. A failed read stops at once; if time runs out, the last tables read go
  // on to the checks below.
  for (int attempt = 0; attempt < 30; ++attempt) {
    // Starts each try from empty tables, so that entries of an earlier read are not counted again.
    tables = NetlinkTables();
    ns.RunInside([&] { read = ReadNetlinkTables(&tables, false); });
    if (!read || LinkLocalPrefixLinks(tables).size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(read);
  const uint32_t a = IndexOf(tables, "ra0"), b = IndexOf(tables, "rb0");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(DefaultGateways(tables.routes, a), std::vector<std::string>{"10.213.21.1"});
  EXPECT_EQ(DefaultGateways(tables.routes, b), std::vector<std::string>{"10.213.22.1"});
  // Shows that the route of table 100 was read, so its absence from the gateways above comes from
  // DefaultGateways choosing by table and not from a gap in the tables.
  bool otherTable = std::any_of(tables.routes.begin(), tables.routes.end(), [](const NetRoute& r) {
    return r.table == 100 && r.family == AF_INET && r.prefixLength == 0;
  });
  EXPECT_TRUE(otherTable);

  // Every link that is up has its own link-local prefix route.
  std::vector<uint32_t> expected = {a, b, IndexOf(tables, "ra1"), IndexOf(tables, "rb1")};
  // The same order as LinkLocalPrefixLinks gives. A link that was not found would put a 0 in the
  // list and fail the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(LinkLocalPrefixLinks(tables), expected);
}

// One route with two next hops has to stay one NetRoute holding both, each hop with its own
// gateway and interface.
TEST(NetlinkTablesNamespace, MultipathNextHopsEachKeepTheirInterface) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-mp");
  ASSERT_TRUE(ns.ok());
  for (const char* pair : {"ma", "mb"}) {
    const std::string near = std::string(pair) + "0", far = std::string(pair) + "1";
    ASSERT_TRUE(ns.Ip({"link", "add", near, "type", "veth", "peer", "name", far}));
    ASSERT_TRUE(ns.Ip({"link", "set", near, "up"}));
    ASSERT_TRUE(ns.Ip({"link", "set", far, "up"}));
  }
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.23.2/24", "dev", "ma0"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.24.2/24", "dev", "mb0"}));
  ASSERT_TRUE(ns.Ip({"route", "add", "default", "metric", "7", "nexthop", "via", "10.213.23.1",
                     "dev", "ma0", "nexthop", "via", "10.213.24.1", "dev", "mb0"}));

  NetlinkTables tables;
  bool read = false;
  ns.RunInside([&] { read = ReadNetlinkTables(&tables, false); });
  ASSERT_TRUE(read);
  // Points into tables.routes, so the tables must not be changed or read again while it is in use.
  const NetRoute* multipath = nullptr;
  for (const NetRoute& r : tables.routes) {
    if (r.family == AF_INET && r.table == RT_TABLE_MAIN && r.prefixLength == 0) multipath = &r;
  }
  ASSERT_NE(multipath, nullptr);
  EXPECT_EQ(multipath->metric, 7u);
  EXPECT_EQ(multipath->type, RTN_UNICAST);
  // Has to be fatal, because the lines after it index both hops. They are expected in the order
  // the command gave them.
  ASSERT_EQ(multipath->nextHops.size(), 2u);
  EXPECT_EQ(multipath->nextHops[0].index, IndexOf(tables, "ma0"));
  EXPECT_EQ(AddressText(AF_INET, multipath->nextHops[0].gateway), "10.213.23.1");
  EXPECT_EQ(multipath->nextHops[1].index, IndexOf(tables, "mb0"));
  EXPECT_EQ(AddressText(AF_INET, multipath->nextHops[1].gateway), "10.213.24.1");
}

}  // namespace
}  // namespace pelliton
