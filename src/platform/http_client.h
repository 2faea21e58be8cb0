// The HTTP client in place of the platform's (open, connect, request, add header, send, query
// data available, read, close). (Contract to be completed by the speed test's author.)
#pragma once

#include <memory>

namespace pelliton {

struct Settings;
class ProxyConfigSource;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
};

// libcurl's multi interface, with the user's proxy configuration from proxy.
std::unique_ptr<HttpClient> MakeLinuxHttpClient(ProxyConfigSource& proxy, const Settings& settings);

}  // namespace pelliton
