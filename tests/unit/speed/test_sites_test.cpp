// Test-site discovery against a loopback service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "speed_fixture.h"
#include "support/endless_reply.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

class DiscoverTestSites : public SpeedFixture {
 protected:
  // Serves `pieces` as the reply body, each on its own send; the list's status as discovery
  // returns it.
  int Discover(const std::vector<std::string>& pieces, const std::string& status = "200 OK") {
    std::string body;
    for (const auto& p : pieces) body += p;
    LoopbackHttpServer server([&](const std::string&) {
      ServedReply reply{{ReplyHead(body.size(), status)}, 30};
      for (const auto& p : pieces) reply.chunks.push_back(p);
      return reply;
    });
    const int answered =
        Engine().Speed().DiscoverTestSites(server.HostPort().c_str(), "/kestrune/testsites.php");
    heads = server.Requests();
    return answered;
  }
  std::vector<std::string> heads;
};

TEST_F(DiscoverTestSites, SplitsTheReplyAtTheFirstBar) {
  REQUIRE_LOOPBACK();
  const std::string a = "http://down.test/kestrune/d.php?n=";
  const std::string b = "http://up.test/kestrune/u.php?n=";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string download;
    std::string upload;  // the field starts as "old"
  };
  const Case cases[] = {
      {"two addresses", {a + "|" + b}, a, b},
      {"trailing bar", {a + "|"}, a, ""},
      {"second bar", {"x|y|z"}, "x", "y|z"},
      {"line end kept", {a + "|" + b + "\r\n"}, a, b + "\r\n"},
      {"several chunks",
       {"http://down.te", "st/kestrune/d.php?n=|ht", "tp://up.test/kest", "rune/u.php?n="},
       a,
       b},
      {"no bar", {a}, a, "old"},
      {"1000 characters", {std::string(1000, 'd')}, std::string(299, 'd'), "old"},
      {"upload too long", {"d|" + std::string(400, 'u')}, "d", std::string(299, 'u')},
      // Only the list's first 600 bytes are read: 400 "d", the bar and 199 "u".
      {"longer than a list can be",
       {std::string(400, 'd') + "|" + std::string(400, 'u')},
       std::string(299, 'd'),
       std::string(199, 'u')},
      {"empty reply", {}, "", "old"},
  };
  for (const auto& c : cases) {
    Engine().Speed().SetTestSites("stale-and-longer-than-the-new-one", "old");
    Discover(c.pieces);
    EXPECT_EQ(std::string(Engine().Speed().DownloadSite()), c.download) << c.name;
    EXPECT_EQ(std::string(Engine().Speed().UploadSite()), c.upload) << c.name;
  }
  EXPECT_TRUE(target.Items().empty()) << "verbose off: nothing reaches the window";
}

// Only a 200 answer is a list. An error page names no site, however much it looks like one: a
// proxy's 407 page with addresses in it, or a 404 page whose DOCTYPE would split into a host
// "W3C". Discovery says what came instead, and both fields keep what they held.
TEST_F(DiscoverTestSites, AnAnswerOtherThan200IsNoList) {
  REQUIRE_LOOPBACK();
  Engine().Context().SetVerbose(true);
  struct Case {
    const char* status;
    std::string body;
  };
  const Case cases[] = {
      {"407 Proxy Authentication Required", "http://d.test/x|http://u.test/y"},
      {"404 Not Found",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
       "\"http://www.w3.org/TR/html4/strict.dtd\">\n<title>404 Not Found</title>"},
      {"500 Internal Server Error", "http://d.test/x|http://u.test/y"},
      {"302 Found", "http://d.test/x|http://u.test/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Engine().Speed().SetTestSites("", "old");
    EXPECT_EQ(Discover({c.body}, c.status), std::stoi(c.status));
    EXPECT_STREQ(Engine().Speed().DownloadSite(), "");
    EXPECT_STREQ(Engine().Speed().UploadSite(), "old");
  }
  EXPECT_EQ(target.Transcript(), "") << "no sites to report";
  EXPECT_EQ(Discover({"http://d.test/x|http://u.test/y"}), 200);
  EXPECT_STREQ(Engine().Speed().DownloadSite(), "http://d.test/x");
}

TEST_F(DiscoverTestSites, AsksTheServiceOnceWithTheEmptyAgentAndReportsWhenVerbose) {
  REQUIRE_LOOPBACK();
  Engine().Context().SetVerbose(true);
  Discover({"http://d.test/x|http://u.test/y"});
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /kestrune/testsites.php HTTP/1.1");
  EXPECT_EQ(HeaderValue(heads[0], "User-Agent"), "");
  EXPECT_EQ(target.Transcript(),
            "DownlaodSite: http://d.test/x\r\nUploadSite: http://u.test/y\r\n");
}

// A list that never ends is read up to its longest form at once; one that trickles ends after
// one connect and one idle limit with what came by then. Each well before the service's own
// 30 s are up, a second allowed for a loaded machine.
TEST_F(DiscoverTestSites, AListThatNeverEndsStopsAtItsCapOrItsTimeLimit) {
  REQUIRE_LOOPBACK();
  fake.settings.connectTimeoutMs = 300;
  fake.settings.receiveTimeoutMs = 1000;  // longer than any pause: only the total limit ends
  const std::string list = "http://d.test/x|http://u.test/y";
  struct Case {
    const char* name;
    EndlessReply reply;
  };
  const Case cases[] = {
      {"endless", {kOpenEndedHead + list, std::string(4096, 'z')}},
      {"a byte every 200 ms", {kOpenEndedHead + list, "z", 200}},
  };
  for (const auto& c : cases) {
    LoopbackServer service(Endless(c.reply));
    ASSERT_TRUE(service.listening());
    const auto start = std::chrono::steady_clock::now();
    Engine().Speed().DiscoverTestSites(service.HostPort().c_str(), "/kestrune/testsites.php");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 300 + 1000 + 1000) << c.name;
    EXPECT_STREQ(Engine().Speed().DownloadSite(), "http://d.test/x") << c.name;
    const std::string upload = Engine().Speed().UploadSite();
    EXPECT_EQ(upload.substr(0, 15), "http://u.test/y") << c.name;
    EXPECT_GT(upload.size(), 15u) << c.name;
    EXPECT_EQ(upload.find_first_not_of('z', 15), std::string::npos) << c.name;
  }
}

TEST_F(DiscoverTestSites, UnreachableServiceLeavesDownloadEmptyAndSaysSoOnStdout) {
  Engine().Speed().SetTestSites("gone", "kept");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Engine().Speed().DiscoverTestSites(fake.settings.speedHost.c_str(),
                                               "/kestrune/testsites.php"),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in Send HTTP Request\n");
  EXPECT_STREQ(Engine().Speed().DownloadSite(), "");
  EXPECT_STREQ(Engine().Speed().UploadSite(), "kept");
}

}  // namespace
}  // namespace pelliton::testing
