#include "diagnose/line_quality.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "core/step_ids.h"
#include "diagnose/verdict_catalogue.h"
#include "platform/adapter_source.h"
#include "platform/name_resolver.h"
#include "platform/socket_address.h"
#include "protocol/verdict_ids.h"

namespace pelliton {

namespace {

bool Answers(const EchoFigures& f) {
  return f.measured && f.received > 0;
}
int Lost(const EchoFigures& f) {
  return f.sent - f.received;
}

std::string Share(const EchoFigures& f) {
  return std::to_string((Lost(f) * 100 + f.sent / 2) / f.sent) + "%";
}

const char* FaultName(LineFault fault) {
  switch (fault) {
    case LineFault::kGatewayLoss:
      return "gateway-loss";
    case LineFault::kLineLoss:
      return "line-loss";
    case LineFault::kSlowLine:
      return "slow-line";
    case LineFault::kNone:
      break;
  }
  return "none";
}

void AddSeries(Findings* found, const char* prefix, const std::string& host, const EchoFigures& f) {
  const std::string p = prefix;
  found->push_back({p, host});
  if (!f.measured) return;
  found->push_back({p + "-echoes", std::to_string(f.sent)});
  found->push_back({p + "-answers", std::to_string(f.received)});
  if (f.received > 0) found->push_back({p + "-ms", std::to_string(f.minimumMs)});
}

}  // namespace

LineFault JudgeLine(const EchoFigures& toGateway, const EchoFigures& toBeyond) {
  const bool beyond = Answers(toBeyond);
  // "As high" give or take the chance of counting: two series of a line that loses 15 % each
  // way differ by up to ten either way. A router that drops the requests to itself alone
  // leaves the line beyond near none, well under half its share. Shares compared without
  // division: 2 x lost beyond / sent beyond >= lost to it / sent to it.
  if (Answers(toGateway) && Lost(toGateway) >= kLossFaultEchoes && beyond &&
      2 * Lost(toBeyond) * toGateway.sent >= Lost(toGateway) * toBeyond.sent) {
    return LineFault::kGatewayLoss;
  }
  if (beyond && Lost(toBeyond) >= kLossFaultEchoes) return LineFault::kLineLoss;
  const EchoFigures& idle = beyond ? toBeyond : toGateway;
  if (Answers(idle) && idle.minimumMs >= kSlowLineMs) return LineFault::kSlowLine;
  return LineFault::kNone;
}

bool LineLosesPackets(const LineFigures& figures) {
  for (const EchoFigures* f : {&figures.toGateway, &figures.toBeyond}) {
    if (Answers(*f) && Lost(*f) > 0) return true;
  }
  return false;
}

LineQualityProbe::LineQualityProbe(RunContext& context, NetworkInfo& network, std::string gateway,
                                   std::string referenceName, std::string target)
    : context_(context),
      network_(network),
      referenceName_(std::move(referenceName)),
      target_(std::move(target)) {
  figures_.gateway = std::move(gateway);
  thread_ = std::thread([this] { Measure(); });
}

std::string Ipv6DefaultGateway(const NetworkTables& tables) {
  const RouteEntry* best = nullptr;
  for (const RouteEntry& route : tables.routes) {
    if (route.family != "ipv6" || route.prefixLength != 0 || route.gateway.empty() ||
        route.table != "main") {
      continue;
    }
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  if (best == nullptr) return {};
  IpAddress gateway;
  const bool linkLocal = ParseIpAddress(best->gateway, &gateway) &&
                         gateway.family == IpAddress::Family::Ipv6 && gateway.octets[0] == 0xfe &&
                         (gateway.octets[1] & 0xc0) == 0x80;
  if (linkLocal && best->interfaceName.empty()) return {};  // no way to name its link
  return linkLocal ? best->gateway + "%" + best->interfaceName : best->gateway;
}

LineQualityProbe::~LineQualityProbe() {
  if (thread_.joinable()) thread_.join();
  if (thread6_.joinable()) thread6_.join();
  // The lookups still out end within the lookup limit; the run went on without them.
  for (std::thread& asker : askers_) asker.join();
}

void LineQualityProbe::Measure() {
  std::optional<ToolRun> toGateway;
  if (!figures_.gateway.empty()) {
    toGateway.emplace(network_.StartEchoSeries(figures_.gateway, kGatewayEchoWaitMs));
  }
  figures_.beyond = BeyondAddress();
  std::optional<ToolRun> toBeyond;
  if (!figures_.beyond.empty()) {
    toBeyond.emplace(network_.StartEchoSeries(figures_.beyond, BeyondWaitMs(figures_.beyond)));
  }
  if (toGateway) figures_.toGateway = NetworkInfo::ReadEchoSeries(std::move(*toGateway));
  if (toBeyond) figures_.toBeyond = NetworkInfo::ReadEchoSeries(std::move(*toBeyond));
}

void LineQualityProbe::MeasureOverIpv6(const IpAddress& address) {
  if (thread6_.joinable() || !figures6_.beyond.empty()) return;
  NetworkTables tables;
  if (context_.platform().adapters.ReadNetworkTables(&tables)) {
    figures6_.gateway = Ipv6DefaultGateway(tables);
  }
  figures6_.beyond = FormatIpAddress(address);
  thread6_ = std::thread([this] { MeasureIpv6(figures6_.beyond); });
}

void LineQualityProbe::MeasureIpv6(std::string beyond) {
  std::optional<ToolRun> toGateway;
  if (!figures6_.gateway.empty()) {
    toGateway.emplace(network_.StartEchoSeries(figures6_.gateway, kGatewayEchoWaitMs));
  }
  ToolRun toBeyond = network_.StartEchoSeries(beyond, BeyondWaitMs(beyond));
  if (toGateway) figures6_.toGateway = NetworkInfo::ReadEchoSeries(std::move(*toGateway));
  figures6_.toBeyond = NetworkInfo::ReadEchoSeries(std::move(toBeyond));
}

int LineQualityProbe::BeyondWaitMs(const std::string& host) {
  const EchoFigures idle =
      NetworkInfo::ReadEchoSeries(network_.StartEchoSeries(host, kLineEchoWaitMs, kIdleEchoes));
  if (!Answers(idle)) return kLineEchoWaitMs;
  return std::clamp(3 * idle.minimumMs, kLeastEchoWaitMs, kLineEchoWaitMs);
}

std::string LineQualityProbe::BeyondAddress() {
  if (referenceName_.empty() && target_.empty()) return {};
  std::string address;
  for (int round = 0; round < kLookupRounds && address.empty(); ++round) address = LookupRound();
  return address;
}

std::string LineQualityProbe::LookupRound() {
  // One lookup, and when it has no answer within kLookupHedgeMs more at once beside it, the
  // first answer taken: on a line that loses a third of its packets one lookup in three fails,
  // four together one in a hundred. The target's name is asked beside them, its address taken
  // only where none of the reference name's lookups answers (the reference site is the one
  // every run measures alike). A server that refuses at once is not asked again (its refusals
  // would only use up the network's allowance of ICMP errors for the run's own).
  struct Answer {
    std::mutex mutex;
    std::condition_variable settled;
    std::string reference;
    std::string target;
    int pending = 0;
  };
  const auto answer = std::make_shared<Answer>();  // the late lookups outlive this call
  const auto ask = [answer, &resolver = context_.platform().resolver](std::string name,
                                                                      bool reference) {
    const LookupResult found = resolver.Lookup(name, IpAddress::Family::Ipv4);
    std::lock_guard lock(answer->mutex);
    std::string& address = reference ? answer->reference : answer->target;
    if (found.outcome == LookupOutcome::Found && !found.addresses.empty() && address.empty()) {
      address = FormatIpAddress(found.addresses.front());
    }
    --answer->pending;
    answer->settled.notify_all();
  };
  const auto start = [&](const std::string& name, bool reference) {
    {
      std::lock_guard lock(answer->mutex);
      ++answer->pending;
    }
    try {
      askers_.emplace_back(ask, name, reference);
    } catch (const std::system_error&) {
      ask(name, reference);  // no thread to spare: this one asks in turn
    }
  };
  IpAddress literal;
  const bool targetIsAddress = ParseIpAddress(target_, &literal);
  if (targetIsAddress && literal.family == IpAddress::Family::Ipv4) answer->target = target_;
  const auto settled = [&] { return !answer->reference.empty() || answer->pending == 0; };
  const auto taken = [&] { return answer->reference.empty() ? answer->target : answer->reference; };
  if (!referenceName_.empty()) start(referenceName_ + ".", true);
  {
    std::unique_lock lock(answer->mutex);
    if (answer->settled.wait_for(lock, std::chrono::milliseconds(kLookupHedgeMs), settled) &&
        !answer->reference.empty()) {
      return answer->reference;
    }
  }
  if (!referenceName_.empty()) {
    for (int i = 1; i < kReferenceLookups; ++i) start(referenceName_ + ".", true);
  }
  if (!target_.empty() && !targetIsAddress) start(target_, false);
  std::unique_lock lock(answer->mutex);
  answer->settled.wait(lock, settled);
  return taken();
}

const LineFigures& LineQualityProbe::Figures() {
  const bool joined = thread_.joinable() || thread6_.joinable();
  if (thread_.joinable()) thread_.join();
  if (thread6_.joinable()) {
    thread6_.join();
    // The path the target was reached on, where its series could measure it.
    if (Answers(figures6_.toBeyond)) figures_ = figures6_;
  }
  if (joined) network_.KeepLineFigures(figures_);
  return figures_;
}

Findings LineQualityProbe::StepFindings(LineFault fault) {
  const LineFigures& f = Figures();
  Findings found;
  AddSeries(&found, "gateway", f.gateway, f.toGateway);
  AddSeries(&found, "beyond", f.beyond, f.toBeyond);
  found.push_back({"line", FaultName(fault)});
  return found;
}

void LineQualityProbe::ReportFigures() {
  if (reported_) return;
  reported_ = true;
  const LineFault fault = JudgeLine(Figures().toGateway, Figures().toBeyond);
  context_.ReportResult(ResultEvent::Began(step_id::LINE_QUALITY));
  context_.ReportResult(
      ResultEvent::Ended(step_id::LINE_QUALITY, fault == LineFault::kNone, StepFindings(fault)));
}

std::optional<RankedVerdict> LineQualityProbe::Verdict(bool targetAnswered) {
  const LineFigures& f = Figures();
  const LineFault fault = JudgeLine(f.toGateway, f.toBeyond);
  const bool named = fault == LineFault::kLineLoss || (targetAnswered && fault != LineFault::kNone);
  if (!named) return std::nullopt;
  RankedVerdict verdict;
  verdict.announcement = "Probing the line for loss and delay... ";
  verdict.end = StepEnd{"failed.\r\n", false, StepFindings(fault)};
  verdict.found = {{"line", FaultName(fault)}, {"target-answered", targetAnswered ? "yes" : "no"}};
  switch (fault) {
    case LineFault::kGatewayLoss:
      verdict.row = &CatalogueRow(verdict_id::GATEWAY_LOSS);
      verdict.texts = {Share(f.toGateway), std::to_string(Lost(f.toGateway)),
                       std::to_string(f.toGateway.sent), f.gateway};
      verdict.found.push_back({"gateway", f.gateway});
      break;
    case LineFault::kLineLoss:
      verdict.row = &CatalogueRow(verdict_id::LINE_LOSS);
      verdict.texts = {Share(f.toBeyond), std::to_string(Lost(f.toBeyond)),
                       std::to_string(f.toBeyond.sent), f.beyond};
      verdict.found.push_back({"beyond", f.beyond});
      break;
    case LineFault::kSlowLine:
    case LineFault::kNone: {
      const bool beyond = Answers(f.toBeyond);
      const std::string& host = beyond ? f.beyond : f.gateway;
      verdict.row = &CatalogueRow(verdict_id::SLOW_LINE);
      verdict.texts = {host, std::to_string(beyond ? f.toBeyond.minimumMs : f.toGateway.minimumMs)};
      verdict.found.push_back({beyond ? "beyond" : "gateway", host});
      break;
    }
  }
  return verdict;
}

}  // namespace pelliton
