#include "protocol/wire.h"
#include "netinfo/gateway.h"
#include "worker/engine.h"
