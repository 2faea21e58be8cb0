// One network adapter as the rest of the program reads it, and the five-slot table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

  const std::string& Name() const { return name_; }  // the interface name
  uint32_t Index() const { return index_; }          // kernel interface index
  uint32_t Type() const { return type_; }            // adapter type code
  uint32_t IsDhcpEnabled() const { return dhcpEnabled_; }
  // What the hardware or driver calls it.
  std::string GetDescription() const { return description_; }
  // The lease's server, "255.255.255.255" for no lease, "" without DHCP.
  std::string GetDhcpServer() const { return dhcpServer_; }
  // "0.0.0.0" when the entry named none.
  const std::string& CurrentIpAddress() const { return currentIpAddress_; }
  const std::string& CurrentIpMask() const { return currentIpMask_; }
  // Seconds since 1970-01-01 UTC; 64-bit so that leases beyond 2038 stay right.
  int64_t LeaseObtained() const { return leaseObtained_; }
  int64_t LeaseExpires() const { return leaseExpires_; }
  // The lease's captive-portal API address, empty when none.
  const std::string& CaptivePortal() const { return captivePortal_; }

  uint32_t IpAddressCount() const { return static_cast<uint32_t>(addresses_.size()); }
  uint32_t DnsServerCount() const { return static_cast<uint32_t>(dnsServers_.size()); }
  uint32_t GatewayCount() const { return static_cast<uint32_t>(gateways_.size()); }
  // In the entry's order; the empty text for an entry that does not exist.
  std::string GetIpAddress(uint32_t n) const {
    return n < addresses_.size() ? addresses_[n].IpAddress : std::string();
  }
  std::string GetIpMask(uint32_t n) const {
    return n < addresses_.size() ? addresses_[n].IpMask : std::string();
  }
  std::string GetGateway(uint32_t n) const {
    return n < gateways_.size() ? gateways_[n] : std::string();
  }
  std::string GetDnsServer(uint32_t n) const {
    return n < dnsServers_.size() ? dnsServers_[n] : std::string();
  }

 private:
  std::string name_;
  std::string description_;
  std::string dhcpServer_;
  std::string currentIpAddress_;
  std::string currentIpMask_;
  uint32_t index_ = 0;
  uint32_t type_ = 0;
  uint32_t dhcpEnabled_ = 0;
  std::vector<std::string> dnsServers_;
  std::vector<IpAddrString> addresses_;
  std::vector<std::string> gateways_;
  int64_t leaseObtained_ = 0;
  int64_t leaseExpires_ = 0;
  std::string captivePortal_;
};

// The most adapters the engine takes: a machine with more is refused, not read in part.
inline constexpr int kAdapterTableSlots = 5;

// The adapters of the source's chain in its order, each with its DNS servers; nullopt, and none
// read, for more than kAdapterTableSlots. A failed query reads as no adapter.
std::optional<std::vector<AdapterRecord>> ReadAdapterTable(AdapterSource& source);

}  // namespace pelliton
