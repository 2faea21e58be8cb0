#include "session.h"

#include <array>

#include "discard_body.h"
#include "download_stream.h"
#include "endpoints.h"

namespace pelliton::speedd {
namespace {

using Clock = std::chrono::steady_clock;

// Room in the read buffer beyond the header limit, for a body piece or a pipelined request.
constexpr std::size_t kBufferSlack = 4096;
// A closing connection reads and drops what the client still sends, so the kernel does not
// answer it with a reset that could destroy our last reply in flight; but not for ever.
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);

std::chrono::steady_clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string RemoteText(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return "-";
  const auto address = endpoint.address();
  std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return text + ":" + std::to_string(endpoint.port());
}

// The status for a request that could not be read, or 0 to close without an answer.
int StatusForReadError(const beast::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  if (ec.category() == http::make_error_code(http::error::bad_target).category()) return 400;
  return 0;  // the connection failed or timed out
}

asio::awaitable<void> LingeringClose(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kLingerTime);
  std::array<char, 4096> sink;
  std::size_t drained = 0;
  while (drained < kLingerBytes) {
    const auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kNoThrow);
    if (ec) break;
    drained += n;
  }
  stream.close();
}

class Session {
 public:
  Session(tcp::socket socket, ServiceContext& context)
      : remote_(RemoteText(socket)),
        stream_(std::move(socket)),
        context_(context),
        buffer_(context.options.headerLimit + kBufferSlack) {}

  asio::awaitable<void> Run() {
    const auto requestTimeout = Seconds(context_.options.requestTimeoutSeconds);
    for (;;) {
      http::request_parser<DiscardBody> parser;
      parser.header_limit(static_cast<std::uint32_t>(context_.options.headerLimit));
      parser.body_limit(context_.options.bodyLimit);
      stream_.expires_after(requestTimeout);
      const auto [ec, n] = co_await http::async_read(stream_, buffer_, parser, kNoThrow);
      const Clock::time_point started = Clock::now();
      if (ec) {
        co_await AnswerReadError(ec, parser);
        co_return;
      }
      Request& req = parser.get();
      Reply reply = Answer(req, context_);
      const bool keepAlive = co_await Send(req, reply, started);
      if (!keepAlive) {
        co_await LingeringClose(stream_);
        co_return;
      }
    }
  }

 private:
  asio::awaitable<void> AnswerReadError(const beast::error_code& ec,
                                        const http::request_parser<DiscardBody>& parser) {
    // The request line is known when the limit struck later (a body over the limit).
    const auto& partial = parser.get();
    const std::string method =
        partial.method_string().empty() ? "-" : std::string(partial.method_string());
    const std::string target = partial.target().empty() ? "-" : std::string(partial.target());
    const int status = StatusForReadError(ec);
    if (status != 0) {
      co_await SendClosingError(static_cast<http::status>(status), Clock::now(), method, target);
    } else if (ec == beast::error::timeout && parser.got_some()) {
      // A request that never completed: logged, not answered (the socket is closed already).
      Log(method, target, 11, 408, 0, Clock::duration::zero());
    }
  }

  asio::awaitable<void> SendClosingError(http::status status, Clock::time_point started,
                                         std::string method = "-", std::string target = "-") {
    Response res = MakeClosingError(11, status);
    stream_.expires_after(Seconds(context_.options.requestTimeoutSeconds));
    const auto [ec, n] = co_await http::async_write(stream_, res, kNoThrow);
    Log(method, target, 11, static_cast<int>(status), ec ? 0 : res.body().size(),
        Clock::now() - started);
    if (!ec) co_await LingeringClose(stream_);
  }

  // Writes the reply (and the download stream); true when the connection may serve another
  // request.
  asio::awaitable<bool> Send(const Request& req, Reply& reply, Clock::time_point started) {
    const auto& options = context_.options;
    const bool keepAlive = reply.response.keep_alive();
    const std::uint64_t bodySize = reply.response.body().size();
    stream_.expires_after(Seconds(options.requestTimeoutSeconds));
    const auto [ec, n] = co_await http::async_write(stream_, reply.response, kNoThrow);
    if (ec) {
      LogRequest(req, reply.response.result_int(), 0, started);
      co_return false;
    }
    if (!reply.streamDownload) {
      LogRequest(req, reply.response.result_int(), bodySize, started);
      co_return keepAlive;
    }
    stream_.expires_never();
    StreamPlan plan;
    plan.deadline = options.sizeBytes > 0 ? Clock::time_point::max()
                                          : started + Seconds(options.durationSeconds);
    plan.length = options.sizeBytes > 0 ? options.sizeBytes : UINT64_MAX;
    plan.stallLimit = Seconds(options.requestTimeoutSeconds);
    plan.notsentLowat = options.notsentLowat;
    const StreamResult streamed = co_await StreamPayload(stream_.socket(), context_.payload, plan);
    LogRequest(req, reply.response.result_int(), streamed.bytes, started);
    co_return streamed.complete&& keepAlive;
  }

  void LogRequest(const Request& req, unsigned status, std::uint64_t bytes,
                  Clock::time_point started) {
    const auto method = req.method_string();
    const auto target = req.target();
    Log(std::string_view(method.data(), method.size()),
        std::string_view(target.data(), target.size()), req.version(), static_cast<int>(status),
        bytes, Clock::now() - started);
  }

  void Log(std::string_view method, std::string_view target, unsigned version, int status,
           std::uint64_t bytes, Clock::duration elapsed) {
    if (!context_.options.accessLog) return;
    AccessEntry entry;
    entry.remote = remote_;
    entry.method = method;
    entry.target = target;
    entry.version = version;
    entry.status = status;
    entry.bytes = bytes;
    entry.elapsed = elapsed;
    context_.log.Write(FormatAccessLine(entry, std::chrono::system_clock::now()));
  }

  const std::string remote_;   // client address for the log
  beast::tcp_stream stream_;   // the connection, with Beast's per-operation time limits
  ServiceContext& context_;    // shared service state
  beast::flat_buffer buffer_;  // unparsed input; grows only up to the header limit
};

}  // namespace

asio::awaitable<void> RunSession(tcp::socket socket, ServiceContext& context,
                                 ConnectionLimit::Slot slot) {
  Session session(std::move(socket), context);
  co_await session.Run();
  slot.Release();
}

}  // namespace pelliton::speedd
