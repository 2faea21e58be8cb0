#include "diagnose/https_check.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/run_context.h"
#include "diagnose/probe_address.h"
#include "platform/connector.h"
#include "platform/name_resolver.h"
#include "platform/settings.h"

namespace pelliton {

namespace {

bool Digits(std::string_view text, int* value) {
  if (text.empty()) return false;
  int v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* TlsOutcomeName(TlsOutcome outcome) {
  switch (outcome) {
    case TlsOutcome::Answered:
      return "answered";
    case TlsOutcome::NoConnection:
      return "no-connection";
    case TlsOutcome::NoReply:
      return "no-reply";
    case TlsOutcome::HandshakeFailed:
      return "handshake-failed";
    case TlsOutcome::NameMismatch:
      return "name-mismatch";
    case TlsOutcome::UnknownIssuer:
      return "unknown-issuer";
    case TlsOutcome::Expired:
      return "expired";
    case TlsOutcome::NotYetValid:
      return "not-yet-valid";
    case TlsOutcome::OtherFault:
      break;
  }
  return "other-fault";
}

HttpsAnswer ProbeHttps(RunContext& context, const std::string& host, uint16_t port,
                       const std::string& path) {
  const Settings& settings = context.platform().settings;
  HttpsAnswer answer;
  IpAddress address;
  if (!ParseIpAddress(host, &address)) {
    const ProbeAddress found =
        FindProbeAddress(context.platform().resolver, context.platform().connector, host);
    if (!found.address) return answer;
    address = *found.address;
  }
  answer.address = FormatIpAddress(address);
  TlsRequest request;
  request.host = host;
  request.address = address;
  request.port = port;
  request.path = path;
  request.connectLimitMs = settings.connectTimeoutMs;
  request.totalLimitMs = settings.probeTimeoutMs;
  answer.reply = context.platform().tls.Get(request);
  return answer;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": the fixed form every server of today sends.
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text.substr(5, 2), &day) || !Digits(text.substr(12, 4), &year) ||
      !Digits(text.substr(17, 2), &hour) || !Digits(text.substr(20, 2), &minute) ||
      !Digits(text.substr(23, 2), &second)) {
    return std::nullopt;
  }
  unsigned month = 0;
  while (month < kMonths.size() && kMonths[month] != text.substr(8, 3)) ++month;
  if (month == kMonths.size() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month + 1),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  return int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<int64_t> ReplyDate(std::string_view head) {
  size_t start = head.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    size_t end = head.find('\n', start);
    std::string_view line =
        head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the head's end
    if (line.size() > 5 && SameLetters(line.substr(0, 5), "date:")) {
      std::string_view value = line.substr(5);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      return ParseHttpDate(value);
    }
    start = end;
  }
  return std::nullopt;
}

std::string SpanText(int64_t seconds) {
  if (seconds < 0) seconds = -seconds;
  struct Unit {
    int64_t seconds;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {365 * 86400, "year"}, {86400, "day"}, {3600, "hour"}, {60, "minute"}};
  for (const Unit& unit : kUnits) {
    if (seconds >= unit.seconds || unit.seconds == 60) {
      const int64_t count = seconds / unit.seconds;
      return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
    }
  }
  return {};
}

std::string UtcText(int64_t seconds) {
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t rest = seconds - days * 86400;
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(static_cast<int>(days)))};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60));
  return text;
}

}  // namespace pelliton
