#include <vector>

#include "netinfo/ping.h"
#include "platform/linux/socket.h"
#include "core/engine.h"
#include "boost/asio.hpp"
