// The running service: a listening socket and one event loop per thread. Connections are
// accepted on the first loop and handed to the loops in turn; each connection then stays on
// its loop, so no connection state is shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access_log.h"
#include "asio_common.h"
#include "service_context.h"
#include "speedd_options.h"

namespace pelliton::speedd {

// Connections refused by --max-connections-per-client that may be closing at once (their answer
// sent, their close lingering); past it a refused connection is closed without an answer. They
// hold no place under --max-connections: one client's refusals cannot keep the others out.
inline constexpr std::size_t kRefusingConnections = 16;

// Descriptors each event loop holds of its own: its epoll instance, the eventfd that wakes it
// and its timerfd.
inline constexpr std::uint64_t kFilesPerLoop = 3;

// The event loops (threads) a server runs for --threads (0: one per core).
unsigned EventLoopCount(unsigned configured);

class Server {
 public:
  // log takes the access lines, notices the service's own (the connection cap reached); both
  // are written from the event loops, so neither may block.
  Server(const SpeeddOptions& options, AccessLog& log, AccessLog& notices);
  ~Server();  // stops and joins
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listen address and starts the threads; false with the reason on failure.
  bool Start(std::string& error);

  // Stops accepting, ends every connection and joins the threads. Idempotent.
  void Stop();

  // The graceful stop's first step: from now on Draining() is true, no connection is accepted,
  // connections waiting for a further request are closed, and every other one closes once its
  // request is answered; a download runs to its end. From any thread; idempotent. Stop() ends
  // what is left.
  void BeginDrain();
  bool Draining() const { return context_.drain.Draining(); }

  // The longest a drain can take: a transfer's whole time (a download's or an upload's body,
  // whichever is longer), its request's and the close's.
  std::chrono::steady_clock::duration DrainLimit() const;

  const Metrics& GetMetrics() const { return context_.metrics; }

  // The bound address (with the real port when the option asked for port 0).
  tcp::endpoint LocalEndpoint() const { return local_; }

  // The host[:port] written into the test-site list, or empty when taken from each
  // request's Host header (a wildcard listen address without --public-host).
  const std::string& PublicHost() const { return context_.publicHost; }

  std::size_t OpenConnections() const { return context_.limit.Open(); }

 private:
  asio::awaitable<void> AcceptLoop();
  asio::io_context& NextContext();

  ServiceContext context_;                                // shared by every connection
  ConnectionLimit refusing_{kRefusingConnections};        // refusals closing now
  AccessLog& notices_;                                    // the service's own messages
  std::vector<std::unique_ptr<asio::io_context>> loops_;  // one per thread
  std::unique_ptr<tcp::acceptor> acceptor_;               // on loops_[0]
  std::vector<std::thread> threads_;                      // running loops_
  std::size_t nextLoop_ = 0;                              // used by the accept loop only
  tcp::endpoint local_;                                   // bound address
  bool running_ = false;                                  // between Start and Stop
};

}  // namespace pelliton::speedd
