// The processes this program started and has not yet reaped, for a front-end that must end
// them before it exits on a signal (each console tool runs in a process group of its own).
#pragma once

namespace pelliton {

// Kills every child of every thread of this process, with the process group it leads. Safe to
// call while the threads that started them still run; they then reap a killed child.
void EndChildProcesses();

}  // namespace pelliton
