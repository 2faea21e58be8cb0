#include "session.h"

#include <array>
#include <memory>
#include <optional>

#include "discard_body.h"
#include "download_stream.h"
#include "drain_list.h"
#include "endpoints.h"
#include "protocol/speed_protocol.h"
#include "request_reader.h"
#include "request_target.h"
#include "sender_samples.h"

namespace pelliton::speedd {
namespace {

using Clock = std::chrono::steady_clock;

// Room in the read buffer beyond the header limit, for a body piece or a pipelined request.
// The reader never leaves more than the header limit untaken, so a read always has room.
constexpr std::size_t kBufferSlack = 4096;
// A closing connection reads and drops what the client still sends, so the kernel does not
// answer it with a reset that could destroy our last reply in flight; but not for ever.
constexpr std::size_t kLingerBytes = 256 * 1024;
// Most bytes one read asks for.
constexpr std::size_t kReadSize = 64 * 1024;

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

// The client's address without its port: its sample requests come on other connections.
std::string ClientAddress(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string("-") : endpoint.address().to_string();
}

// The request number of a test-site request, when it has one.
std::optional<std::string> SiteNumber(const Request& req) {
  const auto rawTarget = req.target();
  const auto target = SplitTarget(std::string_view(rawTarget.data(), rawTarget.size()));
  if (!target) return std::nullopt;
  return QueryValue(target->query, speed_protocol::kSiteNumberKey, 32);
}

// Method and target of a request not read completely, for the log: known once its head was
// read (a body over the limit, a slow body), "-" before.
std::pair<std::string, std::string> RequestLine(const Request& partial) {
  const auto method = partial.method_string();
  const auto target = partial.target();
  return {method.empty() ? "-" : std::string(method.data(), method.size()),
          target.empty() ? "-" : std::string(target.data(), target.size())};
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

// The end of an upload's body as a total time: a timer cancels the read that waits past it,
// so a client that sends a byte now and then, or nothing, cannot stretch it.
class UploadDeadline {
 public:
  UploadDeadline(beast::tcp_stream& stream, Clock::time_point ends)
      : state_(std::make_shared<State>(stream, ends)) {
    state_->timer.expires_at(ends);
    state_->timer.async_wait([state = state_](boost::system::error_code ec) {
      if (ec || state->done) return;
      state->passed = true;
      state->stream.cancel();
    });
  }
  // The read loop is going: a timer that has fired since, or fires, touches nothing.
  ~UploadDeadline() {
    state_->done = true;
    state_->timer.cancel();
  }
  UploadDeadline(const UploadDeadline&) = delete;
  UploadDeadline& operator=(const UploadDeadline&) = delete;

  bool Passed() const { return state_->passed || Clock::now() >= state_->ends; }

 private:
  struct State {
    State(beast::tcp_stream& s, Clock::time_point e)
        : stream(s), timer(s.get_executor()), ends(e) {}
    beast::tcp_stream& stream;  // valid while !done
    asio::steady_timer timer;
    const Clock::time_point ends;
    bool done = false;
    bool passed = false;  // the timer cancelled a read
  };
  std::shared_ptr<State> state_;
};

class Session : public DrainList::Member {
 public:
  Session(tcp::socket socket, ServiceContext& context)
      : remote_(RemoteText(socket)),
        stream_(std::move(socket)),
        context_(context),
        buffer_(context.options.headerLimit + kBufferSlack) {
    context_.drain.Add(this, stream_.get_executor());
  }
  ~Session() override { context_.drain.Remove(this); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A draining service closes connections that wait for another request; the read is
  // cancelled and the session ends.
  void CloseIfIdle() override {
    if (idle_) stream_.cancel();
  }

  asio::awaitable<void> Run() {
    const auto requestTimeout = Seconds(context_.options.requestTimeoutSeconds);
    RequestReader reader(context_.options.headerLimit, context_.options.bodyLimit,
                         context_.options.uploadLimit);
    for (;;) {
      // One limit for the whole request: head and body.
      stream_.expires_after(requestTimeout);
      const beast::error_code ec = co_await ReadRequest(reader);
      const Clock::time_point started = Clock::now();
      if (reader.state() == RequestReader::State::kRefused) {
        const auto [method, target] = RequestLine(reader.Get());
        co_await SendClosingError(reader.Refusal(), started, method, target);
        co_return;
      }
      if (ec) {
        // A request that never completed: logged, not answered (the socket is closed already).
        if (ec == beast::error::timeout && reader.GotSome()) {
          const auto [method, target] = RequestLine(reader.Get());
          Log(method, target, 11, 408, 0, Clock::duration::zero());
          context_.metrics.CountCut(CutBy::kRequestTimeout);
        }
        co_return;
      }
      Request& req = reader.Get();
      Reply reply = Answer(req, context_, ClientAddress(stream_.socket()));
      // The rest of a body cut short would be read as the next request.
      if (reader.Cut()) reply.response.keep_alive(false);
      // A draining service answers what it was asked, then closes.
      if (context_.drain.Draining()) reply.response.keep_alive(false);
      const bool keepAlive = co_await Send(req, reply, started);
      ++served_;
      if (!keepAlive) {
        co_await LingeringClose(stream_);
        co_return;
      }
      reader.Next();
    }
  }

  // Answers at once and closes, without reading a request.
  asio::awaitable<void> Refuse(http::status status) {
    co_await SendClosingError(status, Clock::now());
  }

 private:
  // Hands the reader what arrives until it has a request or refuses one; an error when the
  // connection ends or times out first.
  // An upload's body has a time of its own, from the end of its head: each read may wait as
  // long as a stalled request may, and once the time is up the body ends where it is and is
  // answered.
  asio::awaitable<beast::error_code> ReadRequest(RequestReader& reader) {
    std::optional<UploadDeadline> uploadEnds;
    for (;;) {
      const auto data = buffer_.data();
      buffer_.consume(
          reader.Put(std::string_view(static_cast<const char*>(data.data()), data.size())));
      if (reader.InUploadBody()) {
        if (!uploadEnds)
          uploadEnds.emplace(stream_, Clock::now() + Seconds(context_.options.uploadTimeSeconds));
        if (uploadEnds->Passed()) reader.CutUpload();
        stream_.expires_after(Seconds(context_.options.requestTimeoutSeconds));
      }
      if (reader.state() != RequestReader::State::kNeedMore) co_return beast::error_code{};
      const std::size_t room = std::min(buffer_.max_size() - buffer_.size(), kReadSize);
      // Waiting for a further request on a kept-alive connection is all a stop does not wait
      // for; the first request of a connection taken before the stop is still answered.
      idle_ = served_ > 0 && !reader.GotSome() && buffer_.size() == 0;
      if (idle_ && context_.drain.Draining()) co_return asio::error::operation_aborted;
      const auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(room), kNoThrow);
      idle_ = false;
      if (ec == asio::error::operation_aborted && reader.InUploadBody() && uploadEnds->Passed()) {
        reader.CutUpload();
        co_return beast::error_code{};
      }
      if (ec) co_return ec;
      context_.metrics.CountReceived(n);
      buffer_.commit(n);
    }
  }

  asio::awaitable<void> SendClosingError(http::status status, Clock::time_point started,
                                         std::string method = "-", std::string target = "-") {
    Response res = MakeClosingError(11, status);
    stream_.expires_after(Seconds(context_.options.requestTimeoutSeconds));
    const auto [ec, n] = co_await http::async_write(stream_, res, kNoThrow);
    context_.metrics.CountSent(n);
    if (status == http::status::request_header_fields_too_large)
      context_.metrics.CountCut(CutBy::kHeaderLimit);
    else if (status == http::status::payload_too_large)
      context_.metrics.CountCut(CutBy::kBodyLimit);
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
    context_.metrics.CountSent(n);
    if (ec) {
      LogRequest(req, reply.response.result_int(), 0, started);
      co_return false;
    }
    if (!reply.streamDownload) {
      LogRequest(req, reply.response.result_int(), bodySize, started);
      co_return keepAlive;
    }
    stream_.expires_never();
    // Either length has a total time: a sized download that is read too slowly is cut off
    // (and the connection closed, its body short of its length).
    const bool sized = options.sizeBytes > 0;
    StreamPlan plan;
    plan.deadline = started + Seconds(sized ? options.sizeTimeoutSeconds : options.durationSeconds);
    plan.length = sized ? options.sizeBytes : UINT64_MAX;
    // A sized download is cut at its deadline only, never early: it would end short.
    if (!sized) plan.maxEarly = Seconds(kMaxEarlyEndShare * options.durationSeconds);
    plan.stallLimit = Seconds(options.requestTimeoutSeconds);
    plan.notsentLowat = options.notsentLowat;
    plan.metrics = &context_.metrics;
    if (const auto number = SiteNumber(req)) {
      plan.samples = &context_.senderSamples;
      plan.samplesKey = SenderSampleKey(ClientAddress(stream_.socket()), *number);
    }
    const StreamResult streamed = co_await StreamPayload(stream_.socket(), context_.payload, plan);
    LogRequest(req, reply.response.result_int(), streamed.bytes, started);
    const bool whole = sized ? streamed.bytes >= options.sizeBytes : streamed.complete;
    if (streamed.stalled)
      context_.metrics.CountCut(CutBy::kStall);
    else if (sized && streamed.complete && !whole)
      context_.metrics.CountCut(CutBy::kSizeTimeout);
    co_return whole&& keepAlive;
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
    context_.metrics.CountRequest(target, status);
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
  std::uint64_t served_ = 0;   // requests answered on this connection
  bool idle_ = false;          // waiting for a further request, nothing of it received
};

}  // namespace

asio::awaitable<void> RunSession(tcp::socket socket, ServiceContext& context,
                                 ConnectionLimit::Slot slot, ClientLimit::Slot clientSlot) {
  Session session(std::move(socket), context);
  co_await session.Run();
  clientSlot.Release();
  slot.Release();
}

asio::awaitable<void> RefuseSession(tcp::socket socket, ServiceContext& context,
                                    ConnectionLimit::Slot slot, http::status status) {
  Session session(std::move(socket), context);
  co_await session.Refuse(status);
  slot.Release();
}

}  // namespace pelliton::speedd
