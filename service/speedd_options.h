// pelliton-speedd's configuration: command-line options over PELLITON_SPEEDD_* environment
// variables over built-in defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/speed_protocol.h"

namespace pelliton::speedd {

struct SpeeddOptions {
  std::string listen = "127.0.0.1:8080";  // --listen ADDR:PORT; port 0 picks a free port
  std::string publicHost;                 // --public-host HOST[:PORT]; empty: the listen address
  std::vector<std::string> sites;         // --site HOST[:PORT], repeated; empty: this instance
  double durationSeconds = 4.0;           // --duration: length of a download stream
  std::uint64_t sizeBytes = 0;         // --size: fixed download length instead; 0 uses the duration
  double sizeTimeoutSeconds = 60.0;    // --size-timeout: a --size download ends after this at most
  std::size_t maxConnections = 10000;  // --max-connections: open connections at most
  std::size_t maxClientConnections = 0;  // --max-connections-per-client: per address; 0: no limit
  std::size_t headerLimit = 32 * 1024;   // --header-limit: request line and headers, bytes
  std::size_t bodyLimit = 64 * 1024;     // --body-limit: request body, read and dropped
  double requestTimeoutSeconds = 10.0;   // --request-timeout: whole request head, idle keep-alive,
                                         // and any stalled write
  unsigned threads = 0;                  // --threads; 0: one per core
  std::int64_t notsentLowat = -1;        // --notsent-lowat: -1 adapts to the rate, 0 off, or bytes
  bool accessLog = true;                 // --no-access-log turns the stdout lines off
  std::string adminListen;  // --admin-listen ADDR:PORT: health and metrics; empty: none
  // An upload's streamed body is taken for this long and up to this many bytes at most, then
  // answered with what came (the protocol's bounds; no option sets them but the tests).
  double uploadTimeSeconds = speed_protocol::kUploadBodyMs / 1000.0;
  std::uint64_t uploadLimit = speed_protocol::kUploadBodyCap;
};

struct ParsedCommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;  // what main should do
  SpeeddOptions options;         // valid when action is kRun
  std::string error;             // the reason when action is kError
};

// Parses argv[1..] after applying env (name -> value; only PELLITON_SPEEDD_* are read).
// PELLITON_SPEEDD_SITE holds a list separated by commas or blanks.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env);

// The --help text.
const char* UsageText();

}  // namespace pelliton::speedd
