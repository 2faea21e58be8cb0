#include "server.h"

#include <signal.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <string>

#include "host_port.h"
#include "listen_socket.h"
#include "session.h"

namespace pelliton::speedd {
namespace {

// The client's address as the per-client cap counts it: IPv4 as mapped into IPv6, so a
// dual-stack listener counts a client the same whichever way it came.
ClientLimit::Address ClientAddress(const asio::ip::address& address) {
  return address.is_v4()
             ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
             : address.to_v6().to_bytes();
}

}  // namespace

unsigned EventLoopCount(unsigned configured) {
  if (configured > 0) return configured;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

Server::Server(const SpeeddOptions& options, AccessLog& log, AccessLog& notices)
    : context_(options, log), notices_(notices) {
  const unsigned count = EventLoopCount(options.threads);
  for (unsigned i = 0; i < count; ++i) loops_.push_back(std::make_unique<asio::io_context>(1));
}

Server::~Server() {
  Stop();
  // Pending connections hold references into context_: end them before it goes.
  acceptor_.reset();
  loops_.clear();
}

bool Server::Start(std::string& error) {
  const auto listen = ParseListenAddress(context_.options.listen);
  if (!listen) {
    error = "invalid listen address: " + context_.options.listen;
    return false;
  }
  const tcp::endpoint endpoint(listen->address, listen->port);
  acceptor_ = OpenListener(*loops_[0], endpoint, context_.options.listen, &local_, &error);
  if (!acceptor_) return false;

  context_.listenHost = HostText(local_.address(), local_.port());
  if (!context_.options.publicHost.empty())
    context_.publicHost = context_.options.publicHost;
  else if (!local_.address().is_unspecified())
    context_.publicHost = context_.listenHost;

  asio::co_spawn(*loops_[0], AcceptLoop(), asio::detached);
  for (auto& loop : loops_) {
    asio::io_context* raw = loop.get();
    threads_.emplace_back([raw] {
      // A download sent with sendfile cannot ask for no SIGPIPE as a send can: a client that
      // goes away would kill the process. The loops keep it blocked; one that comes stays
      // pending in its thread, unseen, and the write fails with EPIPE as it should.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      auto guard = asio::make_work_guard(*raw);
      raw->run();
    });
  }
  running_ = true;
  return true;
}

void Server::Stop() {
  if (!running_) return;
  running_ = false;
  for (auto& loop : loops_) loop->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void Server::BeginDrain() {
  if (!running_) return;
  context_.drain.Begin();
  asio::post(*loops_[0], [this] {
    boost::system::error_code ignored;
    if (acceptor_) acceptor_->close(ignored);
  });
}

std::chrono::steady_clock::duration Server::DrainLimit() const {
  const auto& o = context_.options;
  const double download = o.sizeBytes > 0 ? o.sizeTimeoutSeconds : o.durationSeconds;
  // The longer of a download and an upload's body (a total time from the end of its head);
  // the request's head may take the request time, the reply's write as long again when it
  // stalls, and the close lingers.
  const double transfer = std::max(download, o.uploadTimeSeconds);
  const double seconds = transfer + 2 * o.requestTimeoutSeconds;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds)) +
         kLingerTime;
}

asio::io_context& Server::NextContext() {
  asio::io_context& loop = *loops_[nextLoop_];
  nextLoop_ = (nextLoop_ + 1) % loops_.size();
  return loop;
}

asio::awaitable<void> Server::AcceptLoop() {
  asio::steady_timer pause(*loops_[0]);
  bool capReported = false;
  for (;;) {
    if (context_.limit.Open() >= context_.limit.Max()) {
      // At the cap, new clients wait in the listen queue until a connection ends.
      if (!capReported) {
        notices_.Write("pelliton-speedd: " + std::to_string(context_.limit.Max()) +
                       " connections open, the limit; waiting");
        capReported = true;
      }
      pause.expires_after(std::chrono::milliseconds(20));
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    capReported = false;
    auto [ec, socket] = co_await acceptor_->async_accept(NextContext(), kNoThrow);
    if (ec == asio::error::operation_aborted || !acceptor_->is_open()) co_return;
    if (ec) {
      // Out of descriptors or a connection that died in the queue: try again shortly rather
      // than spin.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    context_.metrics.CountAccepted();
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    const auto remote = socket.remote_endpoint(ignored);
    auto clientSlot = context_.clientLimit.TryAcquire(ClientAddress(remote.address()));
    if (!clientSlot) {
      // This client holds its share already: it is told so at once, without its request
      // being read, on a place of the refusals' own. When they are all taken (a client
      // opening connections as fast as it can), it is closed at once.
      if (auto refusal = refusing_.TryAcquire())
        asio::co_spawn(executor,
                       RefuseSession(std::move(socket), context_, std::move(*refusal),
                                     http::status::service_unavailable),
                       asio::detached);
      continue;
    }
    // Only this loop takes slots, so the one checked above is still free.
    auto slot = context_.limit.TryAcquire();
    if (!slot) continue;
    asio::co_spawn(
        executor, RunSession(std::move(socket), context_, std::move(*slot), std::move(*clientSlot)),
        asio::detached);
  }
}

}  // namespace pelliton::speedd
