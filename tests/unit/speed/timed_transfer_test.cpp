// The timed transfer against loopback test sites, with the fake clock fixing the span.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "concurrent_site.h"
#include "protocol/speed_protocol.h"
#include "speed_fixture.h"
#include "support/endless_reply.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

using TimedTransfer = SpeedFixture;

std::string Summary(const std::string& server, const std::string& object, const char* rest) {
  return "\r\n" + server + "\r\n" + object + "\r\n" + rest;
}

// A megabyte of body: verbose mode shows its first and last 64 bytes and the count between,
// once the body has ended.
TEST_F(TimedTransfer, DownloadCountsTheBodyAndShowsItsEdgesWhenVerbose) {
  REQUIRE_LOOPBACK();
  const std::string body =
      std::string(64, 'h') + std::string(1000000 - 128, 'b') + std::string(64, 't');
  LoopbackHttpServer site([&](const std::string&) { return WholeReply(body); });
  fake.clock.micros = {1000, 2001000};
  Engine().Context().SetVerbose(true);
  auto address = Writable("http://" + site.HostPort() + "/kestrune/d.php?n=5");
  bool made = false;
  EXPECT_DOUBLE_EQ(Engine().Speed().TimedTransfer(address.get(), 0, &made), 4000.0);
  EXPECT_TRUE(made);
  EXPECT_EQ(target.Transcript(),
            "lpServerName: " + site.HostPort() + "\r\nuri: kestrune/d.php?n=5\r\n" +
                std::string(64, 'h') + "\r\n... 999872 bytes not shown ...\r\n" +
                std::string(64, 't') +
                Summary(site.HostPort(), "kestrune/d.php?n=5",
                        "Total bytes 1000000, \r\nTotal time of program execution =2000000 "
                        "useconds,speed=4000.000000kbps\r\n"));
}

// A body that arrives in pieces cut inside a CR LF and inside a C1 control echoes as it would
// whole: the line end kept, the control escaped, nothing lost after a NUL's cut.
TEST_F(TimedTransfer, VerboseEchoJudgesWhatAChunkEndCutsInTwo) {
  REQUIRE_LOOPBACK();
  const std::vector<std::string> pieces = {"ok\r", "\nnext\xc2",
                                           "\x9b"
                                           "2J\r",
                                           "\n"};
  std::string body;
  for (const std::string& piece : pieces) body += piece;
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    if (!c.ReadHead(&head)) return;
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    for (const std::string& piece : pieces) {
      if (!c.Send(piece) || !c.Pause(40)) return;
    }
  });
  ASSERT_TRUE(site.listening());
  Engine().Context().SetVerbose(true);
  auto address = Writable("http://" + site.HostPort() + "/d");
  bool made = false;
  Engine().Speed().TimedTransfer(address.get(), 0, &made);
  EXPECT_TRUE(made);
  const std::string transcript = target.Transcript();
  EXPECT_NE(transcript.find("\r\nuri: d\r\nok\r\nnext\\xC2\\x9B2J\r\n\r\n"), std::string::npos)
      << transcript;
}

TEST_F(TimedTransfer, EmptyBodyGivesZeroAndAZeroSpanCountsAsOneMicrosecond) {
  REQUIRE_LOOPBACK();
  struct Case {
    std::string body;
    std::vector<int64_t> micros;
    double kbps;
  };
  const Case cases[] = {
      {"", {100, 900}, 0.0},
      {"0123456789", {5, 5}, 80000.0},  // 80 bits in 1 microsecond
      {"0123456789", {0, 5}, 0.0},      // no start reading: no speed, never a negative one
  };
  for (const auto& c : cases) {
    LoopbackHttpServer site([&](const std::string&) { return WholeReply(c.body); });
    FakePlatform own;  // a clock whose readings start afresh
    own.clock.micros = c.micros;
    ProbeEngine engine(own.platform());
    auto address = Writable("http://" + site.HostPort() + "/d");
    bool made = false;
    EXPECT_DOUBLE_EQ(engine.Speed().TimedTransfer(address.get(), 0, &made), c.kbps) << c.body;
    EXPECT_TRUE(made);
  }
}

TEST_F(TimedTransfer, UploadSendsTheFillerLineAndStopsAtTheFirstBodyBytes) {
  REQUIRE_LOOPBACK();
  // The reply begins, then the site waits for the client to go before sending the rest.
  LoopbackHttpServer site([](const std::string&) {
    return ServedReply{{ReplyHead(8) + "ok", "-rest-"}, 0, 1, 5000};
  });
  fake.settings.receiveTimeoutMs = 30000;  // a reader that waited for the rest would get it
  fake.clock.micros = {1, 3000000001};     // a span past the 31-bit range
  Engine().Context().SetVerbose(true);
  auto address = Writable("http://" + site.HostPort() + "/kestrune/u.php?n=7");
  bool made = false;
  const double kbps = Engine().Speed().TimedTransfer(address.get(), UPLOAD_FILL_SIZE, &made);
  EXPECT_NEAR(kbps, 128000.0 / 3000.0 / 1000.0, 1e-12);
  EXPECT_TRUE(made);
  EXPECT_EQ(site.ClosedDuringHold(1), std::vector<bool>{true});

  const std::string head = site.Requests().at(0);
  const std::string filler = "\r\nx-fill-16: " + std::string(15986, '-') + "\r\n";
  ASSERT_NE(head.find(filler), std::string::npos);
  EXPECT_EQ(head.find("x-fill-16", head.find(filler) + filler.size()), std::string::npos);
  EXPECT_EQ(target.Transcript(),
            "lpServerName: " + site.HostPort() + "\r\nuri: kestrune/u.php?n=7\r\n" +
                "header len 15999, 16000\n" +
                Summary(site.HostPort(), "kestrune/u.php?n=7",
                        "Total bytes 16000, \r\nTotal time of program execution =3000000000 "
                        "useconds,speed=0.042667kbps\r\n"));
}

TEST_F(TimedTransfer, RequestGoesToTheServerAndObjectSplitFromTheAddress) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer site([](const std::string&) { return WholeReply("x"); });
  const std::string h = site.HostPort();
  const std::pair<std::string, std::string> cases[] = {
      {"http://" + h + "/kestrune/d.php?n=42", "/kestrune/d.php?n=42"},
      {"/" + h + "/a/b", "/a/b"},
      {"///" + h + "/c", "/c"},
      {"http:/" + h + "/q?x=1&y=2", "/q?x=1&y=2"},
      {"http://" + h + "/", "/"},
  };
  for (const auto& [address, unused] : cases) {
    auto text = Writable(address);
    bool made = false;
    Engine().Speed().TimedTransfer(text.get(), 0, &made);
    EXPECT_TRUE(made) << address;
  }
  auto heads = site.Requests();
  ASSERT_EQ(heads.size(), std::size(cases));
  for (size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(RequestTarget(heads[i]), cases[i].second) << cases[i].first;
    EXPECT_EQ(HeaderValue(heads[i], "Host"), h);
  }
}

TEST_F(TimedTransfer, AnAddressWithoutAServerPartMakesNoRequest) {
  LoopbackHttpServer site([](const std::string&) { return WholeReply("x"); });
  const std::string h = site.HostPort();
  const std::vector<std::string> addresses = {"12345", "", "http://", "http:///",
                                              "http://" + h + "123"};
  for (const std::string& address : addresses) {
    auto text = Writable(address);
    bool made = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Engine().Speed().TimedTransfer(text.get(), UPLOAD_FILL_SIZE, &made), 0.0) << address;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << address;
    EXPECT_FALSE(made) << address;
  }
  EXPECT_TRUE(site.Requests().empty());
}

// The client speaks plain HTTP only: an address of another scheme would get plain HTTP on the
// port it names, so it is not contacted at all. http:// goes in any case, as schemes do.
TEST_F(TimedTransfer, AnAddressOfAnotherSchemeMakesNoRequest) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer site([](const std::string&) { return WholeReply("x"); });
  const std::string h = site.HostPort();
  for (const std::string scheme : {"gopher://", "ftp://", "https://", "HTTPS://", "file:///",
                                   "httpx://", "http+x://", "javascript:/", "http:8080/"}) {
    const std::string address = scheme + h + "/kestrune/d.php?n=1";
    auto text = Writable(address);
    bool made = true;
    for (int32_t fill : {0, UPLOAD_FILL_SIZE}) {
      EXPECT_EQ(Engine().Speed().TimedTransfer(text.get(), fill, &made), 0.0) << address;
      EXPECT_FALSE(made) << address;
      EXPECT_EQ(std::string(text.get()), address) << "left as it was";
    }
  }
  EXPECT_TRUE(site.Requests().empty());
  auto text = Writable("HTTP://" + h + "/kestrune/d.php?n=2");
  bool made = false;
  Engine().Speed().TimedTransfer(text.get(), 0, &made);
  EXPECT_TRUE(made);
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(RequestTarget(site.Requests()[0]), "/kestrune/d.php?n=2");
}

TEST_F(TimedTransfer, UnreachableSiteIsNoTransferAndSaysSoOnStdout) {
  for (int32_t fill : {0, UPLOAD_FILL_SIZE}) {
    auto address = Writable("http://" + fake.settings.speedHost + "/kestrune/d.php?n=1");
    bool made = true;
    ::testing::internal::CaptureStdout();
    Engine().Speed().TimedTransfer(address.get(), fill, &made);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in Send HTTP Request\n");
    EXPECT_FALSE(made) << fill;
  }
}

TEST_F(TimedTransfer, GoesThroughTheUsersProxy) {
  REQUIRE_LOOPBACK();
  LoopbackHttpServer site([](const std::string&) { return WholeReply("site"); });
  LoopbackHttpServer proxy([](const std::string&) { return WholeReply("via-proxy"); });
  fake.proxy.config.kind = UserProxyConfig::Kind::Manual;
  fake.proxy.config.serverText = proxy.HostPort();
  fake.clock.micros = {1, 1000001};
  auto address = Writable("http://" + site.HostPort() + "/kestrune/d.php?n=3");
  bool made = false;
  EXPECT_DOUBLE_EQ(Engine().Speed().TimedTransfer(address.get(), 0, &made), 9 * 8 / 1000.0);
  EXPECT_TRUE(made);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(RequestTarget(proxy.Requests()[0]),
            "http://" + site.HostPort() + "/kestrune/d.php?n=3");
  EXPECT_TRUE(site.Requests().empty());
}

// A download that never ends stops at the stream's planned length plus one connect and one
// idle limit, counted up to there; an upload whose reply head never ends fails at one connect
// and one idle limit. Each well before the site's own 30 s are up, a second allowed for a
// loaded machine.
TEST_F(TimedTransfer, ATransferThatNeverEndsStopsAtItsPlannedLengthPlusTheMargin) {
  REQUIRE_LOOPBACK();
  fake.settings.connectTimeoutMs = 300;
  fake.settings.receiveTimeoutMs = 500;  // longer than any pause: only the total limit ends
  struct Case {
    const char* name;
    int32_t fill;
    EndlessReply reply;
    int limitMs;
    bool made;
  };
  const Case cases[] = {
      {"download, a byte every 100 ms",
       0,
       {kOpenEndedHead, "x", 100},
       300 + speed_protocol::kDownloadStreamMs + 500,
       true},
      {"upload, a head that never ends",
       UPLOAD_FILL_SIZE,
       {"HTTP/1.1 200 OK\r\n", "X-More: yes\r\n", 100},
       300 + 500,
       false},
  };
  for (const auto& c : cases) {
    LoopbackServer site(Endless(c.reply));
    ASSERT_TRUE(site.listening());
    auto address = Writable("http://" + site.HostPort() + "/kestrune/d.php?n=1");
    bool made = !c.made;
    TransferMeasure measure;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    Engine().Speed().TimedTransfer(address.get(), c.fill, &made, &measure);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), c.limitMs + 1000) << c.name;
    EXPECT_EQ(made, c.made) << c.name;
    EXPECT_EQ(printed, c.made ? "" : "Error in Send HTTP Request\n") << c.name;
    // 0.3 s to 4.8 s of a byte every 100 ms: some 40 bytes, surely more than 10.
    if (c.fill == 0) {
      EXPECT_GT(measure.bytes, 10) << c.name;
    }
  }
}

}  // namespace
}  // namespace pelliton::testing
