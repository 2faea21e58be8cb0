#include "protocol/wire.h"
#include "worker/engine.h"
