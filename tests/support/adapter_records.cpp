#include "support/adapter_records.h"

namespace pelliton::testing {
namespace {

// Answers the one adapter's DNS query with the given list.
class OneAdapterDns final : public AdapterSource {
 public:
  explicit OneAdapterDns(const std::vector<std::string>& servers) : servers_(servers) {}
  uint32_t GetAdaptersInfo(std::vector<AdapterInfo>* chain) override {
    chain->clear();
    return ERROR_NO_DATA_STATUS;
  }
  uint32_t GetPerAdapterInfo(uint32_t, std::vector<IpAddrString>* dnsServers) override {
    dnsServers->clear();
    for (const std::string& s : servers_) dnsServers->push_back({s, ""});
    return ERROR_SUCCESS_STATUS;
  }

 private:
  const std::vector<std::string>& servers_;
};

}  // namespace

AdapterRecord RecordOf(const AdapterInfo& entry, const std::vector<std::string>& dnsServers) {
  OneAdapterDns source(dnsServers);
  AdapterRecord record;
  record.FillFromAdapterInfo(&entry, source);
  return record;
}

}  // namespace pelliton::testing
