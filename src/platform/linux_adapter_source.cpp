// Placeholder until this service is built.
#include "platform/adapter_source.h"

namespace pelliton {

namespace {
class PlaceholderAdapterSource final : public AdapterSource {
 public:
  uint32_t GetAdaptersInfo(std::vector<AdapterInfo>*) override { return ERROR_NO_DATA_STATUS; }
  uint32_t GetPerAdapterInfo(uint32_t, std::vector<IpAddrString>*) override {
    return ERROR_NO_DATA_STATUS;
  }
};
}  // namespace

std::unique_ptr<AdapterSource> MakeLinuxAdapterSource() {
  return std::make_unique<PlaceholderAdapterSource>();
}

}  // namespace pelliton
