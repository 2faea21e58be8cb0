// The proxy server text: its split into host and port, the masked form shown to the user,
// and the reader's outcome for it.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "diagnose/proxy_settings.h"
#include "fuzz_check.h"
#include "platform/proxy_config.h"

namespace {

using pelliton::ProxyServerParts;

class TextSource final : public pelliton::ProxyConfigSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  pelliton::UserProxyConfig Read() override {
    pelliton::UserProxyConfig config;
    config.kind = pelliton::UserProxyConfig::Kind::Manual;
    config.serverText = text_;
    return config;
  }

 private:
  std::string text_;
};

// The port as the C library reads a leading number, narrowed to 32 bits at the nearest limit.
int32_t LibraryNumber(const std::string& text) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool SameParts(const ProxyServerParts& a, const ProxyServerParts& b) {
  return a.host == b.host && a.port == b.port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ProxyServerParts parts = SplitProxyServer(text);
  FUZZ_CHECK(text.find(parts.host) != std::string::npos);

  const bool url = text.find_first_of("/@") != std::string::npos;
  if (!url) {
    // The plain rule: the last colon that is not the first character, port 80 without one.
    const size_t colon = text.find_last_of(':');
    if (colon == std::string::npos || colon == 0) {
      FUZZ_CHECK(parts.host == text && parts.port == 80);
    } else {
      FUZZ_CHECK(parts.host == text.substr(0, colon));
      FUZZ_CHECK(parts.port == LibraryNumber(text.substr(colon + 1)));
    }
  } else {
    // Scheme, user information and path are gone from the host.
    FUZZ_CHECK(parts.host.find_first_of("/?#@") == std::string::npos);
    // A host and port written back as host:port, and as a URL, split to the same parts.
    if (!parts.host.empty() && parts.host.find_first_of(":[]") == std::string::npos) {
      const std::string hostPort = parts.host + ":" + std::to_string(parts.port);
      FUZZ_CHECK(SameParts(SplitProxyServer(hostPort), parts));
      FUZZ_CHECK(SameParts(SplitProxyServer("http://" + hostPort + "/"), parts));
    }
  }

  // Masking touches only the password: the split is the same, and masking again changes nothing.
  const std::string masked = MaskProxyPassword(text);
  if (text.find('@') == std::string::npos) FUZZ_CHECK(masked == text);
  if (masked != text) FUZZ_CHECK(masked.find(":***@") != std::string::npos);
  FUZZ_CHECK(masked.size() <= text.size() + 3);
  FUZZ_CHECK(SameParts(SplitProxyServer(masked), parts));
  FUZZ_CHECK(MaskProxyPassword(masked) == masked);

  // The reader's outcome follows the split; a text past the stored value's limit is unreadable.
  TextSource source(text);
  const ProxySettings settings = ReadProxySettings(source);
  if (text.size() > PROXY_SERVER_TEXT_MAX) {
    FUZZ_CHECK(settings.proxyState == PROXY_SERVER_UNREADABLE);
    FUZZ_CHECK(settings.serverText.empty() && settings.proxyHost.empty());
  } else if (parts.port == 0) {
    FUZZ_CHECK(settings.proxyState == PROXY_INVALID && settings.proxyPort == 0);
    FUZZ_CHECK(settings.serverText == text && settings.proxyHost.empty());
  } else {
    FUZZ_CHECK(settings.proxyState == PROXY_VALID && settings.proxyPort == parts.port);
    FUZZ_CHECK(settings.serverText == text && settings.proxyHost == parts.host);
  }
  return 0;
}
