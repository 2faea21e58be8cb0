// Which connection a measurement was made on, so that results are compared only with results
// of the same one: the interface the default route leaves by, the gateway's hardware address
// (the same name on another network is another connection) and the Wi-Fi network's name.
#pragma once

#include <string>

#include "platform/adapter_source.h"
#include "platform/network_tables.h"

namespace pelliton {

struct ConnectionInfo {
  std::string interfaceName;  // empty when no default route was found
  std::string gatewayMac;     // "aa-bb-cc-dd-ee-ff"; empty when the gateway is not in the
                              // neighbour table (or the route has none)
  std::string ssid;           // empty off Wi-Fi
  bool operator==(const ConnectionInfo&) const = default;
};

// The interface and gateway of the best default route, IPv4 before IPv6 (the main table, lowest
// metric), with the gateway's entry in the neighbour table; the SSID is left empty.
ConnectionInfo ConnectionFromTables(const NetworkTables& tables);

// ConnectionFromTables over the adapter source's tables, with the interface's Wi-Fi name.
ConnectionInfo CurrentConnection(AdapterSource& adapters);

}  // namespace pelliton
