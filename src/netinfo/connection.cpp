#include "netinfo/connection.h"

namespace pelliton {

namespace {

bool IsDefaultRoute(const RouteEntry& r, const std::string& family) {
  return r.family == family && r.prefixLength == 0 && r.table == "main" && r.type == "unicast" &&
         !r.interfaceName.empty();
}

const RouteEntry* BestDefaultRoute(const NetworkTables& tables) {
  for (const char* family : {"ipv4", "ipv6"}) {
    const RouteEntry* best = nullptr;
    for (const RouteEntry& r : tables.routes) {
      if (IsDefaultRoute(r, family) && (best == nullptr || r.metric < best->metric)) best = &r;
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

}  // namespace

ConnectionInfo ConnectionFromTables(const NetworkTables& tables) {
  ConnectionInfo out;
  const RouteEntry* route = BestDefaultRoute(tables);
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
