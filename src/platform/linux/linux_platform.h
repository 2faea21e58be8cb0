// The real platform: the Linux implementation of every service and the context over them.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace pelliton {

struct LinuxPlatformOptions {
  // False: a web address the engine opens goes nowhere (a terminal front-end not asked to open
  // result pages).
  bool openUrls = true;
};

// Owns the Linux implementation of every service and the context over them.
class LinuxPlatform {
 public:
  explicit LinuxPlatform(Settings settings, LinuxPlatformOptions options = {});
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform() { return *platform_; }
  Settings& settings() { return settings_; }

 private:
  Settings settings_;
  std::unique_ptr<AdapterSource> adapters_;
  std::unique_ptr<ProcessRunner> processes_;
  std::unique_ptr<NameResolver> resolver_;
  std::unique_ptr<ProxyConfigSource> proxy_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<UrlOpener> urlOpener_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<RandomSource> random_;
  std::unique_ptr<Connector> connector_;
  std::unique_ptr<DnsServerProbe> dnsServers_;
  std::unique_ptr<TlsProbe> tls_;
  std::unique_ptr<Platform> platform_;
};

std::unique_ptr<LinuxPlatform> MakeLinuxPlatform(Settings settings,
                                                 LinuxPlatformOptions options = {});

}  // namespace pelliton
