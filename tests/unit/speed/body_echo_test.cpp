// What verbose mode shows of a body: its edges and the count between, however it was cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speed/echoed_chunk.h"

namespace pelliton {
namespace {

// The body fed in chunks of the given sizes (the last one takes the rest).
std::string Echo(const std::string& body, const std::vector<size_t>& cuts) {
  BodyEcho echo;
  size_t at = 0;
  for (size_t cut : cuts) {
    echo.Add(body.data() + at, cut);
    at += cut;
  }
  echo.Add(body.data() + at, body.size() - at);
  return echo.Shown();
}

// A body whose every byte tells where it stands: 'a'..'z' by position.
std::string Counted(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(BodyEcho, ShowsTheEdgesAndTheCountBetweenHoweverTheBodyWasCut) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> cuts;
  };
  const Case cases[] = {
      {"OneChunk", 1000, {}},
      {"ByteByByte", 200, std::vector<size_t>(199, 1)},
      {"CutInsideBothEdges", 1000, {10, 100, 850, 30}},
      {"ChunksLargerThanAnEdge", 5000, {70, 1000, 65, 3000}},
      {"JustPastBothEdges", 129, {64, 1}},
  };
  for (const auto& c : cases) {
    const std::string body = Counted(c.size);
    const std::string expected = body.substr(0, 64) + "\r\n... " + std::to_string(c.size - 128) +
                                 " bytes not shown ...\r\n" + body.substr(c.size - 64);
    EXPECT_EQ(Echo(body, c.cuts), expected) << c.name;
  }
}

TEST(BodyEcho, AShortBodyIsShownWhole) {
  for (size_t size : {0u, 1u, 64u, 100u, 128u}) {
    const std::string body = Counted(size);
    EXPECT_EQ(Echo(body, {size / 2}), body) << size;
  }
}

TEST(BodyEcho, EachEdgeIsShownAsOutsideText) {
  // A NUL, an escape sequence and a C1 control at either end; the line ends stay.
  const std::string head = std::string("ok\r\n\0\x1b[2J", 9) + std::string(55, 'x');
  const std::string tail = std::string(60, 'y') + "\xc2\x9b\r\n";
  const std::string body = head + std::string(500, 'm') + tail;
  EXPECT_EQ(Echo(body, {3, 200}), "ok\r\n\\x00\\x1B[2J" + std::string(55, 'x') +
                                      "\r\n... 500 bytes not shown ...\r\n" + std::string(60, 'y') +
                                      "\\xC2\\x9B\r\n");
}

}  // namespace
}  // namespace pelliton
