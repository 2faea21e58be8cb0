#include "diagnose/reply_end.h"

#include <algorithm>
#include <cctype>

namespace pelliton {

namespace {

// A head longer than this is not read for its framing: the reply then ends at the close.
constexpr size_t kHeadCap = 16 * 1024;
// A chunk size of more hex digits than this is no chunk a probe waits for.
constexpr uint64_t kChunkSizeMax = uint64_t{1} << 40;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ReplyEnd::Feed(const char* data, size_t length) {
  bytes_ += length;
  if (complete_) return;
  if (headEnd_ == 0) {
    const size_t before = head_.size();
    head_.append(data, std::min(length, kHeadCap + 4 - std::min(kHeadCap + 4, before)));
    size_t end = head_.find("\r\n\r\n");
    size_t blank = 4;
    if (const size_t bare = head_.find("\n\n"); bare != std::string::npos && bare < end) {
      end = bare;
      blank = 2;
    }
    if (end == std::string::npos) {
      if (head_.size() > kHeadCap) {
        headEnd_ = head_.size();
        framing_ = Framing::Close;
      }
      return;
    }
    headEnd_ = end + blank;
    ReadHead();
    const size_t used = headEnd_ - before;  // bytes of this piece that were head
    if (used < length) FeedBody(data + used, length - used);
    return;
  }
  FeedBody(data, length);
}

void ReplyEnd::ReadHead() {
  framing_ = Framing::Close;
  const std::string head = Lower(head_.substr(0, headEnd_));
  int status = 0;
  if (head.size() >= 12 && head.compare(0, 5, "http/") == 0) {
    const size_t blank = head.find(' ');
    if (blank != std::string::npos && blank + 4 <= head.size() &&
        std::all_of(head.begin() + blank + 1, head.begin() + blank + 4,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      status = std::stoi(head.substr(blank + 1, 3));
    }
  }
  // Replies that carry no body whatever their headers say.
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) {
    complete_ = true;
    return;
  }
  size_t start = head.find('\n');
  while (start != std::string::npos && start + 1 < head.size()) {
    const size_t end = head.find('\n', start + 1);
    std::string line =
        head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) {
      framing_ = Framing::Chunked;
      return;  // chunked wins over any length
    }
    if (name == "content-length" && !value.empty() && value.size() <= 12 &&
        std::all_of(value.begin(), value.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      framing_ = Framing::Length;
      remaining_ = std::stoull(value);
    }
  }
  if (framing_ == Framing::Length && remaining_ == 0) complete_ = true;
}

void ReplyEnd::FeedBody(const char* data, size_t length) {
  switch (framing_) {
    case Framing::Length:
      remaining_ -= std::min<uint64_t>(remaining_, length);
      if (remaining_ == 0) complete_ = true;
      break;
    case Framing::Chunked:
      FeedChunked(data, length);
      break;
    case Framing::Unknown:
    case Framing::Close:
      break;
  }
}

void ReplyEnd::FeedChunked(const char* data, size_t length) {
  for (size_t i = 0; i < length && !complete_; ++i) {
    const char c = data[i];
    switch (chunk_) {
      case Chunk::Size:
        if (const int digit = HexDigit(c); digit >= 0) {
          remaining_ = remaining_ * 16 + static_cast<uint64_t>(digit);
          sizeDigits_ = true;
          if (remaining_ > kChunkSizeMax) framing_ = Framing::Close;
        } else if (c == ';' || c == ' ' || c == '\t') {
          chunk_ = Chunk::Extension;
        } else if (c == '\r') {
          chunk_ = Chunk::SizeLf;
        } else if (c == '\n') {
          chunk_ = Chunk::SizeLf;
          --i;  // the line feed itself ends the line below
        } else {
          framing_ = Framing::Close;  // no chunked body: the reply ends at the close
        }
        break;
      case Chunk::Extension:
        if (c == '\r' || c == '\n') {
          chunk_ = Chunk::SizeLf;
          if (c == '\n') --i;
        }
        break;
      case Chunk::SizeLf:
        if (c != '\n' || !sizeDigits_) {
          framing_ = Framing::Close;
          break;
        }
        sizeDigits_ = false;
        if (remaining_ == 0) {
          chunk_ = Chunk::Trailer;
          trailerLine_ = 0;
        } else {
          chunk_ = Chunk::Data;
        }
        break;
      case Chunk::Data: {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, length - i));
        remaining_ -= take;
        i += take - 1;
        if (remaining_ == 0) chunk_ = Chunk::DataCr;
        break;
      }
      case Chunk::DataCr:
        chunk_ = c == '\r' ? Chunk::DataLf : Chunk::Size;
        if (c == '\n') chunk_ = Chunk::Size;
        break;
      case Chunk::DataLf:
        chunk_ = Chunk::Size;
        if (c != '\n') framing_ = Framing::Close;
        break;
      case Chunk::Trailer:
        if (c == '\r') {
          chunk_ = Chunk::TrailerLf;
        } else if (c == '\n') {
          if (trailerLine_ == 0) complete_ = true;
          trailerLine_ = 0;
        } else {
          ++trailerLine_;
        }
        break;
      case Chunk::TrailerLf:
        if (trailerLine_ == 0) complete_ = true;
        trailerLine_ = 0;
        chunk_ = Chunk::Trailer;
        break;
    }
    if (framing_ == Framing::Close) return;
  }
}

}  // namespace pelliton
