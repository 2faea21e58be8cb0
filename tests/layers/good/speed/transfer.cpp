#include "protocol/wire.h"
#include "netinfo/gateway.h"
#include "core/engine.h"
