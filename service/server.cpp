#include "server.h"

#include <cstdio>

#include "host_port.h"
#include "session.h"

namespace pelliton::speedd {
namespace {

unsigned ThreadCount(unsigned configured) {
  if (configured > 0) return configured;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace

Server::Server(const SpeeddOptions& options, AccessLog& log) : context_(options, log) {
  const unsigned count = ThreadCount(options.threads);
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
  acceptor_ = std::make_unique<tcp::acceptor>(*loops_[0]);
  boost::system::error_code ec;
  acceptor_->open(endpoint.protocol(), ec);
  if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_->bind(endpoint, ec);
  if (!ec) acceptor_->listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) local_ = acceptor_->local_endpoint(ec);
  if (ec) {
    error = "cannot listen on " + context_.options.listen + ": " + ec.message();
    acceptor_.reset();
    return false;
  }

  context_.listenHost = HostText(local_.address(), local_.port());
  if (!context_.options.publicHost.empty())
    context_.publicHost = context_.options.publicHost;
  else if (!local_.address().is_unspecified())
    context_.publicHost = context_.listenHost;

  asio::co_spawn(*loops_[0], AcceptLoop(), asio::detached);
  for (auto& loop : loops_) {
    asio::io_context* raw = loop.get();
    threads_.emplace_back([raw] {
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
        std::fprintf(stderr, "pelliton-speedd: %zu connections open, the limit; waiting\n",
                     context_.limit.Max());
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
    // Only this loop takes slots, so the one checked above is still free.
    auto slot = context_.limit.TryAcquire();
    if (!slot) continue;
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, RunSession(std::move(socket), context_, std::move(*slot)),
                   asio::detached);
  }
}

}  // namespace pelliton::speedd
