// What a command found, as data beside its report text: a step began, a step's outcome and
// what it found, a verdict, a speed figure, the network configuration. Front-ends that want them
// (MessageTarget::WantsResults) receive each event as an item of the report channel
// (worker/report_channel.h) in the same queue as the text pieces, so events keep their place
// among the pieces and before the completion; the others see nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/network_tables.h"

namespace pelliton {

enum class ResultKind : uint8_t {
  StepBegan,    // step
  StepOutcome,  // step, outcome, findings
  Verdict,      // verdict, step, decides, findings
  SpeedFigure,  // step, speed
  Config,       // step, config
};

enum class Outcome : uint8_t { None, Passed, Failed };

// One thing a step saw, e.g. {"count", "2"} or {"address", "10.0.0.1"}; kept in the order found.
struct Finding {
  std::string key;
  std::string value;
  bool operator==(const Finding&) const = default;
};
using Findings = std::vector<Finding>;

// How responsive the line stayed under a transfer's load (speed/responsiveness.h).
struct SpeedResponsiveness {
  double idleMedianMs = 0;
  double idleP90Ms = 0;
  double loadedMedianMs = 0;
  double loadedP90Ms = 0;
  double increaseMs = 0;
  double rpm = 0;
  std::string confidence;  // "low", "medium", "high"
  std::string grade;       // "A+" .. "F"
  std::string source;      // "sender_tcp_info", "fresh_connections"
  std::string queue;       // "local", "beyond_router"; empty: not placed
  bool operator==(const SpeedResponsiveness&) const = default;
};

// What held a figure back (speed/speed_limit.h); the shares are 0..1.
struct SpeedLimitFigure {
  std::string cause;  // "receive_window", "test_server", "local_link", "line"; empty: none
  std::optional<double> busyShare;
  std::optional<double> rwndLimitedShare;
  std::optional<double> sndbufLimitedShare;
  std::optional<double> retransmitShare;
  std::optional<double> linkShare;
  std::optional<double> windowBytes;
  std::optional<double> windowKbps;
  bool operator==(const SpeedLimitFigure&) const = default;
};

// One measured transfer of a speed test.
struct SpeedFigure {
  double kbps = 0.0;       // the figure the report shows
  int64_t bytes = 0;       // moved in the timed span (an upload's filler header included)
  double seconds = 0.0;    // the timed span; the speed counts a span of 0 as one microsecond
  std::string method;      // how it was measured: a speed_method:: identifier
  std::string testSite;    // the test site's address, before the per-run number
  std::string resultPage;  // the service's result page for this figure
  // The test site's round trip in ms, idle before the transfer and under its load; none when the
  // test did not measure it.
  std::optional<double> latencyMs = std::nullopt;
  std::optional<double> loadedLatencyMs = std::nullopt;
  std::optional<SpeedResponsiveness> responsiveness = std::nullopt;
  std::optional<SpeedLimitFigure> limit = std::nullopt;
  // The latency probes' jitter (the mean change between successive idle round trips) and the
  // share of them that got no answer, 0..1.
  std::optional<double> jitterMs = std::nullopt;
  std::optional<double> probeLoss = std::nullopt;
  bool operator==(const SpeedFigure&) const = default;
};

// One adapter as the adapter source describes it (every adapter, not only the five of the
// troubleshooting table).
struct ConfigAdapter {
  std::string name;  // the interface name
  std::string description;
  uint32_t type = 0;            // 6 Ethernet, 71 wireless, 23 PPP, 24 loopback, 1 other
  std::string hardwareAddress;  // "AA-BB-CC-DD-EE-FF", empty when none
  bool dhcpEnabled = false;
  std::string dhcpServer;     // as the source gives it; empty without DHCP
  int64_t leaseObtained = 0;  // seconds since 1970-01-01 UTC; 0 when unknown
  int64_t leaseExpires = 0;
  std::vector<std::pair<std::string, std::string>> addresses;  // (IPv4 address, mask)
  std::vector<std::string> gateways;
  std::vector<std::string> dnsServers;
  bool operator==(const ConfigAdapter&) const = default;
};

// The machine's network configuration as ShowConfig's console tools show it.
struct NetworkConfig {
  bool adaptersRead = false;  // the adapter source answered (no adapter at all reads as false)
  std::vector<ConfigAdapter> adapters;
  bool tablesRead = false;  // the kernel's tables could be read
  NetworkTables tables;
  bool operator==(const NetworkConfig&) const = default;
};

struct ResultEvent {
  ResultKind kind = ResultKind::StepBegan;
  std::string step;  // a step:: identifier (worker/step_ids.h)
  Outcome outcome = Outcome::None;
  std::string verdict;  // a verdict:: identifier (protocol/verdict_ids.h): an expert-page anchor
  // The verdict that settles the run: the first "Found:" of a troubleshooting run; the mail and
  // Telnet findings never decide.
  bool decides = false;
  Findings findings;
  SpeedFigure speed;
  NetworkConfig config;

  static ResultEvent Began(std::string step);
  static ResultEvent Ended(std::string step, bool passed, Findings findings = {});
  static ResultEvent Found(std::string verdict, std::string step, bool decides,
                           Findings findings = {});
  static ResultEvent Figure(std::string step, SpeedFigure speed);
  static ResultEvent Configuration(std::string step, NetworkConfig config);

  // The value of the first finding with this key; null when there is none.
  const std::string* Find(const std::string& key) const;
  bool operator==(const ResultEvent&) const = default;
};

// Stable names for writing the enums out ("step-began", "passed", ...).
const char* KindName(ResultKind kind);
const char* OutcomeName(Outcome outcome);

}  // namespace pelliton
