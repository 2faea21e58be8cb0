// How many file descriptors this process has open, for tests that nothing leaks.
#pragma once

namespace pelliton::testing {

// -1 when /proc/self/fd cannot be read.
int OpenFdCount();

}  // namespace pelliton::testing
