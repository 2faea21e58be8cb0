#include "speed/echoed_chunk.h"

#include <algorithm>

#include "core/outside_text.h"

namespace pelliton {

void BodyEcho::Add(const char* data, size_t size) {
  const size_t toHead = std::min(size, kEchoEdgeBytes - head_.size());
  head_.append(data, toHead);
  data += toHead;
  size -= toHead;
  if (size == 0) return;
  // The tail keeps the last edge's worth of what came after the head.
  if (size >= kEchoEdgeBytes) {
    between_ += tail_.size() + (size - kEchoEdgeBytes);
    tail_.assign(data + size - kEchoEdgeBytes, kEchoEdgeBytes);
    return;
  }
  tail_.append(data, size);
  if (tail_.size() > kEchoEdgeBytes) {
    const size_t drop = tail_.size() - kEchoEdgeBytes;
    between_ += drop;
    tail_.erase(0, drop);
  }
}

std::string BodyEcho::Shown() const {
  if (between_ == 0) return ShownOutsideText(head_ + tail_, OutsideLines::Kept);
  return ShownOutsideText(head_, OutsideLines::Kept) + "\r\n... " + std::to_string(between_) +
         " bytes not shown ...\r\n" + ShownOutsideText(tail_, OutsideLines::Kept);
}

}  // namespace pelliton
