// The platform services the engine uses, gathered in one context that is passed down.
// MakeLinuxPlatform (platform/linux/linux_platform.h) builds the real one; a test builds one
// from fakes.
#pragma once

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
class Connector;
class DnsServerProbe;
class TlsProbe;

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
  Connector& connector;      // platform/connector.h
  // platform/dns_server_probe.h: each DNS server asked on its own
  DnsServerProbe& dnsServers;
  TlsProbe& tls;  // platform/tls_probe.h
};

}  // namespace pelliton
