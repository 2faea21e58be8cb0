#include "netinfo/network_info.h"
