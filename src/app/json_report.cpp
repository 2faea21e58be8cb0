#include "app/json_report.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/cli_options.h"
#include "app/finding_types.h"
#include "app/verdict_text.h"
#include "core/step_ids.h"

namespace pelliton {

namespace {

using Json = nlohmann::ordered_json;

// Seconds to the millisecond: the arrival times are no finer than that.
double Rounded(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

// A finding's text as the type its row names. An engine key without a row stays text, which
// the schema refuses: the unit tests and the lab then name it.
Json FindingValue(const Finding& f) {
  const FindingTyping* typing = FindingTypeOf(f.key);
  switch (typing != nullptr ? typing->type : FindingType::kText) {
    case FindingType::kText:
      return f.value;
    case FindingType::kInteger: {
      int64_t n = 0;
      const char* end = f.value.data() + f.value.size();
      const auto [at, error] = std::from_chars(f.value.data(), end, n);
      if (error != std::errc() || at != end || f.value.empty()) return nullptr;
      return n;
    }
    case FindingType::kBoolean:
      if (f.value == "yes") return true;
      if (f.value == "no") return false;
      return nullptr;
  }
  return nullptr;
}

// A key found twice keeps its first value, as ResultEvent::Find reads it.
Json FindingsJson(const Findings& findings) {
  Json out = Json::object();
  for (const Finding& f : findings) {
    const std::string key = FindingJsonKey(f.key);
    if (!out.contains(key)) out[key] = FindingValue(f);
  }
  return out;
}

struct Step {
  std::string id;
  std::optional<Outcome> outcome;
  Findings findings;
  double began = 0.0;
  std::optional<double> ended;
};

// One entry per step that began, in order, with its outcome once that came.
std::vector<Step> Steps(const RunRecord& run) {
  std::vector<Step> steps;
  for (const TimedResult& r : run.results()) {
    const ResultEvent& e = r.event;
    if (e.kind == ResultKind::StepBegan) {
      steps.push_back({e.step, std::nullopt, {}, r.at, std::nullopt});
    } else if (e.kind == ResultKind::StepOutcome) {
      Step* open = nullptr;
      for (auto it = steps.rbegin(); it != steps.rend() && open == nullptr; ++it) {
        if (it->id == e.step && !it->outcome) open = &*it;
      }
      if (open == nullptr) {
        steps.push_back({e.step, std::nullopt, {}, r.at, std::nullopt});
        open = &steps.back();
      }
      open->outcome = e.outcome;
      open->findings = e.findings;
      open->ended = r.at;
    }
  }
  return steps;
}

Json StepsJson(const RunRecord& run) {
  Json out = Json::array();
  for (const Step& s : Steps(run)) {
    Json step = {{"id", s.id},
                 {"outcome", s.outcome ? Json(OutcomeName(*s.outcome)) : Json(nullptr)},
                 {"findings", FindingsJson(s.findings)},
                 {"started", Rounded(s.began)},
                 {"seconds", s.ended ? Json(Rounded(*s.ended - s.began)) : Json(nullptr)}};
    out.push_back(std::move(step));
  }
  return out;
}

Json VerdictJson(const TimedResult& r, const std::string& report, const JsonRunContext& context) {
  const ResultEvent& e = r.event;
  const std::optional<VerdictText> text = FindVerdictText(report, e.verdict);
  return {{"id", e.verdict},
          {"headline", text ? Json(text->headline) : Json(nullptr)},
          {"advice", text && text->advice ? Json(*text->advice) : Json(nullptr)},
          {"step", e.step},
          {"deciding", e.decides},
          {"target_answers", e.decides && VerdictSaysTargetAnswers(e)},
          {"findings", FindingsJson(e.findings)},
          {"at", Rounded(r.at)},
          {"expert_url", ExpertAnchorUrl(context.expertHelpUrl, e.verdict)}};
}

void AddTroubleshoot(const RunRecord& run, const JsonRunContext& context, Json& out) {
  out["host"] = run.host();
  std::optional<std::string> keyword;
  if (run.KeywordRun()) keyword = run.host();
  out["keyword"] = keyword ? Json(*keyword) : Json(nullptr);
  const TimedResult* deciding = run.DecidingVerdict();
  out["verdict"] =
      deciding != nullptr ? VerdictJson(*deciding, run.text(), context) : Json(nullptr);
  Json verdicts = Json::array();
  for (const TimedResult& r : run.results()) {
    if (r.event.kind == ResultKind::Verdict)
      verdicts.push_back(VerdictJson(r, run.text(), context));
  }
  out["verdicts"] = std::move(verdicts);
}

Json FigureJson(const SpeedFigure& f) {
  // A figure is finite by construction; null keeps the document valid if one ever is not.
  auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  auto optional = [&number](const std::optional<double>& v) {
    return v ? number(*v) : Json(nullptr);
  };
  Json out;
  out["kbps"] = number(f.kbps);
  out["bits_per_second"] = number(f.kbps * 1000.0);
  out["mbit_per_second"] = number(f.kbps / 1000.0);
  out["bytes"] = f.bytes;
  out["seconds"] = number(f.seconds);
  out["method"] = f.method;
  out["latency_ms"] = optional(f.latencyMs);
  out["loaded_latency_ms"] = optional(f.loadedLatencyMs);
  out["test_site"] = f.testSite;
  out["result_page"] = f.resultPage;
  out["jitter_ms"] = optional(f.jitterMs);
  out["probe_loss"] = optional(f.probeLoss);
  if (f.responsiveness) {
    const SpeedResponsiveness& r = *f.responsiveness;
    Json rj;
    rj["idle_median_ms"] = number(r.idleMedianMs);
    rj["idle_p90_ms"] = number(r.idleP90Ms);
    rj["loaded_median_ms"] = number(r.loadedMedianMs);
    rj["loaded_p90_ms"] = number(r.loadedP90Ms);
    rj["increase_ms"] = number(r.increaseMs);
    rj["rpm"] = number(r.rpm);
    rj["confidence"] = r.confidence;
    rj["grade"] = r.grade;
    rj["source"] = r.source;
    rj["queue"] = r.queue.empty() ? Json(nullptr) : Json(r.queue);
    out["responsiveness"] = std::move(rj);
  } else {
    out["responsiveness"] = nullptr;
  }
  if (f.limit) {
    const SpeedLimitFigure& l = *f.limit;
    Json lj;
    lj["cause"] = l.cause.empty() ? Json(nullptr) : Json(l.cause);
    lj["busy_share"] = optional(l.busyShare);
    lj["rwnd_limited_share"] = optional(l.rwndLimitedShare);
    lj["sndbuf_limited_share"] = optional(l.sndbufLimitedShare);
    lj["retransmit_share"] = optional(l.retransmitShare);
    lj["link_share"] = optional(l.linkShare);
    lj["window_bytes"] = optional(l.windowBytes);
    lj["window_kbps"] = optional(l.windowKbps);
    out["limit"] = std::move(lj);
  } else {
    out["limit"] = nullptr;
  }
  return out;
}

void AddSpeed(const RunRecord& run, Json& out) {
  Json figures = Json::array();
  for (const SpeedFigure* f : run.Figures()) figures.push_back(FigureJson(*f));
  out["figure"] = figures.empty() ? Json(nullptr) : figures.back();
  out["figures"] = std::move(figures);
}

// The combined test: each direction's figure under its own key, null when it was not measured.
void AddCombinedSpeed(const RunRecord& run, Json& out) {
  AddSpeed(run, out);
  out["download"] = nullptr;
  out["upload"] = nullptr;
  for (const TimedResult& r : run.results()) {
    if (r.event.kind != ResultKind::SpeedFigure) continue;
    if (r.event.step == step_id::DOWNLOAD) out["download"] = FigureJson(r.event.speed);
    if (r.event.step == step_id::UPLOAD) out["upload"] = FigureJson(r.event.speed);
  }
}

Json ConfigJson(const NetworkConfig& c) {
  Json adapters = Json::array();
  for (const ConfigAdapter& a : c.adapters) {
    Json addresses = Json::array();
    for (const auto& [address, mask] : a.addresses) {
      addresses.push_back({{"address", address}, {"mask", mask}});
    }
    adapters.push_back({{"name", a.name},
                        {"description", a.description},
                        {"type", a.type},
                        {"hardware_address", a.hardwareAddress},
                        {"dhcp_enabled", a.dhcpEnabled},
                        {"dhcp_server", a.dhcpServer.empty() ? Json(nullptr) : Json(a.dhcpServer)},
                        {"lease_obtained", a.leaseObtained > 0 ? Json(a.leaseObtained) : Json()},
                        {"lease_expires", a.leaseExpires > 0 ? Json(a.leaseExpires) : Json()},
                        {"addresses", std::move(addresses)},
                        {"gateways", a.gateways},
                        {"dns_servers", a.dnsServers}});
  }
  Json addresses = Json::array();
  for (const AddressEntry& a : c.tables.addresses) {
    addresses.push_back({{"interface", a.interfaceName},
                         {"family", a.family},
                         {"address", a.address},
                         {"prefix_length", a.prefixLength}});
  }
  Json routes = Json::array();
  for (const RouteEntry& r : c.tables.routes) {
    routes.push_back({{"family", r.family},
                      {"destination", r.destination},
                      {"prefix_length", r.prefixLength},
                      {"gateway", r.gateway.empty() ? Json(nullptr) : Json(r.gateway)},
                      {"interface", r.interfaceName},
                      {"metric", r.metric},
                      {"table", r.table},
                      {"type", r.type}});
  }
  Json neighbours = Json::array();
  for (const NeighbourEntry& n : c.tables.neighbours) {
    neighbours.push_back({{"family", n.family},
                          {"address", n.address},
                          {"hardware_address", n.hardwareAddress},
                          {"interface", n.interfaceName},
                          {"state", n.state}});
  }
  return {{"adapters_read", c.adaptersRead}, {"adapters", std::move(adapters)},
          {"tables_read", c.tablesRead},     {"addresses", std::move(addresses)},
          {"routes", std::move(routes)},     {"neighbours", std::move(neighbours)}};
}

void AddConfig(const RunRecord& run, Json& out) {
  const NetworkConfig* config = nullptr;
  for (const TimedResult& r : run.results()) {
    if (r.event.kind == ResultKind::Config) config = &r.event.config;
  }
  out["config"] = config != nullptr ? ConfigJson(*config) : Json(nullptr);
}

std::string Dump(const Json& document) {
  return EscapeC1Controls(document.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "other";
  }
}

Json InterruptedJson(int signal) {
  return {{"signal", SignalName(signal)}, {"number", signal}};
}

}  // namespace

// The writer leaves U+0080..U+009F as they are, and a terminal showing the document may take
// them as CSI or OSC. In the writer's output (valid UTF-8) the byte C2 is always the lead of
// such a character or of U+00A0..U+00BF, and only strings hold anything past ASCII.
std::string EscapeC1Controls(const std::string& document) {
  std::string out;
  out.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    const auto next = i + 1 < document.size() ? static_cast<unsigned char>(document[i + 1]) : 0;
    if (static_cast<unsigned char>(document[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 0xF];
      ++i;
    } else {
      out += document[i];
    }
  }
  return out;
}

std::string UtcNowRfc3339() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

std::string ExpertAnchorUrl(const std::string& expertHelpUrl, const std::string& verdictId) {
  return expertHelpUrl.substr(0, expertHelpUrl.find('#')) + "#" + verdictId;
}

std::string RunJson(const RunRecord& run, const JsonRunContext& context) {
  Json out;
  out["version"] = kJsonVersion;
  out["program"] = "pelliton-cli";
  out["program_version"] = context.programVersion;
  out["command"] = CliCommandWord(run.command());
  out["started_at"] = context.startedAt;
  out["seconds"] = Rounded(context.seconds);
  out["exit_status"] =
      context.interruptedBy != 0 ? InterruptedExitStatus(context.interruptedBy) : run.ExitStatus();
  out["interrupted"] =
      context.interruptedBy != 0 ? InterruptedJson(context.interruptedBy) : Json(nullptr);
  out["steps"] = StepsJson(run);
  switch (run.command()) {
    case CMD_TROUBLESHOOT:
      AddTroubleshoot(run, context, out);
      break;
    case CMD_DOWNLOAD_TEST:
    case CMD_UPLOAD_TEST:
      AddSpeed(run, out);
      break;
    case CMD_SPEED_TEST:
      AddCombinedSpeed(run, out);
      break;
    case CMD_SHOW_CONFIG:
      AddConfig(run, out);
      break;
  }
  out["report"] = run.text();
  return Dump(out);
}

std::string UsageErrorJson(const std::string& programVersion, const std::string& command,
                           const std::string& error) {
  Json out;
  out["version"] = kJsonVersion;
  out["program"] = "pelliton-cli";
  out["program_version"] = programVersion;
  out["command"] = command.empty() ? Json(nullptr) : Json(command);
  out["exit_status"] = kExitBadUsage;
  out["error"] = error;
  return Dump(out);
}

}  // namespace pelliton
