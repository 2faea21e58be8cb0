// TCP_INFO of an open socket as a TcpSample.
#pragma once

#include "platform/tcp_sample.h"

namespace pelliton {

// False when the kernel gives no TCP state for fd (not a TCP socket, closed).
bool ReadTcpSample(int fd, TcpSample* sample);

}  // namespace pelliton
