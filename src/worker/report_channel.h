// The CLI still includes this header by its old place; it moved to core/ with the rest of what
// every subsystem shares.
#pragma once

#include "core/report_channel.h"
