// The HTTP GET probe's receive side: one record per probe, and the steps run once per chunk.
// Troubleshooter::ProbeHttpGet drives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelliton {

class Connection;
class ProbeLog;
class RunContext;
struct ConnectOptions;

inline constexpr size_t HTTP_RESULT_SIZE = 80;      // the caller's result buffer
inline constexpr size_t HTTP_RESULT_TEXT_MAX = 70;  // reply characters kept in it
inline constexpr size_t RECEIVE_CHUNK_SIZE = 1024;  // bytes one receive asks for
// The most of a reply kept for a look at its status line and headers.
inline constexpr size_t REPLY_HEAD_CAP = 8192;

// The most of a reply the web probe reads: its end, where the reply is no longer.
inline constexpr size_t kReplyReadCap = 64 * 1024;

// How a reply came: read to its end (ReplyEnd), or where it stalled.
struct ReplyWatch {
  bool connected = false;  // the connection was made and the request sent
  size_t bytes = 0;        // reply bytes read
  bool complete = false;   // all in by its own framing (a reply that ends at the close never is)
  // It stopped short: after its first bytes no more came for the stall limit while its framing
  // said more was due, or no byte came at all.
  bool stalled = false;
  int stallLimitMs = 0;       // max(1 s, 3 x the connect's time)
  int64_t connectMicros = 0;  // the connect's time, the name's lookup included
};

// What a probe may carry beyond the plain request.
struct HttpGetExtras {
  // Sent as the Proxy-Authorization header ("Basic ..."); verbose mode shows it masked.
  const char* proxyAuthorization = nullptr;
  // Receives the reply's first REPLY_HEAD_CAP bytes as they came.
  std::string* replyHead = nullptr;
  // Receives the connect's error when the connection could not be made (ECONNREFUSED, ...),
  // else 0.
  int* connectError = nullptr;
  // Receives how the reply came.
  ReplyWatch* watch = nullptr;
};

// The state of one receive phase, on the probe's stack.
struct ReceiveContext {
  Connection* connection = nullptr;  // the connection being read
  int32_t done = 0;                  // 1 once the phase has ended
  RunContext* run = nullptr;         // reports the verbose lines
  char* receiveBuffer = nullptr;     // RECEIVE_CHUNK_SIZE bytes, refilled from its start
  char* result = nullptr;            // the caller's result buffer
  int32_t firstChunk = 1;            // while 1, the next chunk is copied to result
  std::string* replyHead = nullptr;  // when set, collects the reply's start
  ProbeLog* log = nullptr;           // when set, takes the lines instead of run
};

// One completed receive: error non-zero (an errno) or 0 bytes ends the phase; otherwise the
// chunk in receiveBuffer is reported (verbose) and, if it is the first, copied to result.
void RecvComplete(uint32_t error, uint32_t bytesTransferred, ReceiveContext* context);

// The request bytes: the absolute URL on the request line, the Host line without a blank, then
// the Proxy-Authorization line when a value is given. urlHost null means connectHost.
std::string BuildHttpGetRequest(const char* connectHost, const char* path, const char* urlHost,
                                const char* proxyAuthorization = nullptr);

// How one probe ended: whether a reply came, and whether a time limit ended one of its waits
// (the connect, the send or the receive phase), so that the same probe with longer limits may
// have seen more.
struct HttpProbeOutcome {
  bool answered = false;
  bool limitEnded = false;
};

// Troubleshooter::ProbeHttpGet with the connection's limits given and its lines going to log
// (result and extras as there).
HttpProbeOutcome ProbeHttpGet(RunContext& context, const char* connectHost, uint16_t port,
                              const char* path, const char* urlHost, char* result,
                              const HttpGetExtras* extras, const ConnectOptions& options,
                              ProbeLog& log);

// The caller's status test: the reply's status line holds "200" at offset 9. A text shorter
// than twelve characters has no status there.
bool HttpStatusIs200(const char* result);

}  // namespace pelliton
