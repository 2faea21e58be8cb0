// The property checks of the fuzz targets. A failed check prints what failed and aborts, so
// libFuzzer keeps the input as a crash and the replay driver stops with the input printed.
#pragma once

#include <cstddef>
#include <cstdint>

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::pelliton::fuzz::CheckFailed(#condition, __FILE__, __LINE__))

namespace pelliton::fuzz {

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

// The input being run, printed by a failed check; the replay driver sets it (libFuzzer saves
// its own copy of a crashing input).
void SetCurrentInput(const uint8_t* data, size_t size);

}  // namespace pelliton::fuzz

// The entry point every target defines, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
