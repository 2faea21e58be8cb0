// The connector over POSIX sockets: a non-blocking connect bounded by poll, a blocking send
// bounded by SO_SNDTIMEO, receives that poll first.
#pragma once

#include <memory>

#include "platform/connector.h"

namespace pelliton {

std::unique_ptr<Connector> MakeLinuxConnector();

}  // namespace pelliton
