// Test-site discovery against a loopback service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

class DiscoverTestSites : public SpeedFixture {
 protected:
  // Serves `pieces` as the reply body, each on its own send.
  void Discover(const std::vector<std::string>& pieces) {
    std::string body;
    for (const auto& p : pieces) body += p;
    LoopbackHttpServer server([&](const std::string&) {
      ServedReply reply{{ReplyHead(body.size())}, 30};
      for (const auto& p : pieces) reply.chunks.push_back(p);
      return reply;
    });
    Engine().DiscoverTestSites(server.HostPort().c_str(), "/kestrune/testsites.php");
    heads = server.Requests();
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
      {"both too long",
       {std::string(400, 'd') + "|" + std::string(400, 'u')},
       std::string(299, 'd'),
       std::string(299, 'u')},
      {"empty reply", {}, "", "old"},
  };
  for (const auto& c : cases) {
    std::snprintf(Engine().uploadSite, SITE_TEXT_SIZE, "old");
    std::snprintf(Engine().downloadSite, SITE_TEXT_SIZE, "stale-and-longer-than-the-new-one");
    Discover(c.pieces);
    EXPECT_EQ(std::string(Engine().downloadSite), c.download) << c.name;
    EXPECT_EQ(std::string(Engine().uploadSite), c.upload) << c.name;
  }
  EXPECT_TRUE(target.Messages().empty()) << "verbose off: nothing reaches the window";
}

TEST_F(DiscoverTestSites, AsksTheServiceOnceWithTheEmptyAgentAndReportsWhenVerbose) {
  REQUIRE_LOOPBACK();
  g_verbose = 1;
  Discover({"http://d.test/x|http://u.test/y"});
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /kestrune/testsites.php HTTP/1.1");
  EXPECT_EQ(HeaderValue(heads[0], "User-Agent"), "");
  EXPECT_EQ(target.Transcript(),
            "DownlaodSite: http://d.test/x\r\nUploadSite: http://u.test/y\r\n");
}

TEST_F(DiscoverTestSites, UnreachableServiceLeavesDownloadEmptyAndSaysSoOnStdout) {
  std::snprintf(Engine().uploadSite, SITE_TEXT_SIZE, "kept");
  std::snprintf(Engine().downloadSite, SITE_TEXT_SIZE, "gone");
  ::testing::internal::CaptureStdout();
  Engine().DiscoverTestSites(fake.settings.speedHost.c_str(), "/kestrune/testsites.php");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in Send HTTP Request\n");
  EXPECT_STREQ(Engine().downloadSite, "");
  EXPECT_STREQ(Engine().uploadSite, "kept");
}

}  // namespace
}  // namespace pelliton::testing
