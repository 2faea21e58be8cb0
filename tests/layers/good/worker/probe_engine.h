#include "diagnose/troubleshooter.h"
#include "netinfo/network_info.h"
#include "speed/speed_tests.h"
#include "core/run_context.h"
