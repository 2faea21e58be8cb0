// ProbeHttpGet: one HTTP/1.0 GET of our own making over a plain TCP connection. The receive
// phase waits for each chunk on the probing thread and runs RecvComplete once per chunk, so
// the context needs no lock.
#include "diagnose/http_get_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/outside_text.h"
#include "diagnose/format_text.h"
#include "diagnose/probe_connection.h"
#include "diagnose/reply_end.h"
#include "diagnose/troubleshooter.h"
#include "platform/clock.h"
#include "platform/connector.h"

namespace pelliton {

namespace {

// The chunk as text: at most HTTP_RESULT_TEXT_MAX bytes, up to the first NUL.
std::string ChunkText(const char* chunk, size_t length) {
  size_t n = length < HTTP_RESULT_TEXT_MAX ? length : HTTP_RESULT_TEXT_MAX;
  const void* nul = std::memchr(chunk, '\0', n);
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - chunk);
  return std::string(chunk, n);
}

// A line break inside a host or path would add lines of its own to the request.
bool FitsOnOneLine(const char* text) {
  return text == nullptr || std::strpbrk(text, "\r\n") == nullptr;
}

enum class PhaseEnd { Ended, NoReply };

// The receive phase's verbose and error lines: to the probe's log when it keeps them.
void ReportLine(ReceiveContext* context, const std::string& text) {
  if (context->log != nullptr) {
    context->log->Line(text);
  } else {
    context->run->Report(text);
  }
}

void Failure(ReceiveContext& context, const char* call, int error) {
  if (context.log != nullptr) {
    context.log->Failure(call, error);
  } else {
    WriteProbeFailure(*context.run, call, error);
  }
}

// The longest quiet that is no stall yet: max(1 s, 3 x the round trip).
int StallLimitMs(int64_t roundTripMicros) {
  return static_cast<int>(std::max<int64_t>(1000, 3 * roundTripMicros / 1000));
}

// Drives the receive phase until RecvComplete ends it, the reply is all in by its framing, a
// receive cannot be made, or a limit ends the wait. A peer that said nothing at all is not
// answering; one that answered and then holds the connection open has given its reply, and so
// has one that keeps sending until the read cap or the total limit cuts it off. Once a reply's
// head says more is due, a quiet of stallMs ends the wait: the reply stalled there.
// *limitEnded: a limit ended a wait.
PhaseEnd ReceiveReply(ReceiveContext& context, int idleLimitMs, int stallMs, ReplyEnd& end,
                      bool* stalled, bool* limitEnded) {
  bool anyChunk = false;
  bool firstReceive = true;
  while (context.done == 0) {
    const int limitMs = end.MoreDue() ? std::min(idleLimitMs, stallMs) : idleLimitMs;
    const ReceiveResult received =
        context.connection->Receive(context.receiveBuffer, RECEIVE_CHUNK_SIZE, limitMs);
    switch (received.status) {
      case ReceiveStatus::Data:
        anyChunk = true;
        end.Feed(context.receiveBuffer, received.bytes);
        RecvComplete(0, static_cast<uint32_t>(received.bytes), &context);
        if (end.Complete()) return PhaseEnd::Ended;
        break;
      case ReceiveStatus::PeerClosed:
        RecvComplete(0, 0, &context);
        break;
      case ReceiveStatus::IdleTimeout:
      case ReceiveStatus::Deadline:
        *limitEnded = true;
        *stalled = !anyChunk || end.MoreDue();
        if (!anyChunk) {
          Failure(context, "WSARecv()", received.error);
          return PhaseEnd::NoReply;
        }
        return PhaseEnd::Ended;
      case ReceiveStatus::CapReached:
        return PhaseEnd::Ended;  // the start of the reply is in; the rest is not wanted
      case ReceiveStatus::WaitFailed:
        Failure(context, firstReceive ? "WSARecv()" : "RePost with WSARecv()", received.error);
        if (firstReceive) return PhaseEnd::NoReply;
        context.done = 1;
        break;
      case ReceiveStatus::Failed:
        if (firstReceive) {
          Failure(context, "WSARecv()", received.error);
          return PhaseEnd::NoReply;
        }
        RecvComplete(static_cast<uint32_t>(received.error), 0, &context);
        break;
    }
    firstReceive = false;
  }
  return PhaseEnd::Ended;
}

}  // namespace

void RecvComplete(uint32_t error, uint32_t bytesTransferred, ReceiveContext* context) {
  if (error != 0) {
    const std::string line = FormatText("\nRecvComplete() error: %ld", static_cast<long>(error));
    if (context->log != nullptr) {
      context->log->ErrorLine(line);
    } else {
      context->run->ConsoleLine(stderr, "%s", line.c_str());
    }
    context->done = 1;
    return;
  }
  if (bytesTransferred == 0) {
    context->done = 1;
    return;
  }
  if (context->replyHead != nullptr && context->replyHead->size() < REPLY_HEAD_CAP) {
    context->replyHead->append(
        context->receiveBuffer,
        std::min<size_t>(bytesTransferred, REPLY_HEAD_CAP - context->replyHead->size()));
  }
  std::string text = ChunkText(context->receiveBuffer, bytesTransferred);
  if (context->run->Verbose()) {
    ReportLine(context, FormatText("\nRecvComplete(): %ld bytes received\r\n",
                                   static_cast<long>(bytesTransferred)));
    ReportLine(context, ShownOutsideText(text, OutsideLines::Kept) + "\r\n");
  }
  if (context->firstChunk) {
    std::memcpy(context->result, text.c_str(), text.size() + 1);
    context->firstChunk = 0;
  }
}

std::string BuildHttpGetRequest(const char* connectHost, const char* path, const char* urlHost,
                                const char* proxyAuthorization) {
  const std::string named = urlHost != nullptr ? urlHost : connectHost;
  const std::string url = "http://" + named + "/" + path;
  std::string request = "GET " + url + " HTTP/1.0\r\n" + "Accept-Language: en-us\r\n" +
                        "Proxy-Connection: Keep-Alive\r\n" + "Host:" + named + "\r\n";
  if (proxyAuthorization != nullptr) {
    request += std::string("Proxy-Authorization: ") + proxyAuthorization + "\r\n";
  }
  return request + "\r\n";
}

bool HttpStatusIs200(const char* result) {
  return std::strlen(result) >= 12 && std::memcmp(result + 9, "200", 3) == 0;
}

int32_t Troubleshooter::ProbeHttpGet(const char* connectHost, uint16_t port, const char* path,
                                     const char* urlHost, char* result,
                                     const HttpGetExtras* extras) {
  ProbeLog log(&context_);
  // The web probe reads a reply to its end, and no further than kReplyReadCap.
  ConnectOptions options = ProbeConnectOptions(context_.platform().settings);
  options.readCap = kReplyReadCap;
  return pelliton::ProbeHttpGet(context_, connectHost, port, path, urlHost, result, extras, options,
                                log)
                 .answered
             ? 1
             : 0;
}

HttpProbeOutcome ProbeHttpGet(RunContext& context, const char* connectHost, uint16_t port,
                              const char* path, const char* urlHost, char* result,
                              const HttpGetExtras* extras, const ConnectOptions& options,
                              ProbeLog& log) {
  // A status left from an earlier request must never be read as this one's.
  std::memset(result, 0, HTTP_RESULT_SIZE);
  const Settings& settings = context.platform().settings;
  HttpProbeOutcome outcome;

  int failure = 0;
  Clock& clock = context.platform().clock;
  const int64_t openedAt = clock.MonotonicMicros();
  std::unique_ptr<Connection> connection =
      OpenProbeConnection(context, connectHost, port, options, log, &failure);
  const int64_t connectMicros = std::max<int64_t>(0, clock.MonotonicMicros() - openedAt);
  if (extras != nullptr && extras->connectError != nullptr) *extras->connectError = failure;
  ReplyWatch ignored;
  ReplyWatch& watch = extras != nullptr && extras->watch != nullptr ? *extras->watch : ignored;
  watch = ReplyWatch{};
  watch.connectMicros = connectMicros;
  watch.stallLimitMs = StallLimitMs(connectMicros);
  if (connection == nullptr) {
    outcome.limitEnded = failure == ETIMEDOUT;
    return outcome;
  }

  const char* authorization = extras != nullptr ? extras->proxyAuthorization : nullptr;
  const std::string request = BuildHttpGetRequest(connectHost, path, urlHost, authorization);
  if (context.Verbose()) {
    // The request's own line ends stay; the names in it are shown as outside text, and the
    // credentials never.
    const std::string host = ShownOutsideText(connectHost);
    const std::string named = urlHost != nullptr ? ShownOutsideText(urlHost) : host;
    log.Line(FormatText("Probe: Sending this request to %s:%d...\r\n%s\r\n", host.c_str(),
                        int{port},
                        BuildHttpGetRequest(host.c_str(), path, named.c_str(),
                                            authorization != nullptr ? "Basic ***" : nullptr)
                            .c_str()));
  }
  if (!FitsOnOneLine(urlHost) || !FitsOnOneLine(connectHost) || !FitsOnOneLine(path) ||
      !FitsOnOneLine(authorization)) {
    log.Failure("send()", EINVAL);
    return outcome;
  }
  const SendResult sent =
      connection->Send(request.data(), request.size(), settings.receiveTimeoutMs);
  if (!sent.ok) {
    log.Failure("send()", sent.error);
    outcome.limitEnded = sent.error == ETIMEDOUT;
    return outcome;
  }

  watch.connected = true;
  char receiveBuffer[RECEIVE_CHUNK_SIZE];
  ReceiveContext receive;
  receive.connection = connection.get();
  receive.run = &context;
  receive.receiveBuffer = receiveBuffer;
  receive.result = result;
  receive.log = &log;
  if (extras != nullptr && extras->replyHead != nullptr) {
    extras->replyHead->clear();
    receive.replyHead = extras->replyHead;
  }
  ReplyEnd end;
  outcome.answered = ReceiveReply(receive, settings.receiveTimeoutMs, watch.stallLimitMs, end,
                                  &watch.stalled, &outcome.limitEnded) == PhaseEnd::Ended;
  watch.bytes = end.Bytes();
  watch.complete = end.Complete();
  return outcome;
}

}  // namespace pelliton
