// The verbose report's echo of a transfer's body: its edges, never the whole payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelliton {

// The most bytes of a body's start, and of its end, that the echo shows.
inline constexpr size_t kEchoEdgeBytes = 64;

// Takes a body chunk by chunk and keeps only its first and last kEchoEdgeBytes bytes and its
// length, so that a download of many megabytes shows a few lines, not its payload.
class BodyEcho {
 public:
  void Add(const char* data, size_t size);
  // Once the body has ended: the whole body when it is no longer than both edges, else the
  // first edge, a line that says how many bytes lay between, and the last edge. Each shown as
  // outside text with its line ends kept. Empty for an empty body.
  std::string Shown() const;

 private:
  std::string head_;      // the first bytes, up to kEchoEdgeBytes
  std::string tail_;      // the last bytes after the head, up to kEchoEdgeBytes
  uint64_t between_ = 0;  // the bytes that fell out of tail_ on their way
};

}  // namespace pelliton
