// Where a reply ends by its own framing, fed whole, in pieces and byte by byte.
#include "diagnose/reply_end.h"

#include <gtest/gtest.h>

#include <string>

namespace pelliton {
namespace {

struct EndCase {
  const char* name;
  std::string reply;
  bool complete;  // once all of reply is in
  bool moreDue;
};

TEST(ReplyEnd, EndsWhereTheFramingSays) {
  const EndCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, false},
      {"length short", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello", false, true},
      {"no body", "HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", true, false},
      {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", true, false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       true, false},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
       "A;x=1\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n",
       true, false},
      {"chunked short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false,
       true},
      {"chunked without its last",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, true},
      // Not chunked after all: the close ends it.
      {"chunked garbage", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       false},
      {"close", "HTTP/1.0 200 OK\r\n\r\nanything", false, false},
      {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", true, false},
      {"head not ended", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false, false},
  };
  for (const EndCase& c : cases) {
    for (size_t piece : {c.reply.size(), size_t{7}, size_t{1}}) {
      ReplyEnd end;
      for (size_t at = 0; at < c.reply.size(); at += piece) {
        end.Feed(c.reply.data() + at, std::min(piece, c.reply.size() - at));
      }
      EXPECT_EQ(end.Complete(), c.complete) << c.name << " in pieces of " << piece;
      EXPECT_EQ(end.MoreDue(), c.moreDue) << c.name << " in pieces of " << piece;
      EXPECT_EQ(end.Bytes(), c.reply.size()) << c.name;
    }
  }
}

// Complete as soon as the last byte is in, not before.
TEST(ReplyEnd, CompleteOnlyWithTheLastByte) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  ReplyEnd end;
  for (size_t i = 0; i < reply.size(); ++i) {
    EXPECT_FALSE(end.Complete()) << i;
    end.Feed(reply.data() + i, 1);
  }
  EXPECT_TRUE(end.Complete());
}

}  // namespace
}  // namespace pelliton
