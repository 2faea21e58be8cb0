// The request reader on its own, bytes in and requests out, for what a socket cannot show
// reliably: the same stream read whole and a byte at a time, and what is left of a request
// after its body.
#include "request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pelliton::speedd {
namespace {

struct Taken {
  std::vector<std::string> targets;   // of the requests taken, in order
  std::vector<std::uint64_t> bodies;  // their body bytes
  RequestReader::State last = RequestReader::State::kNeedMore;
};

// Feeds stream in pieces of at most piece bytes, as a session hands over what it read.
Taken Read(const std::string& stream, std::size_t piece) {
  Taken taken;
  RequestReader reader(17408, 65536);
  std::string buffer;
  std::size_t received = 0;
  for (;;) {
    buffer.erase(0, reader.Put(buffer));
    taken.last = reader.state();
    if (reader.state() == RequestReader::State::kComplete) {
      taken.targets.emplace_back(reader.Get().target());
      taken.bodies.push_back(reader.Get().body().bytes);
      reader.Next();
      continue;
    }
    if (reader.state() == RequestReader::State::kRefused || received == stream.size()) return taken;
    const std::size_t n = std::min(piece, stream.size() - received);
    buffer.append(stream, received, n);
    received += n;
  }
}

TEST(RequestReader, TakesTheSameRequestsWholeAndAByteAtATime) {
  const std::string chunked = "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string next = "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string streams[] = {
      // The last chunk first and alone: Beast 1.81 asserted when "0\r\n" was followed by one
      // byte at a time.
      chunked + "0\r\n\r\n" + next,
      chunked + "0\r\nX-Trailer: 1\r\n\r\n" + next,
      chunked + "3\r\nabc\r\n10;x=y\r\n0123456789abcdef\r\n0\r\n\r\n" + next,
      "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello" + next,
  };
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream);
    const Taken whole = Read(stream, stream.size());
    const Taken byByte = Read(stream, 1);
    ASSERT_EQ(whole.targets, (std::vector<std::string>{"/a", "/next"}));
    EXPECT_EQ(byByte.targets, whole.targets);
    EXPECT_EQ(byByte.bodies, whole.bodies);
    EXPECT_EQ(byByte.last, RequestReader::State::kNeedMore);
  }
}

TEST(RequestReader, TrailerFieldsAreNotAddedToTheHead) {
  RequestReader reader(17408, 65536);
  const std::string stream =
      "GET /a HTTP/1.1\r\nHost: h\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "0\r\nHost: other\r\nX-A: 2\r\nX-B: 3\r\n\r\n";
  EXPECT_EQ(reader.Put(stream), stream.size());
  ASSERT_EQ(reader.state(), RequestReader::State::kComplete);
  const Request& req = reader.Get();
  EXPECT_EQ(req.count(http::field::host), 1u);
  EXPECT_EQ(req[http::field::host], "h");
  EXPECT_EQ(req.count("X-A"), 1u);
  EXPECT_EQ(req["X-A"], "1");
  EXPECT_EQ(req.count("X-B"), 0u);
}

TEST(RequestReader, BodyCountStartsAtZero) {
  // Memory that held other bytes before: the count must not start from them.
  for (int round = 0; round < 8; ++round) {
    {
      auto dirty = std::make_unique<unsigned char[]>(sizeof(RequestReader));
      std::memset(dirty.get(), 0xa5, sizeof(RequestReader));
    }
    auto reader = std::make_unique<RequestReader>(17408, 65536);
    const std::string stream = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
    reader->Put(stream);
    ASSERT_EQ(reader->state(), RequestReader::State::kComplete);
    EXPECT_EQ(reader->Get().body().bytes, 0u);
  }
}

// Beast holds a Content-Length to the body limit while it reads the head; an upload has a
// limit of its own, whichever way its body is framed.
TEST(RequestReader, AnUploadsLengthIsHeldToTheUploadLimitAndEveryOtherToTheBodyLimit) {
  constexpr std::uint64_t kBodyLimit = 1000;
  constexpr std::uint64_t kUploadLimit = 5000;
  const struct {
    const char* name;
    std::string head;
    std::size_t sent;  // body bytes that follow the head
    RequestReader::State state;
    std::uint64_t taken;  // body bytes taken when complete
    bool cut;
  } cases[] = {
      {"upload over the body limit",
       "POST /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 3000\r\n\r\n",
       3000, RequestReader::State::kComplete, 3000, false},
      {"upload at its own limit",
       "POST /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 5000\r\n\r\n",
       5000, RequestReader::State::kComplete, 5000, false},
      {"upload past its own limit",
       "POST /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 9000\r\n\r\n",
       9000, RequestReader::State::kComplete, 5000, true},
      {"a length no upload may send",
       "POST /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 18446744073709551615\r\n\r\n",
       6000, RequestReader::State::kComplete, 5000, true},
      {"another POST over the body limit",
       "POST /kestrune/latency.php HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 3000\r\n\r\n",
       3000, RequestReader::State::kRefused, 0, false},
      {"a GET of the upload path over the body limit",
       "GET /kestrune/upload.php?r=1 HTTP/1.1\r\n"
       "Host: h\r\nContent-Length: 3000\r\n\r\n",
       3000, RequestReader::State::kRefused, 0, false},
      {"another POST at the body limit",
       "POST /kestrune/latency.php HTTP/1.1\r\nHost: h\r\n"
       "Content-Length: 1000\r\n\r\n",
       1000, RequestReader::State::kComplete, 1000, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{700}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      RequestReader reader(17408, kBodyLimit, kUploadLimit);
      const std::string stream = c.head + std::string(c.sent, 'u');
      std::string buffer;
      std::size_t received = 0;
      while (reader.state() == RequestReader::State::kNeedMore && received < stream.size()) {
        const std::size_t n = std::min(piece, stream.size() - received);
        buffer.append(stream, received, n);
        received += n;
        buffer.erase(0, reader.Put(buffer));
      }
      ASSERT_EQ(reader.state(), c.state);
      if (c.state == RequestReader::State::kRefused) {
        EXPECT_EQ(reader.Refusal(), http::status::payload_too_large);
        // Refused from its head: none of the body was read.
        EXPECT_EQ(reader.Get().body().bytes, 0u);
        continue;
      }
      EXPECT_EQ(reader.Get().body().bytes, c.taken);
      EXPECT_EQ(reader.Cut(), c.cut);
    }
  }
}

}  // namespace
}  // namespace pelliton::speedd
