// Where an HTTP reply ends, read as it arrives: at its Content-Length, at the end of its chunked
// body, or (neither given) at the close. The web probe reads a reply to that end, so that a
// reply that stops short of it shows where it stalled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelliton {

class ReplyEnd {
 public:
  // The next bytes of the reply, in order.
  void Feed(const char* data, size_t length);

  size_t Bytes() const { return bytes_; }
  bool HeadComplete() const { return headEnd_ != 0; }
  // The reply is all in, by its own framing; never for a reply that ends at the close.
  bool Complete() const { return complete_; }
  // The head is in and its framing says more is due: a wait without data is then a stall.
  bool MoreDue() const { return HeadComplete() && !complete_ && framing_ != Framing::Close; }

 private:
  enum class Framing { Unknown, Length, Chunked, Close };
  enum class Chunk { Size, Extension, SizeLf, Data, DataCr, DataLf, Trailer, TrailerLf };
  void ReadHead();
  void FeedBody(const char* data, size_t length);
  void FeedChunked(const char* data, size_t length);

  std::string head_;    // the reply's start, until its head ends (at most kHeadCap bytes)
  size_t headEnd_ = 0;  // bytes of the head with its blank line; 0 while it has not ended
  size_t bytes_ = 0;
  Framing framing_ = Framing::Unknown;
  uint64_t remaining_ = 0;  // Length: body bytes still due; Chunked: of the current chunk
  Chunk chunk_ = Chunk::Size;
  bool sizeDigits_ = false;  // the current chunk-size line has a digit
  size_t trailerLine_ = 0;   // bytes of the current trailer line
  bool complete_ = false;
};

}  // namespace pelliton
