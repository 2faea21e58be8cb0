// How the service reads where a request ends, against the real server on a loopback port. A
// balancer in front of it that reads a length differently would let one client's bytes be
// taken as another request (request smuggling), so every doubtful framing gets one 400 and the
// connection closed, and nothing after it is read as a request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

using namespace std::chrono_literals;

// A whole request that the server would answer 200 if it took it as the next one.
const std::string kSmuggled = "GET /kestrune/testsites.php HTTP/1.1\r\nHost: h\r\n\r\n";

std::string Upload(std::string_view version, std::string_view headers) {
  return "GET /kestrune/upload.php?r=1 HTTP/" + std::string(version) + "\r\n" +
         std::string(headers) + "\r\n";
}

struct RefusedCase {
  const char* name;
  std::string request;
};

TEST(ServiceFraming, DoubtfulFramingGetsOne400AndTheConnectionClosed) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  // Far longer than the reads below: a refusal must not wait for the time-out.
  options.requestTimeoutSeconds = 30;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::string chunkedBody = "5\r\nhello\r\n0\r\n\r\n";
  const RefusedCase cases[] = {
      // Transfer-Encoding whose last coding is not chunked (RFC 9112 6.3): the body's length
      // cannot be known, and read as empty it would be the next request.
      {"te_xchunked", Upload("1.1", "Host: h\r\nTransfer-Encoding: xchunked\r\n") + kSmuggled},
      {"te_chunked_gzip",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked, gzip\r\n") + kSmuggled},
      {"te_chunked_twice",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked, chunked\r\n") + kSmuggled},
      {"te_identity", Upload("1.1", "Host: h\r\nTransfer-Encoding: identity\r\n") + kSmuggled},
      {"te_chunked_with_parameter",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked;x=1\r\n") + kSmuggled},
      {"te_in_http10", Upload("1.0", "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n") +
                           chunkedBody + kSmuggled},
      {"te_and_length",
       Upload("1.1", "Host: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n") +
           chunkedBody + kSmuggled},
      {"no_host", Upload("1.1", "") + kSmuggled},
      {"two_hosts", Upload("1.1", "Host: h\r\nHost: i\r\n") + kSmuggled},
      {"two_hosts_http10", Upload("1.0", "Host: h\r\nHost: i\r\nConnection: keep-alive\r\n")},
      {"obs_fold", Upload("1.1", "Host: h\r\nX-A: b\r\n c\r\n") + kSmuggled},
      {"obs_fold_tab", Upload("1.1", "Host: h\r\nX-A: b\r\n\tc\r\n") + kSmuggled},
      {"blank_before_first_header", Upload("1.1", " X-A: b\r\nHost: h\r\n") + kSmuggled},
      {"bare_lf_in_head", "GET /kestrune/upload.php?r=1 HTTP/1.1\nHost: h\n\n"},
      {"bare_cr_in_head", "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\rX-A: b\r\n\r\n"},
      // Bare LF line ends in the chunked framing: refused at once, not after the time-out.
      {"chunked_bare_lf_size_line",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked\r\n") + "5\nhello"},
      {"chunked_bare_lf_after_data",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\n"},
      {"chunked_bare_lf_last_chunk",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\n\n"},
      {"chunked_bare_lf_trailer",
       Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked\r\n") + "0\r\nX-T: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(server.Port());
    ASSERT_TRUE(connection.Send(c.request));
    const auto reply = connection.ReadResponse(5s);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->Header("connection"), "close");
    const auto rest = connection.ReadToClose(5s);
    ASSERT_TRUE(rest) << "not closed";
    EXPECT_EQ(*rest, "") << "answered more than once";
  }
  // Each refusal is logged once, with the request line when the head was read.
  const auto lines = server.WaitForLogLines(std::size(cases), 5s);
  EXPECT_EQ(lines.size(), std::size(cases));
  for (const auto& line : lines) EXPECT_NE(line.find("\" 400 "), std::string::npos) << line;
  EXPECT_NE(lines[0].find("\"GET /kestrune/upload.php?r=1 HTTP/1.1\" 400 "), std::string::npos)
      << lines[0];
}

TEST(ServiceFraming, SoundFramingIsServedAndTheNextRequestFollows) {
  REQUIRE_LOOPBACK();
  TestServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::string requests[] = {
      Upload("1.1", "Host: h\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
      Upload("1.1", "Host: h\r\nTransfer-Encoding: gzip, chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n",
      Upload("1.1", "Host: h\r\nTransfer-Encoding: CHUNKED\r\n") +
          "a;ext=1\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
      Upload("1.1", "Host: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
          "0\r\n\r\n",
      Upload("1.1", "Host: h\r\nContent-Length: 4\r\n") + "abcd",
      Upload("1.0", "Connection: keep-alive\r\n"),
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    Connection connection(server.Port());
    // Pipelined: the body must end exactly where the framing says.
    ASSERT_TRUE(connection.Send(request + kSmuggled));
    const auto first = connection.ReadResponse(5s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "OK\n");
    const auto second = connection.ReadResponse(5s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_NE(second->body.find('|'), std::string::npos) << second->body;
  }
}

TEST(ServiceFraming, HeaderLimitIsHeldToTheByte) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.headerLimit = 20000;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  // A head of exactly size bytes, request line and final empty line included.
  auto head = [](std::size_t size) {
    const std::string start =
        "GET /kestrune/upload.php?r=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\nx-fill: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), '-') + end;
  };
  for (const std::size_t size : {options.headerLimit - 1, options.headerLimit}) {
    const auto request = head(size);
    ASSERT_EQ(request.size(), size);
    const auto reply = Fetch(server.Port(), request);
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(reply->status, 200) << size;
  }
  for (const std::size_t size : {options.headerLimit + 1, options.headerLimit + 60}) {
    const auto reply = Fetch(server.Port(), head(size));
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(reply->status, 431) << size;
    EXPECT_TRUE(reply->closed) << size;
  }
}

}  // namespace
}  // namespace pelliton::speedd::testing
