// The download body: random bytes made once at start, so the stream is incompressible and
// costs no work per request. Streams walk through it in a circle.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <vector>

namespace pelliton::speedd {

class RandomPayload {
 public:
  explicit RandomPayload(std::size_t size);

  std::size_t size() const { return bytes_.size(); }

  // length bytes starting at offset (< size), wrapping to the start: at most two pieces.
  // length must not exceed size.
  std::array<boost::asio::const_buffer, 2> Window(std::size_t offset, std::size_t length) const;

 private:
  std::vector<unsigned char> bytes_;  // read-only after construction, shared by every thread
};

}  // namespace pelliton::speedd
