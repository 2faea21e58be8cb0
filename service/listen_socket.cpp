/*
 * Each setup step runs only while the shared error code is clear, so the first failure skips the
 * rest and its reason goes into the message. On failure the acceptor is destroyed on return, which
 * closes any socket already opened.
 */
#include "listen_socket.h"

namespace pelliton::speedd {

std::unique_ptr<tcp::acceptor> OpenListener(asio::io_context& loop, const tcp::endpoint& endpoint,
                                            const std::string& name, tcp::endpoint* local,
                                            std::string* error) {
  auto acceptor = std::make_unique<tcp::acceptor>(loop);
  boost::system::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) *local = acceptor->local_endpoint(ec);
  if (ec) {
    *error = "cannot listen on " + name + ": " + ec.message();
    return nullptr;
  }
  return acceptor;
}

}  // namespace pelliton::speedd
