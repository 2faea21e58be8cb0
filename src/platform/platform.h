// The platform services the engine uses, gathered in one context that is passed down.
// MakeLinuxPlatform builds the real one; a test builds one from fakes.
#pragma once

#include <memory>

#include "platform/settings.h"

namespace pelliton {

class AdapterSource;
class ProcessRunner;
class NameResolver;
class ProxyConfigSource;
class HttpClient;
class UrlOpener;
class Clock;
class RandomSource;

struct Platform {
  Settings& settings;
  AdapterSource& adapters;   // platform/adapter_source.h
  ProcessRunner& processes;  // platform/process_runner.h
  NameResolver& resolver;    // platform/name_resolver.h
  ProxyConfigSource& proxy;  // platform/proxy_config.h
  HttpClient& http;          // platform/http_client.h
  UrlOpener& urlOpener;      // platform/url_opener.h
  Clock& clock;              // platform/clock.h
  RandomSource& random;      // platform/random_source.h
};

// Owns the Linux implementation of every service and the context over them.
class LinuxPlatform {
 public:
  explicit LinuxPlatform(Settings settings);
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
  std::unique_ptr<Platform> platform_;
};

std::unique_ptr<LinuxPlatform> MakeLinuxPlatform(Settings settings);

}  // namespace pelliton
