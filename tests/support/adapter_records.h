// Adapter records made as the engine makes them from the platform's chain, for tests that hand
// the engine a table of their own.
#pragma once

#include <string>
#include <vector>

#include "core/adapter_record.h"
#include "platform/adapter_source.h"

namespace pelliton::testing {

// The record of one chain entry whose DNS servers are dnsServers, in order.
AdapterRecord RecordOf(const AdapterInfo& entry, const std::vector<std::string>& dnsServers = {});

}  // namespace pelliton::testing
