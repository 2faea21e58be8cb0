// What the speed-test service hands out (its test-site list, the addresses in it, the
// download's body) reaches the verbose report shown, never as it came: one row per place, each
// fed a forged verdict line and a screen-clearing escape sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "speed_fixture.h"
#include "support/forged_text.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

class Reports;

struct Source {
  const char* name;
  // Serves and runs, verbose; returns the pieces that must show the outside text, in order.
  std::function<std::vector<std::string>(Reports&)> run;
};

void PrintTo(const Source& source, std::ostream* os) {
  *os << source.name;
}

class Reports : public SpeedFixture, public ::testing::WithParamInterface<Source> {
 public:
  using SpeedFixture::Engine;
  using SpeedFixture::fake;
  using SpeedFixture::target;
  using SpeedFixture::Writable;
};

// A port on loopback where nothing listens: a transfer there is never made.
const std::string kNowhere = "127.0.0.1:9";

const Source kSources[] = {
    {"TestSiteList",
     [](Reports& t) -> std::vector<std::string> {
       LoopbackHttpServer service([](const std::string&) {
         return WholeReply("http://d.test/x" + kForgedLine + "|http://u.test/y" + kForgedLine);
       });
       t.Engine().Speed().DiscoverTestSites(service.HostPort().c_str(), "/kestrune/testsites.php");
       return {"DownlaodSite: http://d.test/x" + kForgedLineShown +
               "\r\nUploadSite: http://u.test/y" + kForgedLineShown + "\r\n"};
     }},
    {"DownloadBody",
     [](Reports& t) -> std::vector<std::string> {
       LoopbackHttpServer site(
           [](const std::string&) { return WholeReply("data\r\n" + kForgedLines); });
       auto address = t.Writable("http://" + site.HostPort() + "/d");
       bool made = false;
       t.Engine().Speed().TimedTransfer(address.get(), 0, &made);
       EXPECT_TRUE(made);
       return {"data\r\n" + kForgedLinesShown};
     }},
    {"SiteAddress",
     [](Reports& t) -> std::vector<std::string> {
       t.fake.clock.micros = {5, 5};  // a span of 0, counted as one microsecond
       auto address = t.Writable("http://" + kNowhere + "/d" + kForgedLine);
       ::testing::internal::CaptureStdout();  // the failed send's line
       t.Engine().Speed().TimedTransfer(address.get(), 0, nullptr);
       ::testing::internal::GetCapturedStdout();
       const std::string object = "d" + kForgedLineShown;
       return {"lpServerName: " + kNowhere + "\r\nuri: " + object + "\r\n",
               "\r\n" + kNowhere + "\r\n" + object +
                   "\r\nTotal bytes 0, \r\nTotal time of program execution =1 "
                   "useconds,speed=0.000000kbps\r\n"};
     }},
    {"SiteOfTheRun",
     [](Reports& t) -> std::vector<std::string> {
       t.fake.clock.micros = {5, 5};
       t.Engine().Speed().SetTestSites("http://" + kNowhere + "/d" + kForgedLine + "?n=", "");
       ::testing::internal::CaptureStdout();  // the failed send's line
       t.Engine().Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &t.target);
       ::testing::internal::GetCapturedStdout();
       // The number the run added to the site, from the seed it took.
       EXPECT_EQ(t.fake.random.seeds.size(), 1u);
       std::srand(t.fake.random.seeds.empty() ? 0 : t.fake.random.seeds.back());
       const std::string object =
           "d" + kForgedLineShown + "?n=" + std::to_string(std::rand() % 32768);
       return {"http://" + kNowhere + "/" + object,
               "lpServerName: " + kNowhere + "\r\nuri: " + object + "\r\n",
               "\r\n" + kNowhere + "\r\n" + object +
                   "\r\nTotal bytes 0, \r\nTotal time of program execution =1 "
                   "useconds,speed=0.000000kbps\r\n"};
     }},
};

TEST_P(Reports, ShowTheForgedLineAndTheEscapeSequence) {
  REQUIRE_LOOPBACK();
  Engine().Context().SetVerbose(true);
  const std::vector<std::string> expected = GetParam().run(*this);
  std::vector<std::string> shown;
  for (const auto& piece : target.Pieces()) {
    EXPECT_EQ(piece.find('\x1b'), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\rFound: everything"), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\nFound: everything"), std::string::npos) << piece;
    if (piece.find("Found: everything is fine") != std::string::npos) shown.push_back(piece);
  }
  EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, Reports, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton::testing
