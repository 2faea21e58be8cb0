// The engine's adapter table: read from the platform, or taken as given.
#include <utility>

#include "netinfo/network_info.h"

namespace pelliton {

NetworkInfo::NetworkInfo(RunContext& context)
    : context_(context), output_(CAPTURE_BUFFER_SIZE, '\0') {}

void NetworkInfo::BeginCommand() {
  std::fill(std::begin(dumpText_), std::end(dumpText_), '\0');
}

uint32_t NetworkInfo::ReadAdapters() {
  for (auto& record : adapters_) record.Reset();
  uint32_t used = 0;
  const uint32_t status =
      FillAdapterTable(adapters_, sizeof(AdapterTable), &used, context_.platform().adapters);
  if (status == 0) adapterCount_ = static_cast<int32_t>(used / sizeof(AdapterRecord));
  return status;
}

bool NetworkInfo::SetAdapters(std::vector<AdapterRecord> records) {
  if (records.size() > ADAPTER_TABLE_SLOTS) return false;
  for (auto& record : adapters_) record.Reset();
  for (size_t i = 0; i < records.size(); ++i) adapters_[i] = std::move(records[i]);
  adapterCount_ = static_cast<int32_t>(records.size());
  return true;
}

}  // namespace pelliton
