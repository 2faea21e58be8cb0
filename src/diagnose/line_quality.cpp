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
                                   std::string referenceName)
    : context_(context), network_(network), referenceName_(std::move(referenceName)) {
  figures_.gateway = std::move(gateway);
  thread_ = std::thread([this] { Measure(); });
}

LineQualityProbe::~LineQualityProbe() {
  if (thread_.joinable()) thread_.join();
  // The lookups still out end within the lookup limit; the run went on without them.
  for (std::thread& asker : askers_) asker.join();
}

void LineQualityProbe::Measure() {
  std::optional<ToolRun> toGateway;
  if (!figures_.gateway.empty()) {
    toGateway.emplace(network_.StartEchoSeries(figures_.gateway, kGatewayEchoWaitMs));
  }
  figures_.beyond = ReferenceAddress();
  std::optional<ToolRun> toBeyond;
  if (!figures_.beyond.empty()) {
    toBeyond.emplace(network_.StartEchoSeries(figures_.beyond, BeyondWaitMs(figures_.beyond)));
  }
  if (toGateway) figures_.toGateway = NetworkInfo::ReadEchoSeries(std::move(*toGateway));
  if (toBeyond) figures_.toBeyond = NetworkInfo::ReadEchoSeries(std::move(*toBeyond));
}

int LineQualityProbe::BeyondWaitMs(const std::string& host) {
  const EchoFigures idle =
      NetworkInfo::ReadEchoSeries(network_.StartEchoSeries(host, kLineEchoWaitMs, kIdleEchoes));
  if (!Answers(idle)) return kLineEchoWaitMs;
  return std::clamp(3 * idle.minimumMs, kLeastEchoWaitMs, kLineEchoWaitMs);
}

std::string LineQualityProbe::ReferenceAddress() {
  if (referenceName_.empty()) return {};
  // One lookup, and when it has no answer within kLookupHedgeMs more at once beside it, the
  // first answer taken: on a line that loses a third of its packets one lookup in three fails,
  // four together one in a hundred. A server that refuses at once is not asked again (its
  // refusals would only use up the network's allowance of ICMP errors for the run's own).
  struct Answer {
    std::mutex mutex;
    std::condition_variable settled;
    std::string address;
    int pending = 0;
  };
  const auto answer = std::make_shared<Answer>();  // the late lookups outlive this call
  const auto ask = [answer, &resolver = context_.platform().resolver, name = referenceName_ + "."] {
    const LookupResult found = resolver.Lookup(name, IpAddress::Family::Ipv4);
    std::lock_guard lock(answer->mutex);
    if (found.outcome == LookupOutcome::Found && !found.addresses.empty() &&
        answer->address.empty()) {
      answer->address = FormatIpAddress(found.addresses.front());
    }
    --answer->pending;
    answer->settled.notify_all();
  };
  const auto start = [&](int lookups) {
    for (int i = 0; i < lookups; ++i) {
      {
        std::lock_guard lock(answer->mutex);
        ++answer->pending;
      }
      try {
        askers_.emplace_back(ask);
      } catch (const std::system_error&) {
        ask();  // no thread to spare: this one asks in turn
      }
    }
  };
  const auto settled = [&] { return !answer->address.empty() || answer->pending == 0; };
  start(1);
  {
    std::unique_lock lock(answer->mutex);
    if (answer->settled.wait_for(lock, std::chrono::milliseconds(kLookupHedgeMs), settled)) {
      return answer->address;
    }
  }
  start(kReferenceLookups - 1);
  std::unique_lock lock(answer->mutex);
  answer->settled.wait(lock, settled);
  return answer->address;
}

const LineFigures& LineQualityProbe::Figures() {
  if (thread_.joinable()) {
    thread_.join();
    network_.KeepLineFigures(figures_);
  }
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
  // Its step's events come with the verdict, not again.
  reported_ = true;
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
