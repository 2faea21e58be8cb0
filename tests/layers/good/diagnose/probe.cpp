#include <vector>

#include "netinfo/ping.h"
#include "platform/linux/socket.h"
#include "worker/engine.h"
#include "boost/asio.hpp"
