#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace pelliton::fuzz {

namespace {

const uint8_t* g_input = nullptr;
size_t g_inputSize = 0;

// The input as a C string literal, so it can be pasted into a seed or a test.
void PrintInput() {
  if (g_input == nullptr) return;
  std::fprintf(stderr, "input (%zu bytes): \"", g_inputSize);
  for (size_t i = 0; i < g_inputSize; ++i) {
    const uint8_t c = g_input[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x\"\"", c);
    }
  }
  std::fputs("\"\n", stderr);
}

}  // namespace

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  PrintInput();
  std::abort();
}

void SetCurrentInput(const uint8_t* data, size_t size) {
  g_input = data;
  g_inputSize = size;
}

}  // namespace pelliton::fuzz
