// The download body: random bytes made once at start, so the stream is incompressible and
// costs no work per request. Streams walk through it in a circle. It lies in huge pages where
// the kernel gives them: every write copies from it, and with 4 KiB pages a fast stream's copy
// spends much of its time on page-table walks.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <cstddef>

namespace pelliton::speedd {

class RandomPayload {
 public:
  explicit RandomPayload(std::size_t size);
  ~RandomPayload();
  RandomPayload(const RandomPayload&) = delete;
  RandomPayload& operator=(const RandomPayload&) = delete;

  std::size_t size() const { return size_; }

  // length bytes starting at offset (< size), wrapping to the start: at most two pieces.
  // length must not exceed size.
  std::array<boost::asio::const_buffer, 2> Window(std::size_t offset, std::size_t length) const;

 private:
  unsigned char* bytes_ = nullptr;  // read-only after construction, shared by every thread
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped: size_ rounded up to whole huge pages
};

}  // namespace pelliton::speedd
