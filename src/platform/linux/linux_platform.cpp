#include "platform/linux/linux_platform.h"

#include "platform/adapter_source.h"
#include "platform/clock.h"
#include "platform/connector.h"
#include "platform/dns_server_probe.h"
#include "platform/http_client.h"
#include "platform/linux/linux_connector.h"
#include "platform/linux/linux_tls_probe.h"
#include "platform/name_resolver.h"
#include "platform/process_runner.h"
#include "platform/proxy_config.h"
#include "platform/random_source.h"
#include "platform/tls_probe.h"
#include "platform/url_opener.h"

namespace pelliton {

namespace {

class NoUrlOpener final : public UrlOpener {
 public:
  void Open(const std::string&) override {}
};

}  // namespace

LinuxPlatform::LinuxPlatform(Settings settings, LinuxPlatformOptions options)
    : settings_(std::move(settings)) {
  adapters_ = MakeLinuxAdapterSource();
  processes_ = MakeLinuxProcessRunner(settings_);
  resolver_ = MakeLinuxNameResolver(settings_);
  proxy_ = MakeLinuxProxyConfigSource();
  http_ = MakeLinuxHttpClient(*proxy_, settings_);
  urlOpener_ = options.openUrls ? MakeLinuxUrlOpener(settings_) : std::make_unique<NoUrlOpener>();
  clock_ = MakeSystemClock();
  random_ = MakeRuntimeRandom();
  connector_ = MakeLinuxConnector();
  tls_ = MakeLinuxTlsProbe();
  dnsServers_ = MakeLinuxDnsServerProbe();
  platform_.reset(new Platform{settings_, *adapters_, *processes_, *resolver_, *proxy_, *http_,
                               *urlOpener_, *clock_, *random_, *connector_, *dnsServers_, *tls_});
}

LinuxPlatform::~LinuxPlatform() = default;

std::unique_ptr<LinuxPlatform> MakeLinuxPlatform(Settings settings, LinuxPlatformOptions options) {
  return std::make_unique<LinuxPlatform>(std::move(settings), options);
}

}  // namespace pelliton
