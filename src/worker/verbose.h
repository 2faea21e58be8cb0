// The one process-wide flag: 0 at start, switched only by the troubleshooting keywords.
#pragma once

#include <cstdint>

namespace pelliton {

// Read and written on the worker thread only.
extern int32_t g_verbose;

}  // namespace pelliton
