// How pelliton-cli ends before its run has: the console tools it started go first, then the
// process, without unwinding threads that may be waiting on a peer.
#pragma once

#include <cstdio>

namespace pelliton {

// The status of a run whose standard output was closed under it, as a shell shows SIGPIPE.
inline constexpr int kExitOutputClosed = 141;

// Ends the child tools and the process with status at once.
[[noreturn]] void EndRunNow(int status);

// After a write to out: when its reader has gone, ends quietly with kExitOutputClosed.
void EndIfOutputClosed(std::FILE* out);

}  // namespace pelliton
