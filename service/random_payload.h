// The download body: random bytes made once at start, so the stream is incompressible and
// costs no work per request. Streams walk through it in a circle. The same bytes are kept in an
// unnamed file too, so that streams hand the kernel its cached pages (sendfile) instead of
// copying them into every socket, as a static file server does; where no such file can be
// made, streams copy from memory, which lies in huge pages where the kernel gives them (with
// 4 KiB pages much of a fast copy goes to page-table walks).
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

  // A read-only view of the unnamed file holding the same bytes, or -1 when there is none.
  int File() const { return file_; }

 private:
  unsigned char* bytes_ = nullptr;  // read-only after construction, shared by every thread
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped: size_ rounded up to whole huge pages
  int file_ = -1;           // in $TMPDIR or /tmp, linked nowhere; closed with this
};

}  // namespace pelliton::speedd
