// One network adapter as the rest of the program reads it, and the five-slot table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/adapter_source.h"

namespace pelliton {

class AdapterRecord {
 public:
  AdapterRecord() = default;

  // Copies one chain entry in (appending to the lists, overwriting the scalars) and asks the
  // source for the adapter's DNS servers. 1 when the DNS servers were read, else 0 (also for
  // a null entry, which changes nothing).
  int32_t FillFromAdapterInfo(const AdapterInfo* entry, AdapterSource& source);

  // Back to the state of a new record.
  void Reset() { *this = AdapterRecord(); }

  uint32_t IsDhcpEnabled() const { return DhcpEnabled; }
  std::string GetDescription() const { return Description; }
  std::string GetDhcpServer() const { return DhcpServer; }
  uint32_t IpAddressCount() const { return static_cast<uint32_t>(IpAddressList.size()); }
  uint32_t DnsServerCount() const { return static_cast<uint32_t>(DnsServerList.size()); }
  uint32_t GatewayCount() const { return static_cast<uint32_t>(GatewayList.size()); }
  // The empty text for an entry that does not exist.
  std::string GetIpAddress(uint32_t n) const {
    return n < IpAddressList.size() ? IpAddressList[n].first : std::string();
  }
  std::string GetIpMask(uint32_t n) const {
    return n < IpAddressList.size() ? IpAddressList[n].second : std::string();
  }
  std::string GetGateway(uint32_t n) const {
    return n < GatewayList.size() ? GatewayList[n] : std::string();
  }
  std::string GetDnsServer(uint32_t n) const {
    return n < DnsServerList.size() ? DnsServerList[n] : std::string();
  }

  std::string AdapterName;       // the interface name
  std::string Description;       // what the hardware or driver calls it
  std::string DhcpServer;        // lease server, "255.255.255.255" for no lease, "" no DHCP
  std::string CurrentIpAddress;  // "0.0.0.0" when the entry named none
  std::string CurrentIpMask;     // "0.0.0.0" when the entry named none
  uint32_t Index = 0;            // kernel interface index
  uint32_t Type = 0;             // adapter type code
  uint32_t DhcpEnabled = 0;      // non-zero: DHCP in use
  std::vector<std::string> DnsServerList;                          // DNS servers in order
  std::vector<std::pair<std::string, std::string>> IpAddressList;  // (address, mask) in order
  std::vector<std::string> GatewayList;                            // default gateways in order
  // Seconds since 1970-01-01 UTC; 64-bit so that leases beyond 2038 stay right.
  int64_t LeaseObtained = 0;
  int64_t LeaseExpires = 0;
  std::string CaptivePortal;  // the lease's captive-portal API address, empty when none
};

// The most adapters the engine takes: a machine with more is refused, not read in part.
inline constexpr int kAdapterTableSlots = 5;

// The adapters of the source's chain in its order, each with its DNS servers; nullopt, and none
// read, for more than kAdapterTableSlots. A failed query reads as no adapter.
std::optional<std::vector<AdapterRecord>> ReadAdapterTable(AdapterSource& source);

}  // namespace pelliton
