#include "worker/probe_engine.h"
