/*
 * Answers health and metrics requests over HTTP on a single-threaded event loop of its own. Start
 * binds the address, queues AcceptLoop on loop_ and then launches the thread that runs it.
 * AcceptLoop spawns a Serve coroutine for each connection it admits, and Serve reads requests in
 * turn and gets their pages from Answer. Accepting and serving share that one thread, so open_
 * needs no lock. Stop halts the loop and joins the thread, and only then may the acceptor be
 * destroyed.
 */
#include "admin_listener.h"

#include "host_port.h"
#include "listen_socket.h"
#include "request_target.h"
#include "responses.h"

namespace pelliton::speedd {
namespace {

constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kMetricsPath = "/metrics";
constexpr std::string_view kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

AdminListener::AdminListener(const Server& server, const AccessLog& accessLog,
                             const AccessLog& errorLog, double requestTimeoutSeconds)
    : server_(server),
      accessLog_(accessLog),
      errorLog_(errorLog),
      requestTimeoutSeconds_(requestTimeoutSeconds) {}

AdminListener::~AdminListener() {
  Stop();
  acceptor_.reset();
}

bool AdminListener::Start(const std::string& listen, std::string& error) {
  const auto address = ParseListenAddress(listen);
  if (!address) {
    error = "invalid admin listen address: " + listen;
    return false;
  }
  const tcp::endpoint endpoint(address->address, address->port);
  acceptor_ = OpenListener(loop_, endpoint, listen, &local_, &error);
  if (!acceptor_) return false;
  asio::co_spawn(loop_, AcceptLoop(), asio::detached);
  thread_ = std::thread([this] {
    // The guard keeps run() from returning when no work is pending, so the thread lives until Stop
    // calls loop_.stop().
    auto guard = asio::make_work_guard(loop_);
    loop_.run();
  });
  running_ = true;
  return true;
}

void AdminListener::Stop() {
  if (!running_) return;
  running_ = false;
  // Makes run() return without finishing open connections. The join below would wait on itself if
  // Stop were called from loop_'s own thread.
  loop_.stop();
  thread_.join();
}

AdminListener::Page AdminListener::Answer(http::verb method, std::string_view target) const {
  const auto split = SplitTarget(target);
  const std::string_view path = split ? split->path : std::string_view();
  // A target that does not split leaves the path empty and ends here too. The path is judged
  // before the method, so POST /x gets 404 but POST /metrics 405.
  if (path != kHealthPath && path != kMetricsPath)
    return {http::status::not_found, std::string(kTextPlain), "Not Found\n"};
  if (method != http::verb::get && method != http::verb::head)
    return {http::status::method_not_allowed, std::string(kTextPlain), "Method Not Allowed\n"};
  if (path == kHealthPath) {
    if (server_.Draining())
      return {http::status::service_unavailable, std::string(kTextPlain), "draining\n"};
    return {http::status::ok, std::string(kTextPlain), "serving\n"};
  }
  Metrics::Gauges gauges;
  gauges.connectionsOpen = server_.OpenConnections();
  gauges.draining = server_.Draining();
  gauges.accessLinesDropped = accessLog_.Dropped();
  gauges.errorLinesDropped = errorLog_.Dropped();
  return {http::status::ok, std::string(kExpositionType), server_.GetMetrics().Exposition(gauges)};
}

asio::awaitable<void> AdminListener::AcceptLoop() {
  asio::steady_timer pause(loop_);
  for (;;) {
    auto [ec, socket] = co_await acceptor_->async_accept(kNoThrow);
    if (ec == asio::error::operation_aborted || !acceptor_->is_open()) co_return;
    if (ec) {
      // Out of descriptors: try again shortly rather than spin.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    // With 64 open, the 65th is accepted and dropped at the end of this pass. Counting before the
    // spawn and uncounting in the completion handler covers a Serve that ends by an exception as
    // well.
    if (open_ >= kAdminConnections) continue;  // closed as socket goes
    ++open_;
    asio::co_spawn(loop_, Serve(std::move(socket)), [this](std::exception_ptr) { --open_; });
  }
}

asio::awaitable<void> AdminListener::Serve(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Kept across requests, because one read may also take in the start of the next request.
  beast::flat_buffer buffer(kAdminHeaderLimit + 1024);
  const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(requestTimeoutSeconds_));
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kAdminHeaderLimit);
    stream.expires_after(timeout);
    const auto [ec, n] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    // A peer that left or stayed silent past the timeout gets no reply; other read errors go on to
    // the 400 below.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
        ec == asio::error::eof)
      co_return;
    http::response<http::string_body> res;
    bool keepAlive = false;
    if (ec) {
      res = {http::status::bad_request, 11};
      AddCommonHeaders(res, kTextPlain, false);
      res.body() = "Bad Request\n";
    } else {
      const auto& req = parser.get();
      const auto target = req.target();
      Page page = Answer(req.method(), std::string_view(target.data(), target.size()));
      res = {page.status, req.version() == 10 ? 10u : 11u};
      AddCommonHeaders(res, page.contentType, false);
      keepAlive = req.keep_alive();
      // Taken before the body is moved, so HEAD announces the length GET would send: 8 for
      // "serving\n".
      const std::size_t length = page.body.size();
      if (req.method() != http::verb::head) res.body() = std::move(page.body);
      res.content_length(length);
    }
    if (ec) res.content_length(res.body().size());
    res.keep_alive(keepAlive);
    stream.expires_after(timeout);
    const auto [writeError, written] = co_await http::async_write(stream, res, kNoThrow);
    if (writeError || !keepAlive) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace pelliton::speedd
