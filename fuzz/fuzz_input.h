// Reads a fuzz input as a small structure: a few leading bytes as choices, the rest as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelliton::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  size_t remaining() const { return size_ - position_; }

  // The next byte; 0 once the input is used up.
  uint8_t TakeByte() { return empty() ? 0 : data_[position_++]; }

  // The next count bytes, fewer when the input ends first.
  std::string TakeText(size_t count) {
    if (count > remaining()) count = remaining();
    std::string text(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return text;
  }

  std::string TakeRest() { return TakeText(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace pelliton::fuzz
