// Placeholder until this service is built.
#include "platform/name_resolver.h"

#include <cerrno>

namespace pelliton {

namespace {
class PlaceholderResolver final : public NameResolver {
 public:
  bool ResolveIpv4(const std::string&, std::vector<Ipv4Address>*, int* error) override {
    if (error) *error = ENOSYS;
    return false;
  }
};
}  // namespace

std::unique_ptr<NameResolver> MakeLinuxNameResolver(const Settings&) {
  return std::make_unique<PlaceholderResolver>();
}

}  // namespace pelliton
