#include "core/adapter_record.h"

namespace pelliton {

int32_t AdapterRecord::FillFromAdapterInfo(const AdapterInfo* entry, AdapterSource& source) {
  if (entry == nullptr) return 0;
  name_ = entry->AdapterName;
  description_ = entry->Description;
  index_ = entry->Index;
  type_ = entry->Type;
  dhcpEnabled_ = entry->DhcpEnabled;
  leaseObtained_ = entry->LeaseObtained;
  leaseExpires_ = entry->LeaseExpires;
  dhcpServer_ = entry->DhcpServer.IpAddress;
  captivePortal_ = entry->CaptivePortal;
  if (entry->CurrentIpAddress) {
    currentIpAddress_ = entry->CurrentIpAddress->IpAddress;
    currentIpMask_ = entry->CurrentIpAddress->IpMask;
  } else {
    currentIpAddress_ = "0.0.0.0";
    currentIpMask_ = "0.0.0.0";
  }
  addresses_.insert(addresses_.end(), entry->IpAddressList.begin(), entry->IpAddressList.end());
  for (const auto& node : entry->GatewayList) gateways_.push_back(node.IpAddress);

  int32_t result = 0;
  std::vector<IpAddrString> dns;
  if (source.GetPerAdapterInfo(index_, &dns) == ERROR_SUCCESS_STATUS) {
    for (const auto& node : dns) dnsServers_.push_back(node.IpAddress);
    result = 1;
  }
  return result;
}

std::optional<std::vector<AdapterRecord>> ReadAdapterTable(AdapterSource& source) {
  std::vector<AdapterInfo> chain;
  // A failed query shows as no adapters, never as a refusal.
  if (source.GetAdaptersInfo(&chain) != ERROR_SUCCESS_STATUS) chain.clear();
  if (chain.size() > kAdapterTableSlots) return std::nullopt;
  std::vector<AdapterRecord> table(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) table[i].FillFromAdapterInfo(&chain[i], source);
  return table;
}

}  // namespace pelliton
