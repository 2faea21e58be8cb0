// Waits for a child the test started, with a deadline: a child still running then is killed, so
// a hung program fails its test instead of holding the run.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace pelliton::testing {

// True when the child ended by itself before the deadline; its wait status is in *status.
// False when it had to be killed (and was reaped).
bool ReapChildBy(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status);

}  // namespace pelliton::testing
