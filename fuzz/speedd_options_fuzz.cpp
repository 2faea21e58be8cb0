// pelliton-speedd's command line over its environment. Input: one entry a line; a line that
// starts with a capital letter and holds "=" is an environment variable, any other an
// argument. Options accepted are within their ranges and written back as a command line they
// read the same.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_port.h"
#include "speedd_options.h"

namespace {

using namespace pelliton::speedd;
using Action = ParsedCommandLine::Action;

bool Same(const SpeeddOptions& a, const SpeeddOptions& b) {
  return a.listen == b.listen && a.publicHost == b.publicHost && a.sites == b.sites &&
         a.durationSeconds == b.durationSeconds && a.sizeBytes == b.sizeBytes &&
         a.sizeTimeoutSeconds == b.sizeTimeoutSeconds && a.maxConnections == b.maxConnections &&
         a.maxClientConnections == b.maxClientConnections && a.headerLimit == b.headerLimit &&
         a.bodyLimit == b.bodyLimit && a.requestTimeoutSeconds == b.requestTimeoutSeconds &&
         a.threads == b.threads && a.notsentLowat == b.notsentLowat && a.accessLog == b.accessLog;
}

bool Same(const ParsedCommandLine& a, const ParsedCommandLine& b) {
  if (a.action != b.action) return false;
  if (a.action == Action::kError) return a.error == b.error;
  return a.action != Action::kRun || Same(a.options, b.options);
}

void CheckRanges(const SpeeddOptions& o) {
  FUZZ_CHECK(ParseListenAddress(o.listen).has_value());
  FUZZ_CHECK(o.publicHost.empty() || IsValidHostText(o.publicHost));
  for (const auto& site : o.sites) FUZZ_CHECK(IsValidHostText(site));
  FUZZ_CHECK(o.durationSeconds >= 0.01 && o.durationSeconds <= 3600.0);
  FUZZ_CHECK(o.sizeBytes <= (std::uint64_t{1} << 40));
  FUZZ_CHECK(o.sizeTimeoutSeconds >= 0.05 && o.sizeTimeoutSeconds <= 3600.0);
  FUZZ_CHECK(o.maxConnections >= 1 && o.maxConnections <= 1000000);
  FUZZ_CHECK(o.maxClientConnections <= 1000000);
  FUZZ_CHECK(o.headerLimit >= 17 * 1024 && o.headerLimit <= 1024 * 1024);
  FUZZ_CHECK(o.bodyLimit <= 64 * 1024 * 1024);
  FUZZ_CHECK(o.requestTimeoutSeconds >= 0.05 && o.requestTimeoutSeconds <= 3600.0);
  FUZZ_CHECK(o.threads <= 1024);
  FUZZ_CHECK(o.notsentLowat >= -1 && o.notsentLowat <= (1 << 30));
}

std::string Seconds(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The options as a command line of their own.
std::vector<std::string> Render(const SpeeddOptions& o) {
  std::vector<std::string> args = {"--listen=" + o.listen};
  if (!o.publicHost.empty()) args.push_back("--public-host=" + o.publicHost);
  for (const auto& site : o.sites) args.push_back("--site=" + site);
  args.push_back("--duration=" + Seconds(o.durationSeconds));
  args.push_back("--size=" + std::to_string(o.sizeBytes));
  args.push_back("--size-timeout=" + Seconds(o.sizeTimeoutSeconds));
  args.push_back("--max-connections=" + std::to_string(o.maxConnections));
  args.push_back("--max-connections-per-client=" + std::to_string(o.maxClientConnections));
  args.push_back("--header-limit=" + std::to_string(o.headerLimit));
  args.push_back("--body-limit=" + std::to_string(o.bodyLimit));
  args.push_back("--request-timeout=" + Seconds(o.requestTimeoutSeconds));
  args.push_back("--threads=" + std::to_string(o.threads));
  args.push_back("--notsent-lowat=" + (o.notsentLowat < 0    ? std::string("auto")
                                       : o.notsentLowat == 0 ? std::string("off")
                                                             : std::to_string(o.notsentLowat)));
  if (!o.accessLog) args.push_back("--no-access-log");
  return args;
}

bool HasArg(const std::vector<std::string>& args, const char* a, const char* b = "") {
  for (const auto& arg : args)
    if (arg == a || arg == b) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> ownEnv;  // the PELLITON_SPEEDD_* variables only
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t eq = line.find('=');
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z' && eq != std::string::npos) {
      env[line.substr(0, eq)] = line.substr(eq + 1);
      if (line.rfind("PELLITON_SPEEDD_", 0) == 0) ownEnv[line.substr(0, eq)] = line.substr(eq + 1);
    } else if (end < text.size() || !line.empty()) {
      args.push_back(line);
    }
    begin = end + 1;
  }

  const ParsedCommandLine parsed = ParseCommandLine(args, env);
  // Other variables are not read.
  FUZZ_CHECK(Same(parsed, ParseCommandLine(args, ownEnv)));
  switch (parsed.action) {
    case Action::kHelp:
      FUZZ_CHECK(HasArg(args, "--help", "-h"));
      return 0;
    case Action::kVersion:
      FUZZ_CHECK(HasArg(args, "--version"));
      return 0;
    case Action::kError:
      FUZZ_CHECK(!parsed.error.empty());
      return 0;
    case Action::kRun:
      break;
  }
  FUZZ_CHECK(parsed.error.empty());
  CheckRanges(parsed.options);
  const ParsedCommandLine again = ParseCommandLine(Render(parsed.options), {});
  FUZZ_CHECK(again.action == Action::kRun && Same(again.options, parsed.options));
  // A later option wins over what came before it, and changes nothing else.
  std::vector<std::string> more = args;
  more.push_back("--threads=7");
  const ParsedCommandLine later = ParseCommandLine(more, env);
  SpeeddOptions expected = parsed.options;
  expected.threads = 7;
  FUZZ_CHECK(later.action == Action::kRun && Same(later.options, expected));
  return 0;
}
