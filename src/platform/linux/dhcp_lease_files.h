// The lease data that the DHCP clients leave in files: dhclient's lease database,
// systemd-networkd's state files and dhcpcd's stored DHCPACK. Parsers take the file's text or
// bytes, so they are tested on fixtures; readers find the files under configurable roots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelliton {

struct DhcpLease {
  bool found = false;
  std::string address;   // the leased address, empty when the file does not say
  std::string server;    // the server identifier, empty when unknown
  int64_t obtained = 0;  // seconds since 1970-01-01 UTC, 0 when unknown
  int64_t expires = 0;   // seconds since 1970-01-01 UTC, 0 when unknown
  std::vector<std::string> dnsServers;
};

// The last "lease { }" block for interfaceName (a block without an interface line counts for
// any interface, as in a per-interface file).
DhcpLease ParseDhclientLeases(const std::string& text, const std::string& interfaceName);

// networkd's lease file (KEY=VALUE lines). fileTime, the file's mtime, is when it was obtained.
DhcpLease ParseNetworkdLease(const std::string& text, int64_t fileTime);

// The parts of networkd's per-link state file that matter here.
struct NetworkdLinkState {
  bool found = false;
  std::string leaseFile;                // DHCP_LEASE=
  std::string networkFile;              // NETWORK_FILE=
  std::vector<std::string> dnsServers;  // DNS=, split at blanks
};
NetworkdLinkState ParseNetworkdLinkState(const std::string& text);

// Whether a .network file's [Network] section asks for IPv4 DHCP (DHCP=yes, true or ipv4).
bool NetworkFileWantsDhcp4(const std::string& text);

// dhcpcd's raw DHCPACK; fileTime is when it was obtained.
DhcpLease ParseDhcpcdLease(const std::vector<uint8_t>& packet, int64_t fileTime);

// Where the files are; the defaults are the running system's.
struct DhcpFileLocations {
  std::vector<std::string> dhclientDirs = {"/var/lib/dhcp", "/var/lib/NetworkManager"};
  std::string networkdDir = "/run/systemd/netif";
  std::vector<std::string> dhcpcdDirs = {"/var/lib/dhcpcd", "/var/lib/dhcpcd5"};
  std::string procDir = "/proc";  // for the DHCP client processes that run
};

// What the files say about one interface.
struct DhcpFileFacts {
  DhcpLease lease;             // the first lease found: networkd, dhclient, dhcpcd
  bool dhcpWanted = false;     // a .network file asks for DHCP, or a lease file names the link
  bool clientRunning = false;  // a dhclient or dhcpcd process of the calling thread's
                               // network namespace serves this interface
  std::vector<std::string> networkdDns;  // networkd's DNS= for the link
};
// networkd's files (keyed by index) are passed over when networkd runs, but only in other
// network namespaces than the calling thread's.
DhcpFileFacts ReadDhcpFiles(const DhcpFileLocations& where, const std::string& interfaceName,
                            uint32_t interfaceIndex);

}  // namespace pelliton
