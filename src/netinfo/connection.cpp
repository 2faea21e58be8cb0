#include "netinfo/connection.h"

namespace pelliton {

namespace {

bool IsDefaultRoute(const RouteEntry& r, const std::string& family) {
  return r.family == family && r.prefixLength == 0 && r.table == "main" && r.type == "unicast" &&
         !r.interfaceName.empty();
}

// The default route of family with the lowest metric; null when there is none.
const RouteEntry* BestDefaultRoute(const NetworkTables& tables, const std::string& family) {
  const RouteEntry* best = nullptr;
  for (const RouteEntry& r : tables.routes) {
    if (IsDefaultRoute(r, family) && (best == nullptr || r.metric < best->metric)) best = &r;
  }
  return best;
}

}  // namespace

ConnectionInfo ConnectionFromTables(const NetworkTables& tables) {
  ConnectionInfo out;
  const RouteEntry* route = BestDefaultRoute(tables, "ipv4");
  if (route == nullptr) route = BestDefaultRoute(tables, "ipv6");
  if (route == nullptr) return out;
  out.interfaceName = route->interfaceName;
  if (route->gateway.empty()) return out;
  for (const NeighbourEntry& n : tables.neighbours) {
    if (n.address == route->gateway && n.interfaceName == route->interfaceName &&
        n.family == route->family) {
      out.gatewayMac = n.hardwareAddress;
      break;
    }
  }
  return out;
}

ConnectionInfo CurrentConnection(AdapterSource& adapters) {
  NetworkTables tables;
  if (!adapters.ReadNetworkTables(&tables)) return {};
  ConnectionInfo out = ConnectionFromTables(tables);
  if (!out.interfaceName.empty()) out.ssid = adapters.WirelessNetworkName(out.interfaceName);
  return out;
}

}  // namespace pelliton
