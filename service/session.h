// One client connection: reads requests within the header, body and time limits, answers
// them (keep-alive and pipelining included), streams downloads, and closes gracefully.
#pragma once

#include <chrono>

#include "asio_common.h"
#include "connection_limit.h"
#include "service_context.h"

namespace pelliton::speedd {

// How long a closing connection reads and drops what the client still sends, at most.
inline constexpr auto kLingerTime = std::chrono::seconds(2);

// Runs until the connection ends; the slots are given back then.
asio::awaitable<void> RunSession(tcp::socket socket, ServiceContext& context,
                                 ConnectionLimit::Slot slot, ClientLimit::Slot clientSlot);

// Answers status at once, without reading a request, logs it and closes; slot is given back
// then (a place among the refusals, not under the connection cap).
asio::awaitable<void> RefuseSession(tcp::socket socket, ServiceContext& context,
                                    ConnectionLimit::Slot slot, http::status status);

}  // namespace pelliton::speedd
