// A platform context built from fakes, for the engine's tests. Child processes and the HTTP
// client stay real (a tool directory of scripts, loopback servers); the probes' connections
// go to scripted peers.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/adapter_source.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/name_resolver.h"
#include "platform/platform.h"
#include "platform/process_runner.h"
#include "platform/proxy_config.h"
#include "platform/random_source.h"
#include "platform/settings.h"
#include "platform/tls_probe.h"
#include "platform/url_opener.h"
#include "support/fake_connector.h"
#include "support/fake_dns_servers.h"

namespace pelliton::testing {

class FakeAdapterSource final : public AdapterSource {
 public:
  uint32_t GetAdaptersInfo(std::vector<AdapterInfo>* chain) override;
  uint32_t GetPerAdapterInfo(uint32_t index, std::vector<IpAddrString>* dns) override;
  bool ReadNetworkTables(NetworkTables* out) override {
    *out = tablesReadable ? tables : NetworkTables();
    return tablesReadable;
  }
  std::string WirelessNetworkName(const std::string& interfaceName) override {
    const auto it = ssids.find(interfaceName);
    return it != ssids.end() ? it->second : std::string();
  }

  uint32_t status = 0;                                // what GetAdaptersInfo answers
  std::vector<AdapterInfo> chain;                     // the adapters it yields on 0
  std::map<uint32_t, std::vector<IpAddrString>> dns;  // by Index; missing: the query fails
  std::function<void()> onQuery;  // runs inside GetAdaptersInfo (a test can block there)
  bool tablesReadable = true;     // what ReadNetworkTables answers
  NetworkTables tables;
  // The local-link view by Index; an index without one cannot be read.
  bool ReadLinkView(uint32_t index, LinkView* view) override {
    auto it = links.find(index);
    *view = it != links.end() ? it->second : LinkView();
    return it != links.end();
  }
  std::map<uint32_t, LinkView> links;
  std::map<std::string, std::string> ssids;  // the Wi-Fi network by interface name
  std::optional<double> WirelessExpectedMbps(const std::string& interfaceName) override {
    const auto it = wifiMbps.find(interfaceName);
    return it != wifiMbps.end() ? std::optional<double>(it->second) : std::nullopt;
  }
  std::map<std::string, double> wifiMbps;  // the Wi-Fi link's expected rate by interface name
};

// An adapter entry as the Linux source shapes it: one address node, one gateway node.
AdapterInfo MakeAdapter(uint32_t index, const std::string& address, const std::string& mask,
                        const std::string& gateway, uint32_t dhcpEnabled = 0,
                        const std::string& dhcpServer = "");

class FakeResolver final : public NameResolver {
 public:
  LookupResult Lookup(const std::string& name, IpAddress::Family family) override;
  // IPv4 addresses by name. A name in neither list does not exist (ENOENT); a name in one list
  // only has no address of the other family (ENOENT too, as glibc's NODATA).
  std::map<std::string, std::vector<Ipv4Address>> names;
  std::map<std::string, std::vector<std::string>> ipv6;  // IPv6 addresses by name, as text
  // Names that get no answer, of either family: a DNS server that is silent, refuses or fails.
  std::set<std::string> unanswered;
  // Names whose first so many lookups get no answer, of either family; the later ones as above.
  std::map<std::string, int> unansweredFirst;
  std::vector<std::string> asked;      // every IPv4 lookup's name, in order
  std::vector<std::string> askedIpv6;  // every IPv6 lookup's name, in order
  std::mutex mutex;
};

class FakeProxySource final : public ProxyConfigSource {
 public:
  UserProxyConfig Read() override { return config; }
  UserProxyConfig config;
};

class RecordingOpener final : public UrlOpener {
 public:
  void Open(const std::string& url) override;
  std::vector<std::string> Opened();

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

class FakeClock final : public Clock {
 public:
  int64_t NowSeconds() override { return seconds.load(); }
  // Safe from several threads (a speed test's streams and probes run on threads of their own).
  int64_t MonotonicMicros() override;
  std::atomic<int64_t> seconds{1'700'000'000};
  // Successive MonotonicMicros readings; when exhausted, the last one repeats. Empty: real.
  // Set before the engine runs, or with SetMicros between its runs.
  std::vector<int64_t> micros;
  // New readings, from the first on.
  void SetMicros(std::vector<int64_t> readings);

 private:
  std::mutex mutex_;
  size_t next_ = 0;
};

class RecordingRandom final : public RandomSource {
 public:
  void Seed(unsigned seed) override;
  int Next() override;
  std::vector<unsigned> seeds;

 private:
  std::unique_ptr<RandomSource> real_ = MakeRuntimeRandom();
};

// HTTPS probes answered from a table by "host:port"; a pair not in it gets no connection.
class FakeTlsProbe final : public TlsProbe {
 public:
  TlsReply Get(const TlsRequest& request) override;
  std::map<std::string, TlsReply> replies;
  std::vector<TlsRequest> Asked();

 private:
  std::mutex mutex_;
  std::vector<TlsRequest> asked_;
};

// Every service of a Platform, fakes where the network or the desktop would be reached.
class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  Platform& platform() { return *platform_; }

  Settings settings;
  FakeAdapterSource adapters;
  FakeResolver resolver;
  FakeProxySource proxy;
  RecordingOpener opener;
  FakeClock clock;
  RecordingRandom random;
  FakeConnector connector;
  FakeDnsServers dnsServers;  // no resolv.conf by default: the per-server check asks none
  FakeTlsProbe tls;
  std::unique_ptr<ProcessRunner> processes;  // the real runner over settings.toolDir
  std::unique_ptr<HttpClient> http;          // the real client over `proxy`

 private:
  std::unique_ptr<Platform> platform_;
};

}  // namespace pelliton::testing
