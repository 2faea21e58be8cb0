#include "core/adapter_record.h"

namespace pelliton {

int32_t AdapterRecord::FillFromAdapterInfo(const AdapterInfo* entry, AdapterSource& source) {
  if (entry == nullptr) return 0;
  AdapterName = entry->AdapterName;
  Description = entry->Description;
  Index = entry->Index;
  Type = entry->Type;
  DhcpEnabled = entry->DhcpEnabled;
  LeaseObtained = entry->LeaseObtained;
  LeaseExpires = entry->LeaseExpires;
  DhcpServer = entry->DhcpServer.IpAddress;
  CaptivePortal = entry->CaptivePortal;
  if (entry->CurrentIpAddress) {
    CurrentIpAddress = entry->CurrentIpAddress->IpAddress;
    CurrentIpMask = entry->CurrentIpAddress->IpMask;
  } else {
    CurrentIpAddress = "0.0.0.0";
    CurrentIpMask = "0.0.0.0";
  }
  for (const auto& node : entry->IpAddressList) {
    IpAddressList.emplace_back(node.IpAddress, node.IpMask);
  }
  for (const auto& node : entry->GatewayList) GatewayList.push_back(node.IpAddress);

  int32_t result = 0;
  std::vector<IpAddrString> dns;
  if (source.GetPerAdapterInfo(Index, &dns) == ERROR_SUCCESS_STATUS) {
    for (const auto& node : dns) DnsServerList.push_back(node.IpAddress);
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
