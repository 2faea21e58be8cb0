// The engine's adapter table: read from the platform, or taken as given.
#include <utility>

#include "netinfo/network_info.h"

namespace pelliton {

NetworkInfo::NetworkInfo(RunContext& context) : context_(context) {}

void NetworkInfo::BeginCommand() {
  std::fill(std::begin(dumpText_), std::end(dumpText_), '\0');
}

bool NetworkInfo::ReadAdapters() {
  std::optional<std::vector<AdapterRecord>> read = ReadAdapterTable(context_.platform().adapters);
  adapters_ = read ? std::move(*read) : std::vector<AdapterRecord>();
  return read.has_value();
}

bool NetworkInfo::SetAdapters(std::vector<AdapterRecord> records) {
  if (records.size() > kAdapterTableSlots) return false;
  adapters_ = std::move(records);
  return true;
}

}  // namespace pelliton
