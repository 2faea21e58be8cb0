// Placeholder until this service is built.
#include "platform/http_client.h"

namespace pelliton {

namespace {
class PlaceholderHttpClient final : public HttpClient {};
}  // namespace

std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource&, const Settings&) { return std::make_unique<PlaceholderHttpClient>(); }

}  // namespace pelliton
