// The operators' second address (--admin-listen): GET /healthz answers 200 while the service
// serves and 503 from the moment it drains, GET /metrics the counts in Prometheus' text
// format. It runs on a thread of its own, so it answers while the service's event loops are
// busy and stays open until the service has drained.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "access_log.h"
#include "asio_common.h"
#include "server.h"

namespace pelliton::speedd {

// Connections the admin address holds at most; more are closed at once.
inline constexpr std::size_t kAdminConnections = 64;
// Request head bytes at most; a longer head, or a body, gets 400 and the connection closed.
inline constexpr std::size_t kAdminHeaderLimit = 8192;

class AdminListener {
 public:
  // Reads the server's state and the logs' drop counts; all must outlive this.
  AdminListener(const Server& server, const AccessLog& accessLog, const AccessLog& errorLog,
                double requestTimeoutSeconds);
  ~AdminListener();  // stops and joins
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

  // Binds listen (ADDR:PORT, port 0 picks one) and starts the thread; false with the reason.
  bool Start(const std::string& listen, std::string& error);
  void Stop();  // idempotent

  tcp::endpoint LocalEndpoint() const { return local_; }

  // The answer to one request: status, content type and body.
  struct Page {
    http::status status;
    std::string contentType;
    std::string body;
  };
  Page Answer(http::verb method, std::string_view target) const;

 private:
  asio::awaitable<void> AcceptLoop();
  asio::awaitable<void> Serve(tcp::socket socket);

  const Server& server_;
  const AccessLog& accessLog_;
  const AccessLog& errorLog_;
  const double requestTimeoutSeconds_;
  asio::io_context loop_{1};
  std::unique_ptr<tcp::acceptor> acceptor_;  // on loop_
  std::thread thread_;                       // runs loop_
  tcp::endpoint local_;
  std::size_t open_ = 0;  // connections open; touched on loop_'s thread only
  bool running_ = false;
};

}  // namespace pelliton::speedd
