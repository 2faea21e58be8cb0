// The download and upload result pages that the speed tests open in the user's browser, with
// the speed in their query.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelliton::speedd {

enum class ResultKind { kDownload, kUpload };

// The kbps value: decimal digits with at most one ".", at least one digit, at most 32
// characters, as the client's "%f" writes it ("0.000000", "12345.678901"). Signs, exponents,
// blanks and anything else are refused.
std::optional<double> ParseKbps(std::string_view text);

// "12345.68 kbit/s" and "12.35 Mbit/s" style figures of a speed.
std::string KbitText(double kbps);
std::string MbitText(double kbps);

// What a client may say beside the speed: the round trips it measured (milliseconds, read as
// kbps is), and that an upload's figure is only the filler-header probe.
struct ResultDetails {
  std::optional<double> idleMs;
  std::optional<double> loadedMs;
  bool roughProbe = false;
  std::optional<std::string> grade;  // the responsiveness grade, one of ResponsivenessGrades
  std::optional<std::string> site;   // the test site's host[:port], as IsValidHostText allows
  std::string date;                  // when the page was served (the test just ended), shown as is
};

// The grades a client may name: how much the round trip grew under load.
bool IsResponsivenessGrade(std::string_view grade);

// "3 January 2027, 09:05 UTC" for a moment.
std::string PageDate(std::chrono::system_clock::time_point when);

// The whole HTML page; only figures computed from kbps and the details enter it. A rough
// probe's page makes no claim about what the upload is good for.
std::string ResultPage(ResultKind kind, double kbps, const ResultDetails& details = {});

}  // namespace pelliton::speedd
