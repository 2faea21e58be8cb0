// One client connection: reads requests within the header, body and time limits, answers
// them (keep-alive and pipelining included), streams downloads, and closes gracefully.
#pragma once

#include "asio_common.h"
#include "connection_limit.h"
#include "service_context.h"

namespace pelliton::speedd {

// Runs until the connection ends; slot is given back then.
asio::awaitable<void> RunSession(tcp::socket socket, ServiceContext& context,
                                 ConnectionLimit::Slot slot);

}  // namespace pelliton::speedd
