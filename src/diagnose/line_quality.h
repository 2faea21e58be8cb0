// The line's quality: loss and round trip to the gateway and, beyond it, to the reference
// site's address, each measured by an echo series that runs beside the other probes. What the
// figures mean is one rule (JudgeLine); the probe measures, the run decides what to say.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result_event.h"
#include "diagnose/ranked_verdict.h"
#include "netinfo/network_info.h"

namespace pelliton {

class RunContext;

// What the figures name, if anything.
enum class LineFault {
  kNone,
  kGatewayLoss,  // the link to the router loses requests, and the line beyond as many or more
  kLineLoss,     // the line beyond the router loses requests the link to it does not
  kSlowLine,     // an idle round trip of kSlowLineMs or more
};

// So many requests of kLineEchoes lost make a fault: a line losing 15 % gets there in 99.5 % of
// runs, one losing 2 % in 0.4 % (from 6 lost that would be 1.5 %).
inline constexpr int kLossFaultEchoes = 7;
inline constexpr int kSlowLineMs = 300;
// The reference name's lookups for the series beyond the gateway: one, and when it has no
// answer within kLookupHedgeMs, the others at once beside it.
inline constexpr int kReferenceLookups = 4;
inline constexpr int kLookupHedgeMs = 300;

// A host that answers no request at all ignores pings, which says nothing about loss; so does a
// series that did not run. The gateway's loss counts only where the loss beyond it is as high,
// give or take the chance of counting (at least half its share): a router that drops the
// requests sent to itself alone forwards the rest.
LineFault JudgeLine(const EchoFigures& toGateway, const EchoFigures& toBeyond);

// Some request of a series that got answers went unanswered: a lookup or request that failed
// on such a line is tried once more before it is taken for a fault.
bool LineLosesPackets(const LineFigures& figures);

// One run's measurement, on a thread of its own from construction: the series to the gateway
// at once, the one beyond as soon as the reference name has an IPv4 address. (IPv4 alone: the
// ping tool has no IPv6.)
class LineQualityProbe {
 public:
  LineQualityProbe(RunContext& context, NetworkInfo& network, std::string gateway,
                   std::string referenceName);
  ~LineQualityProbe();
  LineQualityProbe(const LineQualityProbe&) = delete;
  LineQualityProbe& operator=(const LineQualityProbe&) = delete;

  // Waits for both series (each has its time limit) and keeps the figures in netinfo.
  const LineFigures& Figures();
  // The verdict the figures come to, for a run whose target answered (targetAnswered) or did
  // not: there only the loss beyond the gateway is named. Posts nothing.
  std::optional<RankedVerdict> Verdict(bool targetAnswered);
  // The step's events with the figures and no text, once, for a run that takes no verdict of
  // this probe; call it while no other step is open.
  void ReportFigures();

 private:
  void Measure();
  // The first IPv4 address the reference name's lookups give; empty for none.
  std::string ReferenceAddress();
  // Three idle round trips to host (a few requests measure one), within the echoes' bounds.
  int BeyondWaitMs(const std::string& host);
  Findings StepFindings(LineFault fault);

  RunContext& context_;
  NetworkInfo& network_;
  const std::string referenceName_;
  LineFigures figures_;              // the thread's until it is joined
  std::vector<std::thread> askers_;  // the thread's lookups, joined when the probe goes
  std::thread thread_;
  bool reported_ = false;
};

}  // namespace pelliton
