#include "diagnose/dns_server_check.h"

#include <algorithm>
#include <sstream>

#include "core/outside_text.h"
#include "core/run_context.h"
#include "diagnose/captive_portal.h"
#include "platform/clock.h"
#include "platform/name_resolver.h"
#include "platform/platform.h"
#include "platform/random_source.h"

namespace pelliton {

namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kWaitFloor = kSecond;
constexpr int64_t kWaitCeiling = 30 * kSecond;
constexpr int kGlibcTimeoutCap = 30;  // RES_MAXRETRANS
constexpr size_t kGlibcServers = 3;   // MAXNS
constexpr size_t kResolvedServers = 8;

bool IsStub(const IpAddress& a) {
  IpAddress stub53, stub54;
  ParseIpAddress("127.0.0.53", &stub53);
  ParseIpAddress("127.0.0.54", &stub54);
  return a == stub53 || a == stub54;
}

struct ParsedConf {
  std::vector<IpAddress> servers;
  std::optional<int> timeout;
};

// "nameserver ADDRESS" lines of either family (an IPv6 address may carry a %zone, which a
// direct question cannot use: such a line is passed over) and "options timeout:N".
ParsedConf ParseResolvConf(const std::string& text) {
  ParsedConf conf;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    if (keyword == "nameserver") {
      std::string address;
      IpAddress a;
      if (words >> address && ParseIpAddress(address, &a)) conf.servers.push_back(a);
    } else if (keyword == "options") {
      for (std::string option; words >> option;) {
        if (option.rfind("timeout:", 0) != 0) continue;
        const std::string digits = option.substr(8);
        if (digits.empty() || digits.size() > 4 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          continue;
        conf.timeout = std::min(std::stoi(digits), kGlibcTimeoutCap);
      }
    }
  }
  return conf;
}

std::string JoinAddresses(const std::vector<IpAddress>& addresses) {
  std::string text;
  for (const IpAddress& a : addresses) {
    if (!text.empty()) text += ' ';
    text += FormatIpAddress(a);
  }
  return text;
}

bool Answered(const DnsReply& reply) {
  return reply.kind == DnsReplyKind::Addresses || reply.kind == DnsReplyKind::NoAddress;
}

}  // namespace

ResolverConfig ConfiguredDnsServers(const ResolverFiles& files) {
  ResolverConfig config;
  if (!files.resolvConf) return config;
  const ParsedConf system = ParseResolvConf(*files.resolvConf);
  const bool stub = std::any_of(system.servers.begin(), system.servers.end(), IsStub);
  ParsedConf chosen = system;
  size_t cap = kGlibcServers;
  config.source = "resolv.conf";
  if (stub) {
    if (!files.resolvedUpstream) return ResolverConfig{};
    chosen = ParseResolvConf(*files.resolvedUpstream);
    cap = kResolvedServers;
    config.source = "resolved";
  }
  for (const IpAddress& a : chosen.servers) {
    if (IsStub(a) || config.servers.size() == cap) continue;
    if (std::find(config.servers.begin(), config.servers.end(), a) != config.servers.end()) {
      continue;
    }
    config.servers.push_back(a);
  }
  if (chosen.timeout) {
    config.timeoutSeconds = std::max(1, *chosen.timeout);
    config.timeoutConfigured = true;
  }
  return config;
}

int64_t DnsServerWaitMicros(int64_t quickestMicros, const ResolverConfig& config) {
  int64_t wait = std::max(kWaitFloor, 3 * std::max<int64_t>(0, quickestMicros));
  if (config.timeoutConfigured) wait = std::max(wait, config.timeoutSeconds * kSecond);
  return std::min(wait, kWaitCeiling);
}

int LookupWaitSeconds(const ResolverConfig& config, size_t index) {
  // glibc's send_dg: the first server gets the whole time-out, a later one its share of the
  // time-out doubled for each place, at least a second.
  const int count = static_cast<int>(std::max<size_t>(1, config.servers.size()));
  const int shift = static_cast<int>(std::min<size_t>(index, 8));
  int seconds = config.timeoutSeconds << shift;
  if (index > 0) seconds /= count;
  return std::max(1, seconds);
}

std::string MissingNameUnder(const std::string& reference, RandomSource& random) {
  std::string domain = reference;
  if (std::count(domain.begin(), domain.end(), '.') >= 2)
    domain = domain.substr(domain.find('.') + 1);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string label = "nx-";
  for (int draw = 0; draw < 5; ++draw) {
    const int bits = random.Next();  // 15 bits; three hex digits of each
    for (int shift = 8; shift >= 0; shift -= 4) label += kDigits[(bits >> shift) & 0xf];
  }
  return domain.empty() ? label : label + "." + domain;
}

MissingNameReply JudgeMissingName(const DnsReply& reply, const std::optional<IpAddress>& portal) {
  if (reply.kind != DnsReplyKind::Addresses) return MissingNameReply::NoAddress;
  if (portal &&
      std::find(reply.addresses.begin(), reply.addresses.end(), *portal) != reply.addresses.end()) {
    return MissingNameReply::Portal;
  }
  return MissingNameReply::Rewritten;
}

DnsServerFinding JudgeDnsServers(const ResolverConfig& config, const std::string& missingName,
                                 const std::vector<DnsReply>& replies,
                                 const std::optional<IpAddress>& portal) {
  DnsServerFinding finding;
  finding.missingName = missingName;
  std::vector<IpAddress> answering, silent, failing, rewriting, portalAnswers;
  int64_t quickest = 0;
  std::optional<size_t> firstSilent;
  for (size_t i = 0; i < config.servers.size() && 2 * i + 1 < replies.size(); ++i) {
    const IpAddress& server = config.servers[i];
    const DnsReply& reference = replies[2 * i];
    const DnsReply& missing = replies[2 * i + 1];
    for (const DnsReply* r : {&reference, &missing}) {
      if (r->kind != DnsReplyKind::NoAnswer && (quickest == 0 || r->micros < quickest)) {
        quickest = r->micros;
      }
    }
    if (Answered(reference)) {
      answering.push_back(server);
    } else if (reference.kind == DnsReplyKind::NoAnswer && missing.kind == DnsReplyKind::NoAnswer) {
      silent.push_back(server);
      if (!firstSilent) firstSilent = i;
    } else {
      failing.push_back(server);
    }
    switch (JudgeMissingName(missing, portal)) {
      case MissingNameReply::NoAddress:
        break;
      case MissingNameReply::Portal:
        portalAnswers.push_back(server);
        break;
      case MissingNameReply::Rewritten:
        rewriting.push_back(server);
        if (!finding.rewriting) {
          finding.rewriting = server;
          finding.rewrittenTo = missing.addresses.front();
        }
        for (const IpAddress& a : missing.addresses) finding.rewrittenAll.push_back(a);
        break;
    }
  }
  Findings& found = finding.found;
  found.push_back({"dns-servers", std::to_string(config.servers.size())});
  found.push_back({"source", config.source});
  found.push_back({"name", missingName});
  found.push_back({"wait-ms", std::to_string(DnsServerWaitMicros(quickest, config) / 1000)});
  found.push_back({"answering", JoinAddresses(answering)});
  if (!silent.empty()) found.push_back({"silent", JoinAddresses(silent)});
  if (!failing.empty()) found.push_back({"failing", JoinAddresses(failing)});
  if (!rewriting.empty()) {
    found.push_back({"rewriting", JoinAddresses(rewriting)});
    found.push_back({"rewritten-to", FormatIpAddress(*finding.rewrittenTo)});
  }
  if (!portalAnswers.empty()) found.push_back({"portal-answers", JoinAddresses(portalAnswers)});
  // A server that gives no answer counts where another one answers: with none answering the
  // lookups fail outright, which the name checks judge on their own.
  if (!silent.empty() && !answering.empty()) {
    finding.silent = silent;
    finding.lookupWaitSeconds = LookupWaitSeconds(config, *firstSilent);
    found.push_back({"lookup-wait-seconds", std::to_string(finding.lookupWaitSeconds)});
  }
  return finding;
}

std::optional<DnsServerVerdict> JudgeForAnsweringTarget(
    const DnsServerFinding& finding, const std::string& targetHost,
    const std::optional<IpAddress>& targetAddress) {
  DnsServerVerdict verdict;
  if (finding.rewriting) {
    const std::string server = FormatIpAddress(*finding.rewriting);
    const std::vector<IpAddress>& made = finding.rewrittenAll;
    if (targetAddress && std::find(made.begin(), made.end(), *targetAddress) != made.end()) {
      const std::string address = FormatIpAddress(*targetAddress);
      verdict.row = &CatalogueRow(verdict_id::DNS_NAME_REWRITTEN);
      verdict.texts = {ShownOutsideText(targetHost), server, address};
      verdict.found = {{"name", targetHost}, {"dns-server", server}, {"address", address}};
      verdict.nameMissing = true;
      return verdict;
    }
  }
  if (!finding.silent.empty()) {
    std::string servers = finding.silent.size() == 1 ? "DNS server " : "DNS servers ";
    for (size_t i = 0; i < finding.silent.size(); ++i) {
      if (i > 0) servers += i + 1 == finding.silent.size() ? " and " : ", ";
      servers += FormatIpAddress(finding.silent[i]);
    }
    const int wait = finding.lookupWaitSeconds;
    verdict.row = &CatalogueRow(verdict_id::DNS_SERVER_SILENT);
    verdict.texts = {servers, std::to_string(wait) + (wait == 1 ? " second" : " seconds")};
    verdict.found = {{"dns-server", FormatIpAddress(finding.silent.front())},
                     {"lookup-wait-seconds", std::to_string(wait)}};
    return verdict;
  }
  if (finding.rewriting) {
    const std::string server = FormatIpAddress(*finding.rewriting);
    const std::string to = FormatIpAddress(*finding.rewrittenTo);
    verdict.row = &CatalogueRow(verdict_id::DNS_REWRITES_MISSING);
    verdict.texts = {server, ShownOutsideText(finding.missingName), to};
    verdict.found = {{"dns-server", server}, {"rewritten-to", to}};
    return verdict;
  }
  return std::nullopt;
}

std::optional<IpAddress> PortalAddress(const std::string& portal, NameResolver& resolver) {
  if (portal.empty()) return std::nullopt;
  HttpAddress at;
  const std::string host = ParseHttpAddress(portal, &at) ? at.host : portal;
  if (IpAddress literal; ParseIpAddress(host, &literal)) return literal;
  const LookupResult found = resolver.Lookup(host, IpAddress::Family::Ipv4);
  if (found.outcome != LookupOutcome::Found || found.addresses.empty()) return std::nullopt;
  return found.addresses.front();
}

DnsServerCheck::DnsServerCheck(RunContext& context, const std::string& reference) {
  Platform& platform = context.platform();
  config_ = ConfiguredDnsServers(platform.dnsServers.ReadResolverFiles());
  if (config_.servers.empty() || reference.empty()) return;
  // A name of its own on each run (the runtime's draw is the same in every process unseeded).
  platform.random.Seed(static_cast<unsigned>(platform.clock.NowSeconds()));
  missingName_ = MissingNameUnder(reference, platform.random);
  std::vector<DnsQuestion> questions;
  for (const IpAddress& server : config_.servers) {
    questions.push_back({server, 53, reference});
    questions.push_back({server, 53, missingName_});
  }
  const ResolverConfig config = config_;
  batch_ = platform.dnsServers.Ask(std::move(questions), [config](int64_t quickest) {
    return DnsServerWaitMicros(quickest, config);
  });
}

DnsServerCheck::~DnsServerCheck() = default;

DnsServerFinding DnsServerCheck::Finish(const std::optional<IpAddress>& portal) {
  std::vector<DnsReply> replies;
  if (batch_) replies = batch_->Replies();
  batch_.reset();
  return JudgeDnsServers(config_, missingName_, replies, portal);
}

}  // namespace pelliton
