#include "speed/own.h"
#include "diagnose/probe.h"
