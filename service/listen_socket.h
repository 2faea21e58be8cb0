// A listening socket for one of the service's addresses.
#pragma once

#include <memory>
#include <string>

#include "asio_common.h"

namespace pelliton::speedd {

// Opens, binds (address reuse on, so a restart does not wait for old connections' TIME_WAIT)
// and listens on endpoint with the longest backlog the system allows. On success *local is the
// bound address (the port the kernel chose for port 0); on failure null, with *error saying
// "cannot listen on NAME: reason".
std::unique_ptr<tcp::acceptor> OpenListener(asio::io_context& loop, const tcp::endpoint& endpoint,
                                            const std::string& name, tcp::endpoint* local,
                                            std::string* error);

}  // namespace pelliton::speedd
