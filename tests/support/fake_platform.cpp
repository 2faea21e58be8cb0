#include "support/fake_platform.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace pelliton::testing {

uint32_t FakeAdapterSource::GetAdaptersInfo(std::vector<AdapterInfo>* out) {
  if (onQuery) onQuery();
  if (status != 0) return status;
  *out = chain;
  return 0;
}

uint32_t FakeAdapterSource::GetPerAdapterInfo(uint32_t index, std::vector<IpAddrString>* out) {
  auto it = dns.find(index);
  if (it == dns.end()) return ERROR_NO_DATA_STATUS;
  *out = it->second;
  return 0;
}

AdapterInfo MakeAdapter(uint32_t index, const std::string& address, const std::string& mask,
                        const std::string& gateway, uint32_t dhcpEnabled,
                        const std::string& dhcpServer) {
  AdapterInfo a;
  a.AdapterName = "eth" + std::to_string(index);
  a.Description = "Test adapter " + std::to_string(index);
  a.Index = index;
  a.Type = 6;
  a.DhcpEnabled = dhcpEnabled;
  a.DhcpServer.IpAddress = dhcpServer;
  a.CurrentIpAddress = IpAddrString{address, mask};
  a.IpAddressList.push_back({address, mask});
  a.GatewayList.push_back({gateway, ""});
  return a;
}

LookupResult FakeResolver::Lookup(const std::string& name, IpAddress::Family family) {
  std::lock_guard lock(mutex);
  const bool v4 = family == IpAddress::Family::Ipv4;
  (v4 ? asked : askedIpv6).push_back(name);
  LookupResult result;
  if (unanswered.count(name) != 0) {
    result.error = EAGAIN;
    return result;
  }
  if (v4) {
    if (auto it = names.find(name); it != names.end()) {
      result.outcome = LookupOutcome::Found;
      for (const Ipv4Address& a : it->second) result.addresses.push_back(IpAddress::V4(a));
      return result;
    }
  } else if (auto it = ipv6.find(name); it != ipv6.end()) {
    result.outcome = LookupOutcome::Found;
    for (const std::string& text : it->second) {
      IpAddress a;
      if (!ParseIpAddress(text, &a) || a.family != IpAddress::Family::Ipv6) std::abort();
      result.addresses.push_back(a);
    }
    return result;
  }
  result.outcome = LookupOutcome::NoSuchName;
  result.error = ENOENT;
  return result;
}

void RecordingOpener::Open(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
}

std::vector<std::string> RecordingOpener::Opened() {
  std::lock_guard lock(mutex_);
  return opened_;
}

int64_t FakeClock::MonotonicMicros() {
  std::lock_guard lock(mutex_);
  if (micros.empty()) {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + 1;
  }
  int64_t v = micros[next_ < micros.size() ? next_ : micros.size() - 1];
  ++next_;
  return v;
}

void FakeClock::SetMicros(std::vector<int64_t> readings) {
  std::lock_guard lock(mutex_);
  micros = std::move(readings);
  next_ = 0;
}

void RecordingRandom::Seed(unsigned seed) {
  seeds.push_back(seed);
  real_->Seed(seed);
}

int RecordingRandom::Next() {
  return real_->Next();
}

TlsReply FakeTlsProbe::Get(const TlsRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back(request);
  const auto found = replies.find(request.host + ":" + std::to_string(request.port));
  return found != replies.end() ? found->second : TlsReply{};
}

std::vector<TlsRequest> FakeTlsProbe::Asked() {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

FakePlatform::FakePlatform() {
  settings.referenceHost = "reference.test";
  settings.secondHop = "127.0.0.2";
  settings.speedHost = "127.0.0.1:9";
  settings.urlOpener = "/bin/false";
  settings.toolDir = "/nonexistent-tool-dir";
  settings.connectTimeoutMs = 2000;
  settings.lookupTimeoutMs = 2000;
  settings.receiveTimeoutMs = 2000;
  settings.toolTimeoutMs = 5000;
  processes = MakeLinuxProcessRunner(settings);
  http = MakeLinuxHttpClient(proxy, settings);
  platform_.reset(new Platform{settings, adapters, *processes, resolver, proxy, *http, opener,
                               clock, random, connector, dnsServers, tls});
}

FakePlatform::~FakePlatform() = default;

}  // namespace pelliton::testing
