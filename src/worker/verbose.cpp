#include "worker/verbose.h"

namespace pelliton {

int32_t g_verbose = 0;

}  // namespace pelliton
