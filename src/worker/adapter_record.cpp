/*
 * Turns the source's chain of adapters into records. FillAdapterTable queries the chain once,
 * checks that all of it fits and then fills one record per entry; each fill makes a further query
 * for that adapter's DNS servers.
 */
#include "worker/adapter_record.h"

namespace pelliton {

int32_t AdapterRecord::FillFromAdapterInfo(const AdapterInfo* entry, AdapterSource& source) {
  if (entry == nullptr) return 0;
  AdapterName = entry->AdapterName;
  Description = entry->Description;
  PrimaryWinsServer = entry->PrimaryWinsServer.IpAddress;
  SecondaryWinsServer = entry->SecondaryWinsServer.IpAddress;
  Index = entry->Index;
  Type = entry->Type;
  DhcpEnabled = entry->DhcpEnabled;
  HaveWins = entry->HaveWins;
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
  // The lists are not cleared first, so filling a used record again without Reset would leave the
  // old addresses ahead of the new.
  for (const auto& node : entry->IpAddressList) {
    IpAddressList.emplace_back(node.IpAddress, node.IpMask);
  }
  for (const auto& node : entry->GatewayList) GatewayList.push_back(node.IpAddress);

  int32_t result = 0;
  std::vector<IpAddrString> dns;
  // Uses the Index copied above. On failure the other fields stay filled and only the DNS list
  // gains nothing.
  if (source.GetPerAdapterInfo(Index, &dns) == ERROR_SUCCESS_STATUS) {
    for (const auto& node : dns) DnsServerList.push_back(node.IpAddress);
    result = 1;
  }
  return result;
}

uint32_t FillAdapterTable(AdapterRecord* table, uint32_t capacity, uint32_t* used,
                          AdapterSource& source) {
  std::vector<AdapterInfo> chain;
  uint32_t status = source.GetAdaptersInfo(&chain);
  // A failed query shows as no adapters, never as a non-zero status.
  if (status != ERROR_SUCCESS_STATUS) chain.clear();
  const uint64_t needed = uint64_t{chain.size()} * sizeof(AdapterRecord);
  *used = static_cast<uint32_t>(needed);
  // *used is already set here, so a caller can learn the size from a refusal: six adapters against
  // five slots need 6 * sizeof(AdapterRecord).
  if (capacity < needed) return ERROR_INSUFFICIENT_BUFFER_STATUS;
  // The fill's result is ignored: an adapter without readable DNS servers still counts.
  for (size_t i = 0; i < chain.size(); ++i) table[i].FillFromAdapterInfo(&chain[i], source);
  return ERROR_SUCCESS_STATUS;
}

}  // namespace pelliton
