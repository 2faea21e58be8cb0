// The kernel's address, route and neighbour tables as texts, for a front-end that shows the
// network configuration as data (AdapterSource::ReadNetworkTables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

struct AddressEntry {
  std::string interfaceName;  // "eth0"
  std::string family;         // "ipv4" or "ipv6"
  std::string address;        // "10.0.0.2", "fe80::1"
  int prefixLength = 0;
  bool operator==(const AddressEntry&) const = default;
};

// One next hop of a route of the main or local table; a route with several has one entry each.
struct RouteEntry {
  std::string family;       // "ipv4" or "ipv6"
  std::string destination;  // "0.0.0.0" or "::" for a default route
  int prefixLength = 0;
  std::string gateway;        // empty: on the link
  std::string interfaceName;  // empty when the kernel names no interface
  uint32_t metric = 0;
  std::string table;  // "main" or "local"
  std::string type;   // "unicast", "local" or "broadcast"
  bool operator==(const RouteEntry&) const = default;
};

// A neighbour whose hardware address is known, off the loopback interface.
struct NeighbourEntry {
  std::string family;  // "ipv4" or "ipv6"
  std::string address;
  std::string hardwareAddress;  // "aa-bb-cc-dd-ee-ff"
  std::string interfaceName;
  std::string state;  // "permanent", "noarp", "reachable", "stale", "delay", "probe" or "none"
  bool operator==(const NeighbourEntry&) const = default;
};

struct NetworkTables {
  std::vector<AddressEntry> addresses;
  std::vector<RouteEntry> routes;
  std::vector<NeighbourEntry> neighbours;
  bool operator==(const NetworkTables&) const = default;
};

// The calling thread's network namespace over rtnetlink: the tables route PRINT and arp -a show,
// and every address. False when netlink cannot be read, with *tables empty.
bool ReadLinuxNetworkTables(NetworkTables* tables);

}  // namespace pelliton
