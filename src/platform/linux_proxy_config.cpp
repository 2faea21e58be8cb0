// Placeholder until this service is built.
#include "platform/proxy_config.h"

namespace pelliton {

namespace {
class PlaceholderProxy final : public ProxyConfigSource {
 public:
  UserProxyConfig Read() override { return {}; }
};
}  // namespace

std::unique_ptr<ProxyConfigSource> MakeLinuxProxyConfigSource() {
  return std::make_unique<PlaceholderProxy>();
}

}  // namespace pelliton
