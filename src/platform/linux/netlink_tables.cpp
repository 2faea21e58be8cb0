// libnl-route-3 caches copied into plain values, so nothing of the library outlives the call.
// Routes come from a dump of their own: the route cache keys a route by family, table,
// destination and metric but not by its interface, so routes that differ only there (two
// default routes, every link's fe80::/64) would fold into one.
#include "platform/linux/netlink_tables.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

namespace pelliton {

namespace {

struct SocketCloser {
  void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheFreer {
  void operator()(nl_cache* c) const { nl_cache_free(c); }
};
using Socket = std::unique_ptr<nl_sock, SocketCloser>;
using Cache = std::unique_ptr<nl_cache, CacheFreer>;

std::vector<uint8_t> Bytes(nl_addr* a) {
  if (a == nullptr) return {};
  auto* p = static_cast<const uint8_t*>(nl_addr_get_binary_addr(a));
  return std::vector<uint8_t>(p, p + nl_addr_get_len(a));
}

template <typename Object, typename Fn>
void ForEach(nl_cache* cache, Fn fn) {
  for (nl_object* o = nl_cache_get_first(cache); o != nullptr; o = nl_cache_get_next(o)) {
    fn(reinterpret_cast<Object*>(o));
  }
}

void CopyRoute(rtnl_route* r, std::vector<NetRoute>* routes) {
  NetRoute route;
  route.family = rtnl_route_get_family(r);
  if (route.family != AF_INET && route.family != AF_INET6) return;
  nl_addr* dst = rtnl_route_get_dst(r);
  route.destination = Bytes(dst);
  route.prefixLength = dst != nullptr ? static_cast<uint8_t>(nl_addr_get_prefixlen(dst)) : 0;
  route.table = rtnl_route_get_table(r);
  route.metric = rtnl_route_get_priority(r);
  route.type = rtnl_route_get_type(r);
  for (int i = 0; i < rtnl_route_get_nnexthops(r); ++i) {
    rtnl_nexthop* nh = rtnl_route_nexthop_n(r, i);
    if (nh == nullptr) continue;
    NetNextHop hop;
    hop.index = static_cast<uint32_t>(rtnl_route_nh_get_ifindex(nh));
    hop.gateway = Bytes(rtnl_route_nh_get_gateway(nh));
    route.nextHops.push_back(std::move(hop));
  }
  routes->push_back(std::move(route));
}

// Every RTM_NEWROUTE of the dump becomes one route; one the library cannot parse is skipped.
int OnRouteMessage(nl_msg* message, void* arg) {
  nlmsghdr* header = nlmsg_hdr(message);
  if (header->nlmsg_type != RTM_NEWROUTE) return NL_OK;
  rtnl_route* route = nullptr;
  if (rtnl_route_parse(header, &route) < 0 || route == nullptr) return NL_OK;
  CopyRoute(route, static_cast<std::vector<NetRoute>*>(arg));
  rtnl_route_put(route);
  return NL_OK;
}

struct CallbackFreer {
  void operator()(nl_cb* cb) const { nl_cb_put(cb); }
};

// All tables, both families. A dump that the kernel marks as interrupted (the tables changed
// under it) is read again, as the caches do.
bool DumpRoutes(nl_sock* sock, NetlinkTables* tables) {
  std::unique_ptr<nl_cb, CallbackFreer> cb(nl_cb_alloc(NL_CB_DEFAULT));
  if (!cb) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<NetRoute> routes;
    if (nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, OnRouteMessage, &routes) != 0) return false;
    rtmsg request{};
    request.rtm_family = AF_UNSPEC;
    if (nl_send_simple(sock, RTM_GETROUTE, NLM_F_DUMP, &request, sizeof request) < 0) return false;
    const int rc = nl_recvmsgs(sock, cb.get());
    if (rc == -NLE_DUMP_INTR) continue;
    if (rc < 0) return false;
    tables->routes.insert(tables->routes.end(), std::make_move_iterator(routes.begin()),
                          std::make_move_iterator(routes.end()));
    return true;
  }
  return false;
}

}  // namespace

bool ReadNetlinkTables(NetlinkTables* tables, bool withNeighbours) {
  Socket sock(nl_socket_alloc());
  if (!sock || nl_connect(sock.get(), NETLINK_ROUTE) != 0) return false;

  nl_cache* raw = nullptr;
  if (rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &raw) != 0) return false;
  Cache links(raw);
  ForEach<rtnl_link>(links.get(), [&](rtnl_link* l) {
    NetLink link;
    link.index = static_cast<uint32_t>(rtnl_link_get_ifindex(l));
    if (const char* name = rtnl_link_get_name(l)) link.name = name;
    link.arpType = rtnl_link_get_arptype(l);
    link.flags = rtnl_link_get_flags(l);
    link.mtu = rtnl_link_get_mtu(l);
    if (const char* kind = rtnl_link_get_type(l)) link.kind = kind;
    link.hardwareAddress = Bytes(rtnl_link_get_addr(l));
    if (std::all_of(link.hardwareAddress.begin(), link.hardwareAddress.end(),
                    [](uint8_t b) { return b == 0; })) {
      link.hardwareAddress.clear();
    }
    tables->links.push_back(std::move(link));
  });
  std::sort(tables->links.begin(), tables->links.end(),
            [](const NetLink& a, const NetLink& b) { return a.index < b.index; });

  raw = nullptr;
  if (rtnl_addr_alloc_cache(sock.get(), &raw) != 0) return false;
  Cache addresses(raw);
  ForEach<rtnl_addr>(addresses.get(), [&](rtnl_addr* a) {
    NetAddress address;
    address.family = rtnl_addr_get_family(a);
    if (address.family != AF_INET && address.family != AF_INET6) return;
    address.index = static_cast<uint32_t>(rtnl_addr_get_ifindex(a));
    address.bytes = Bytes(rtnl_addr_get_local(a));
    address.prefixLength = static_cast<uint8_t>(rtnl_addr_get_prefixlen(a));
    address.flags = static_cast<uint32_t>(rtnl_addr_get_flags(a));
    address.validLifetime = rtnl_addr_get_valid_lifetime(a);
    // The library names the address attribute the peer only where it differs from the local.
    address.peer = Bytes(rtnl_addr_get_peer(a));
    if (address.peer == address.bytes) address.peer.clear();
    tables->addresses.push_back(std::move(address));
  });

  if (!DumpRoutes(sock.get(), tables)) return false;

  if (withNeighbours) {
    raw = nullptr;
    if (rtnl_neigh_alloc_cache(sock.get(), &raw) != 0) return false;
    Cache neighbours(raw);
    ForEach<rtnl_neigh>(neighbours.get(), [&](rtnl_neigh* n) {
      NetNeighbour neighbour;
      neighbour.family = rtnl_neigh_get_family(n);
      if (neighbour.family != AF_INET && neighbour.family != AF_INET6) return;
      neighbour.index = static_cast<uint32_t>(rtnl_neigh_get_ifindex(n));
      neighbour.address = Bytes(rtnl_neigh_get_dst(n));
      neighbour.hardwareAddress = Bytes(rtnl_neigh_get_lladdr(n));
      neighbour.state = static_cast<uint16_t>(rtnl_neigh_get_state(n));
      tables->neighbours.push_back(std::move(neighbour));
    });
  }
  return true;
}

std::string AddressText(int family, const std::vector<uint8_t>& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET && bytes.size() == 4) {
    inet_ntop(AF_INET, bytes.data(), text, sizeof text);
  } else if (family == AF_INET6 && bytes.size() == 16) {
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  }
  return text;
}

std::string PrefixMaskText(uint8_t prefixLength) {
  const uint32_t bits =
      prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - std::min<int>(prefixLength, 32));
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bits >> 24, (bits >> 16) & 255, (bits >> 8) & 255,
                bits & 255);
  return text;
}

std::string HardwareAddressText(const std::vector<uint8_t>& bytes, bool upperCase) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char* format = upperCase ? (i == 0 ? "%02X" : "-%02X") : (i == 0 ? "%02x" : "-%02x");
    std::snprintf(part, sizeof part, format, bytes[i]);
    text += part;
  }
  return text;
}

}  // namespace pelliton
