// The start-up check in place of the platform's socket initialisation.
#pragma once

namespace pelliton {

// True when an IPv4 stream socket can be created (and is closed again).
bool SocketsAvailable();

}  // namespace pelliton
