// The HTTP client's keep-alive reuse within one connection handle, and the POST whose body the
// caller streams, against a loopback site that serves connections at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../speed/concurrent_site.h"
#include "platform/http_client.h"
#include "platform/linux/curl_transfer.h"
#include "support/fake_platform.h"
#include "support/loopback.h"

namespace pelliton::testing {
namespace {

// Reads a chunked body's chunks to its last one; the data bytes, or -1 when the framing broke.
long long ReadChunked(SiteConnection& c) {
  long long total = 0;
  for (;;) {
    std::string line;
    if (!c.ReadLine(&line)) return -1;
    // The size line is hexadecimal: "186a0" stands for 100000 bytes.
    const long long size = std::stoll(line, nullptr, 16);
    // A chunk of size 0 ends the body, and an empty line must follow it. Trailer lines are not
    // expected, so one would count as broken framing.
    if (size == 0) {
      std::string end;
      return c.ReadLine(&end) && end.empty() ? total : -1;
    }
    if (!c.Skip(static_cast<size_t>(size))) return -1;
    // The line end after the data is not part of the chunk's size. Anything else here means that
    // the size and the data disagree.
    std::string crlf;
    if (!c.ReadLine(&crlf) || !crlf.empty()) return -1;
    total += size;
  }
}

// The length lets the client find the end of the body without the connection closing, which reuse
// depends on.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string Body(HttpClient::Request& request) {
  std::string body;
  for (;;) {
    uint32_t count = 0;
    request.DataAvailable(&count);
    if (count == 0) return body;
    std::vector<char> buffer(count);
    uint32_t read = 0;
    request.Read(buffer.data(), count, &read);
    body.append(buffer.data(), read);
  }
}

TEST(HttpReuse, RequestsOfOneConnectionReuseItsTcpConnection) {
  REQUIRE_LOOPBACK();
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    while (c.ReadHead(&head, 3000)) c.Send(Reply("200 OK", "pong"));
  });
  ASSERT_TRUE(site.listening());
  FakePlatform fake;
  HttpClient& http = *fake.http;
  auto connection = http.Connect(site.HostPort().c_str(), "");
  ASSERT_NE(connection, nullptr);
  for (int i = 0; i < 3; ++i) {
    auto request = connection->OpenRequest("/ping", false);
    ASSERT_TRUE(request->Send());
    int code = 0;
    EXPECT_TRUE(request->Status(&code));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(Body(*request), "pong");
  }
  // A request may outlive its connection; it still reuses the TCP connection.
  auto last = connection->OpenRequest("/ping", false);
  connection.reset();
  ASSERT_TRUE(last->Send());
  EXPECT_EQ(Body(*last), "pong");
  // Another connection opens a TCP connection of its own.
  auto other = http.Connect(site.HostPort().c_str(), "");
  auto request = other->OpenRequest("/ping", false);
  ASSERT_TRUE(request->Send());
  EXPECT_EQ(site.Accepted(), 2u);
}

TEST(HttpPost, TheBodyGoesChunkedAtOnceAndTheReplyIsReadAsAGets) {
  REQUIRE_LOOPBACK();
  std::string head;
  ConcurrentSite site([&](SiteConnection& c) {
    if (!c.ReadHead(&head)) return;
    const long long got = ReadChunked(c);
    c.Send(Reply("200 OK", "got " + std::to_string(got)));
  });
  ASSERT_TRUE(site.listening());
  FakePlatform fake;
  HttpClient& http = *fake.http;
  auto connection = http.Connect(site.HostPort().c_str(), "");
  ASSERT_NE(connection, nullptr);
  auto request = connection->OpenRequest("/kestrune/upload.php?r=3", true);
  EXPECT_FALSE(request->Send()) << "a POST is begun, not sent";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(request->Begin());
  const std::string piece(100000, 'u');
  long long handed = 0;
  for (int i = 0; i < 50; ++i) {
    uint32_t written = 0;
    ASSERT_TRUE(request->WriteBody(piece.data(), piece.size(), &written));
    EXPECT_GT(written, 0u);
    handed += written;
  }
  ASSERT_TRUE(request->End());
  // No second's wait for a 100 Continue that never comes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  int code = 0;
  EXPECT_TRUE(request->Status(&code));
  EXPECT_EQ(code, 200);
  // The body ends where the connection stood: what it had not taken yet (at most the 256 KiB
  // the client holds back) was dropped, nothing else.
  const std::string reply = Body(*request);
  ASSERT_EQ(reply.rfind("got ", 0), 0u) << reply;
  const long long got = std::stoll(reply.substr(4));
  EXPECT_LE(got, handed);
  EXPECT_GE(got, handed - 256 * 1024);
  EXPECT_EQ(head.rfind("POST /kestrune/upload.php?r=3 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
}

TEST(HttpPost, AnAnswerBeforeTheBodysEndStopsTheWritesAndIsReadAfterTheEnd) {
  REQUIRE_LOOPBACK();
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    c.Send(Reply("413 Payload Too Large", "too large\n"));
    c.Pause(300);  // then close, reading no more
  });
  ASSERT_TRUE(site.listening());
  FakePlatform fake;
  HttpClient& http = *fake.http;
  auto connection = http.Connect(site.HostPort().c_str(), "");
  ASSERT_NE(connection, nullptr);
  auto request = connection->OpenRequest("/u", true);
  ASSERT_TRUE(request->Begin());
  const std::string piece(65536, 'u');
  bool stopped = false;
  for (int i = 0; i < 2000 && !stopped; ++i) {
    uint32_t written = 0;
    stopped = !request->WriteBody(piece.data(), piece.size(), &written);
  }
  EXPECT_TRUE(stopped) << "the writes went on after the answer";
  ASSERT_TRUE(request->End());
  int code = 0;
  EXPECT_TRUE(request->Status(&code));
  EXPECT_EQ(code, 413);
}

TEST(HttpPost, AFastUploadHoldsNoMoreThanTheHighWaterMarkOfItsBody) {
  REQUIRE_LOOPBACK();
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    long long got = 0;
    if (!c.ReadChunked([&](size_t n) { got += static_cast<long long>(n); })) return;
    c.Send(Reply("200 OK", "got " + std::to_string(got)));
  });
  ASSERT_TRUE(site.listening());
  CurlTransferOptions options;
  options.url = "http://" + site.HostPort() + "/u";
  options.post = true;
  CurlTransfer transfer;
  ASSERT_TRUE(transfer.Begin(options));
  // Pieces of odd sizes, so libcurl seldom takes exactly what is held; 256 MiB at loopback
  // speed is a fast link's seconds of body.
  const std::vector<char> piece(100003, 'u');
  size_t most = 0;
  unsigned long long handed = 0;
  while (handed < (256ull << 20)) {
    const uint32_t n = transfer.Write(piece.data(), static_cast<uint32_t>(piece.size()));
    ASSERT_GT(n, 0u) << "after " << handed << " bytes";
    handed += n;
    most = std::max(most, transfer.HeldUploadBytes());
  }
  EXPECT_LE(most, CurlTransfer::kUploadHighWater);
  ASSERT_TRUE(transfer.End());
  EXPECT_EQ(transfer.StatusCode(), 200);
}

}  // namespace
}  // namespace pelliton::testing
