/*
 * Turns the kernel's link, address, route and neighbour records into the text rows of
 * NetworkTables. The records name an interface only by index, so the links are indexed first and
 * each later pass looks names up there. The passes filter before they convert, and the small
 * naming helpers rely on that: their fallback words are right only for the values let through.
 */
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <map>

#include "platform/linux/netlink_tables.h"
#include "platform/network_tables.h"

namespace pelliton {

namespace {

const char* FamilyName(int family) {
  return family == AF_INET6 ? "ipv6" : "ipv4";
}

const char* TableName(uint32_t table) {
  return table == RT_TABLE_LOCAL ? "local" : "main";
}

const char* RouteTypeName(uint8_t type) {
  switch (type) {
    case RTN_LOCAL:
      return "local";
    case RTN_BROADCAST:
      return "broadcast";
    default:
      return "unicast";
  }
}

// The strongest state a neighbour entry holds; the kernel may set more than one bit.
const char* NeighbourState(uint16_t state) {
  // The order of the tests decides: with both the reachable and the stale bit set, the answer is
  // "reachable".
  if (state & NUD_PERMANENT) return "permanent";
  if (state & NUD_NOARP) return "noarp";
  if (state & NUD_REACHABLE) return "reachable";
  if (state & NUD_STALE) return "stale";
  if (state & NUD_DELAY) return "delay";
  if (state & NUD_PROBE) return "probe";
  return "none";
}

}  // namespace

bool ReadLinuxNetworkTables(NetworkTables* out) {
  *out = NetworkTables();
  NetlinkTables tables;
  // The output was cleared above, so on failure the caller is left with empty tables, not old
  // rows.
  if (!ReadNetlinkTables(&tables, true)) return false;
  std::map<uint32_t, const NetLink*> links;
  // The map points into tables.links, which must not change while the map is in use.
  for (const NetLink& l : tables.links) links[l.index] = &l;
  auto name = [&links](uint32_t index) {
    auto it = links.find(index);
    // An unknown index gives an empty name; the row is still kept.
    return it == links.end() ? std::string() : it->second->name;
  };
  for (const NetAddress& a : tables.addresses) {
    out->addresses.push_back(
        {name(a.index), FamilyName(a.family), AddressText(a.family, a.bytes), a.prefixLength});
  }
  // The tables and kinds that route PRINT shows.
  for (const NetRoute& r : tables.routes) {
    if (r.table != RT_TABLE_MAIN && r.table != RT_TABLE_LOCAL) continue;
    if (r.type != RTN_UNICAST && r.type != RTN_LOCAL && r.type != RTN_BROADCAST) continue;
    // A default route carries no destination bytes, so the size does not match and zeros of the
    // family's length stand in: 4 for IPv4, 16 for IPv6.
    const size_t size = r.family == AF_INET6 ? 16 : 4;
    const std::string destination = AddressText(
        r.family, r.destination.size() == size ? r.destination : std::vector<uint8_t>(size));
    // One row per next hop: a route with two hops gives two rows that share destination and
    // metric. A hop without a gateway, on a directly attached network, gets an empty gateway text.
    for (const NetNextHop& hop : r.nextHops) {
      const std::string gateway =
          hop.gateway.size() == size ? AddressText(r.family, hop.gateway) : std::string();
      out->routes.push_back({FamilyName(r.family), destination, r.prefixLength, gateway,
                             name(hop.index), r.metric, TableName(r.table), RouteTypeName(r.type)});
    }
  }
  // As arp -a counts them: resolved entries off the loopback interface.
  for (const NetNeighbour& n : tables.neighbours) {
    if (n.hardwareAddress.empty() || (n.state & (NUD_FAILED | NUD_INCOMPLETE))) continue;
    auto link = links.find(n.index);
    if (link != links.end() && link->second->arpType == ARPHRD_LOOPBACK) continue;
    out->neighbours.push_back({FamilyName(n.family), AddressText(n.family, n.address),
                               HardwareAddressText(n.hardwareAddress, /*upperCase=*/false),
                               name(n.index), NeighbourState(n.state)});
  }
  return true;
}

}  // namespace pelliton
