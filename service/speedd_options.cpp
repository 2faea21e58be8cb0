/*
 * Builds the service's options from the environment and the argument list. One table from
 * ValueOptions ties each option that takes a value to its variable and to a function that checks
 * and stores the text, so both sources go through the same limits. ParseCommandLine runs the table
 * over the environment first and then walks the arguments, whose stores overwrite the earlier
 * ones. The first invalid input ends the parse with an error text.
 */
#include "speedd_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "host_port.h"

namespace pelliton::speedd {
namespace {

// The defaults quoted here are plain text, not derived from the SpeeddOptions initializers, so a
// changed default has to be changed in both places.
constexpr const char* kUsage =
    "Usage: pelliton-speedd [OPTIONS]\n"
    "\n"
    "The Pelliton speed-test web service: test-site list, download and upload test\n"
    "transfers, result pages and the expert-help page.\n"
    "\n"
    "Options (each also read from PELLITON_SPEEDD_<OPTION>, e.g. PELLITON_SPEEDD_LISTEN):\n"
    "  --listen ADDR:PORT       address to listen on (default 127.0.0.1:8080; port 0\n"
    "                           picks a free port, printed at start)\n"
    "  --public-host HOST[:PORT]\n"
    "                           host written into the test-site list (default: the\n"
    "                           listen address)\n"
    "  --site HOST[:PORT]       a test-site host the list hands out in turn; repeat for\n"
    "                           several (default: this instance); PELLITON_SPEEDD_SITE\n"
    "                           takes a comma-separated list\n"
    "  --duration SECONDS       length of a download stream (default 4)\n"
    "  --size BYTES             fixed download length instead of a duration\n"
    "  --size-timeout SECONDS   time a --size download may take at most; a slower\n"
    "                           one is cut off (default 60)\n"
    "  --max-connections N      open connections at most (default 10000)\n"
    "  --max-connections-per-client N\n"
    "                           open connections from one client address at most;\n"
    "                           more get 503 at once (default 0: no limit, as behind\n"
    "                           a load balancer every connection comes from it)\n"
    "  --header-limit BYTES     request head limit, larger gets 431 (default 32768)\n"
    "  --body-limit BYTES       request body limit, larger gets 413 (default 65536)\n"
    "  --request-timeout SECONDS\n"
    "                           time for a whole request head, an idle keep-alive\n"
    "                           connection and a stalled write (default 10)\n"
    "  --threads N              worker threads (default: one per core)\n"
    "  --notsent-lowat auto|off|BYTES\n"
    "                           unsent backlog kept in the kernel during downloads\n"
    "                           (default auto: about 20 ms of the stream's rate)\n"
    "  --no-access-log          no access log lines on stdout\n"
    "  --admin-listen ADDR:PORT health (/healthz) and Prometheus metrics (/metrics)\n"
    "                           on a second address, open while the service drains\n"
    "                           after SIGTERM (default: none)\n"
    "  --help                   show this text\n"
    "  --version                show the version\n";

// Accepts a number only if it fills the whole text and lies within min and max, both included; out
// keeps its old value on failure. For example, "10k" stops at the k and is refused, and so is a
// number too large for T.
template <typename T>
bool ParseUnsigned(std::string_view text, T min, T max, T& out) {
  if (text.empty()) return false;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// Only digits and dots get through to strtod, which keeps out signs, exponents, hex, "inf" and
// "nan" that it would otherwise accept. Texts such as "1.2.3" or "." pass the character test but
// are refused by the end check, as strtod stops before the end.
bool ParseSeconds(std::string_view text, double min, double max, double& out) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  // strtod needs a terminating zero, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
  if (value < min || value > max) return false;
  out = value;
  return true;
}

// Runs of separators yield no empty items: "a,, b" gives "a" and "b", and a text of separators
// alone gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  std::string current;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
      if (!current.empty()) items.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) items.push_back(current);
  return items;
}

// One value option: its name without "--", and how it stores a text (false: invalid).
struct ValueOption {
  const char* name;
  const char* variable;
  // Returns false without touching the options when the text is invalid. Only "site" looks at
  // fromEnv.
  std::function<bool(SpeeddOptions&, std::string_view, bool fromEnv)> apply;
};

// A new entry is at once reachable as --name, as --name=value and through its variable; the usage
// text needs its own line. Names must be unique, since the lookup in ParseCommandLine keeps the
// last match.
std::vector<ValueOption> ValueOptions() {
  return {
      {"listen", "PELLITON_SPEEDD_LISTEN",
       [](SpeeddOptions& o, std::string_view v, bool) {
         // The parse serves as a check only; the text is stored as given.
         if (!ParseListenAddress(v)) return false;
         o.listen = v;
         return true;
       }},
      {"public-host", "PELLITON_SPEEDD_PUBLIC_HOST",
       [](SpeeddOptions& o, std::string_view v, bool) {
         if (!IsValidHostText(v)) return false;
         o.publicHost = v;
         return true;
       }},
      {"site", "PELLITON_SPEEDD_SITE",
       [](SpeeddOptions& o, std::string_view v, bool fromEnv) {
         // A variable carries the whole list in one text, while the command line gives one host
         // per --site, so there "a,b" is checked as a single host and not split.
         std::vector<std::string> items =
             fromEnv ? SplitList(v) : std::vector<std::string>{std::string(v)};
         // All items are checked before the first is stored, so one bad host leaves the list as it
         // was.
         for (const auto& item : items)
           if (!IsValidHostText(item)) return false;
         // Appends rather than assigns, which is what lets a repeated --site add up.
         o.sites.insert(o.sites.end(), items.begin(), items.end());
         return true;
       }},
      {"duration", "PELLITON_SPEEDD_DURATION",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseSeconds(v, 0.01, 3600.0, o.durationSeconds);
       }},
      {"size", "PELLITON_SPEEDD_SIZE",
       [](SpeeddOptions& o, std::string_view v, bool) {
         // The upper bound is 2^40 bytes, 1 TiB; 0 is allowed and selects the timed download.
         return ParseUnsigned<std::uint64_t>(v, 0, std::uint64_t{1} << 40, o.sizeBytes);
       }},
      {"size-timeout", "PELLITON_SPEEDD_SIZE_TIMEOUT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseSeconds(v, 0.05, 3600.0, o.sizeTimeoutSeconds);
       }},
      {"max-connections", "PELLITON_SPEEDD_MAX_CONNECTIONS",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseUnsigned<std::size_t>(v, 1, 1000000, o.maxConnections);
       }},
      {"max-connections-per-client", "PELLITON_SPEEDD_MAX_CONNECTIONS_PER_CLIENT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseUnsigned<std::size_t>(v, 0, 1000000, o.maxClientConnections);
       }},
      // Below about 17 KiB the upload test's 16000-byte header line would be refused.
      {"header-limit", "PELLITON_SPEEDD_HEADER_LIMIT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseUnsigned<std::size_t>(v, 17 * 1024, 1024 * 1024, o.headerLimit);
       }},
      {"body-limit", "PELLITON_SPEEDD_BODY_LIMIT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseUnsigned<std::size_t>(v, 0, 64 * 1024 * 1024, o.bodyLimit);
       }},
      {"request-timeout", "PELLITON_SPEEDD_REQUEST_TIMEOUT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseSeconds(v, 0.05, 3600.0, o.requestTimeoutSeconds);
       }},
      {"threads", "PELLITON_SPEEDD_THREADS",
       [](SpeeddOptions& o, std::string_view v, bool) {
         return ParseUnsigned<unsigned>(v, 0, 1024, o.threads);
       }},
      {"admin-listen", "PELLITON_SPEEDD_ADMIN_LISTEN",
       [](SpeeddOptions& o, std::string_view v, bool) {
         if (!ParseListenAddress(v)) return false;
         o.adminListen = v;
         return true;
       }},
      {"notsent-lowat", "PELLITON_SPEEDD_NOTSENT_LOWAT",
       [](SpeeddOptions& o, std::string_view v, bool) {
         // The two words map to the field's special values, -1 and 0. A typed "-1" is refused by
         // the range below, so "auto" is the only text that selects the adaptive mode, while "0"
         // means the same as "off".
         if (v == "auto") {
           o.notsentLowat = -1;
           return true;
         }
         if (v == "off") {
           o.notsentLowat = 0;
           return true;
         }
         return ParseUnsigned<std::int64_t>(v, 0, 1 << 30, o.notsentLowat);
       }},
  };
}

// The match is exact and case-sensitive; any other text counts as not set.
bool IsTrueText(std::string_view v) {
  return v == "1" || v == "yes" || v == "true";
}

}  // namespace

const char* UsageText() {
  return kUsage;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env) {
  ParsedCommandLine result;
  SpeeddOptions& options = result.options;
  const auto table = ValueOptions();
  // Marks the result as an error and returns a copy of it. The options in that copy may be partly
  // filled and are not meant to be used.
  auto fail = [&result](std::string why) {
    result.action = ParsedCommandLine::Action::kError;
    result.error = std::move(why);
    return result;
  };

  for (const auto& option : table) {
    const auto it = env.find(option.variable);
    // A variable set to an empty text counts as unset and leaves the default in place.
    if (it == env.end() || it->second.empty()) continue;
    if (!option.apply(options, it->second, true))
      return fail(std::string("invalid value in ") + option.variable);
  }
  // This switch has no table entry because it takes no value on the command line. It can only turn
  // the log off, here or by --no-access-log.
  if (const auto it = env.find("PELLITON_SPEEDD_NO_ACCESS_LOG");
      it != env.end() && IsTrueText(it->second))
    options.accessLog = false;

  bool sitesFromCommandLine = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help and version return at once, so arguments to their right are not checked, whereas an
    // error to their left has already ended the parse.
    if (arg == "--help" || arg == "-h") {
      result.action = ParsedCommandLine::Action::kHelp;
      return result;
    }
    if (arg == "--version") {
      result.action = ParsedCommandLine::Action::kVersion;
      return result;
    }
    if (arg == "--no-access-log") {
      options.accessLog = false;
      continue;
    }
    if (arg.substr(0, 2) != "--") return fail("unexpected argument: " + std::string(arg));
    std::string_view name = arg.substr(2);
    std::string_view value;
    bool haveValue = false;
    // Splits at the first '=' only, so a value may contain more of them. "--size=" counts as
    // having a value, an empty one, and does not take the next argument instead.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      haveValue = true;
    }
    const ValueOption* option = nullptr;
    for (const auto& candidate : table)
      if (name == candidate.name) option = &candidate;
    if (!option) return fail("unknown option: --" + std::string(name));
    if (!haveValue) {
      if (i + 1 >= args.size()) return fail("--" + std::string(name) + " needs a value");
      // Steps past the argument used as the value, whatever it looks like: in "--size --help" the
      // text "--help" is the size, and is refused as invalid.
      value = args[++i];
    }
    // Sites given on the command line replace the environment's list.
    if (name == "site" && !sitesFromCommandLine) {
      // Cleared at the first --site only, or each one would drop those before it: with a,b in the
      // environment, "--site c --site d" leaves c,d.
      options.sites.clear();
      sitesFromCommandLine = true;
    }
    if (!option->apply(options, value, false))
      return fail("invalid value for --" + std::string(name) + ": " + std::string(value));
  }
  return result;
}

}  // namespace pelliton::speedd
