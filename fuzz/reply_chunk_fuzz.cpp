// The first reply chunk of the HTTP GET probe: RecvComplete run over a scripted series of
// chunks, then the caller's status test on what reached the result buffer.
//
// Input: a flags byte (bit 0: verbose, bit 1: the phase ends with an error rather than the
// peer's close), then chunks, each a two-byte little-endian length (taken modulo 1025) and its
// bytes. A length of 0 is the peer's close.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/outside_text.h"
#include "diagnose/format_text.h"
#include "diagnose/http_get_probe.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "fuzz_input.h"

namespace {

using namespace pelliton;

constexpr char kUntouched = 'R';

// The error line goes to stderr on every such input; fuzzing would drown in it.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

// What the result should hold for a first chunk: at most 70 bytes, up to its first NUL.
std::string ExpectedText(const std::string& chunk) {
  std::string text = chunk.substr(0, HTTP_RESULT_TEXT_MAX);
  return text.substr(0, text.find('\0'));
}

// A reply shown in verbose mode reaches the screen with no control character but TAB and its
// line ends: LF, or CR right before LF.
bool OnlyLineEndsAndTabs(const std::string& piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c == '\t' || c == '\n' || (c == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n')) {
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    // 0x80..0x9F only after a UTF-8 lead or continuation byte: alone it is a C1 control.
    const auto before = i > 0 ? static_cast<unsigned char>(piece[i - 1]) : 0;
    const bool afterUtf8 = (before >= 0x80 && before <= 0xBF) || (before >= 0xC2 && before <= 0xF4);
    if (c >= 0x80 && c <= 0x9F && !afterUtf8) return false;
    if (c == 0xC2 && i + 1 < piece.size() && static_cast<unsigned char>(piece[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(piece[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

bool Is200(const std::string& text) {
  return text.size() >= 12 && text.compare(9, 3, "200") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.TakeByte();
  fuzz::FuzzEngine& fe = fuzz::SharedEngine();
  fe.target.Clear();
  RunContext& run = fe.engine().Context();
  run.SetVerbose((flags & 1) != 0);

  // Exactly sized buffers, so a read or write past either is caught; the result starts
  // without a terminator, so a missing one shows.
  std::unique_ptr<char[]> receiveBuffer(new char[RECEIVE_CHUNK_SIZE]);
  std::unique_ptr<char[]> result(new char[HTTP_RESULT_SIZE]);
  std::memset(result.get(), kUntouched, HTTP_RESULT_SIZE);

  ReceiveContext context;
  context.run = &run;
  context.receiveBuffer = receiveBuffer.get();
  context.result = result.get();

  std::string first;
  bool anyChunk = false;
  size_t chunks = 0;
  while (!input.empty() && context.done == 0) {
    const size_t low = input.TakeByte();
    const size_t length = (low | (size_t{input.TakeByte()} << 8)) % (RECEIVE_CHUNK_SIZE + 1);
    const std::string chunk = input.TakeText(length);
    if (chunk.empty()) break;
    // Bytes past the chunk hold a marker that must never reach the result.
    std::memset(receiveBuffer.get(), 0xAA, RECEIVE_CHUNK_SIZE);
    std::memcpy(receiveBuffer.get(), chunk.data(), chunk.size());
    RecvComplete(0, static_cast<uint32_t>(chunk.size()), &context);
    FUZZ_CHECK(context.done == 0);
    if (!anyChunk) first = chunk;
    anyChunk = true;
    ++chunks;
    if (run.Verbose()) {
      const std::vector<std::string> pieces = fe.target.Pieces();
      FUZZ_CHECK(pieces.size() == 2 * chunks);
      FUZZ_CHECK(pieces[2 * chunks - 2] == FormatText("\nRecvComplete(): %ld bytes received\r\n",
                                                      static_cast<long>(chunk.size())));
      FUZZ_CHECK(pieces[2 * chunks - 1] ==
                 ShownOutsideText(ExpectedText(chunk), OutsideLines::Kept) + "\r\n");
      FUZZ_CHECK(OnlyLineEndsAndTabs(pieces[2 * chunks - 1]));
    }
  }
  if ((flags & 2) != 0) {
    QuietStderr quiet;
    RecvComplete(104, 0, &context);  // ECONNRESET
  } else {
    RecvComplete(0, 0, &context);
  }
  FUZZ_CHECK(context.done == 1);
  if (!run.Verbose()) FUZZ_CHECK(fe.target.Pieces().empty());

  if (!anyChunk) {
    // No reply: the result buffer is left as it was.
    for (size_t i = 0; i < HTTP_RESULT_SIZE; ++i) FUZZ_CHECK(result[i] == kUntouched);
  } else {
    // The first chunk's text, terminated within the 71 bytes; nothing written past that.
    const std::string expected = ExpectedText(first);
    FUZZ_CHECK(std::memcmp(result.get(), expected.data(), expected.size()) == 0);
    FUZZ_CHECK(result[expected.size()] == '\0');
    for (size_t i = expected.size() + 1; i < HTTP_RESULT_SIZE; ++i) {
      FUZZ_CHECK(result[i] == kUntouched);
    }
    FUZZ_CHECK(HttpStatusIs200(result.get()) == Is200(expected));
  }

  // The status test on any text, in a buffer that ends at its terminator.
  const std::string whole(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), whole.c_str(), size + 1);
  FUZZ_CHECK(HttpStatusIs200(text.get()) == Is200(whole.substr(0, whole.find('\0'))));
  run.SetVerbose(false);
  return 0;
}
