// The parts of the pages that do not need a connection: the kbps rule, the figures, the
// gauge's scale, target splitting and the access log's escaping.
#include <gtest/gtest.h>

#include <chrono>

#include "access_log.h"
#include "html_text.h"
#include "request_target.h"
#include "result_page.h"
#include "speed_gauge.h"

namespace pelliton::speedd {
namespace {

TEST(Kbps, ParsesFixedDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"0.000000", 0.0},
      {"12345.678901", 12345.678901},
      {"7", 7.0},
      {"7.", 7.0},
      {".5", 0.5},
      {"", std::nullopt},
      {".", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.2.3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"<script>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKbps(c.text), c.value) << c.text;
  EXPECT_TRUE(ParseKbps(std::string(32, '9')));
  EXPECT_FALSE(ParseKbps(std::string(33, '9')));
}

TEST(Kbps, FiguresInKbitAndMbit) {
  EXPECT_EQ(KbitText(0.0), "0.00 kbit/s");
  EXPECT_EQ(MbitText(0.0), "0.00 Mbit/s");
  EXPECT_EQ(KbitText(12345.678901), "12345.68 kbit/s");
  EXPECT_EQ(MbitText(12345.678901), "12.35 Mbit/s");
  EXPECT_EQ(MbitText(1e32).substr(0, 6), "100000");  // huge, but bounded and well-formed
}

TEST(SpeedGauge, LogarithmicScaleClampedAtBothEnds) {
  EXPECT_EQ(GaugeFraction(0.0), 0.0);
  EXPECT_EQ(GaugeFraction(50.0), 0.0);
  EXPECT_DOUBLE_EQ(GaugeFraction(100.0), 0.0);
  EXPECT_DOUBLE_EQ(GaugeFraction(10'000.0), 0.4);  // 10 Mbit/s: two of five decades
  EXPECT_DOUBLE_EQ(GaugeFraction(1e7), 1.0);
  EXPECT_EQ(GaugeFraction(1e12), 1.0);
  // The dial shows the value arc only for speeds above its left end.
  EXPECT_EQ(SpeedGaugeSvg(0.0).find("#2a7ab8"), std::string::npos);
  EXPECT_NE(SpeedGaugeSvg(10'000.0).find("#2a7ab8"), std::string::npos);
}

TEST(ResultPage, NamesTheTestAndHoldsNoScript) {
  const std::string download = ResultPage(ResultKind::kDownload, 2500.0);
  const std::string upload = ResultPage(ResultKind::kUpload, 2500.0);
  EXPECT_NE(download.find("<title>Download speed: 2.50 Mbit/s"), std::string::npos);
  EXPECT_NE(upload.find("<title>Upload speed: 2.50 Mbit/s"), std::string::npos);
  EXPECT_NE(download.find("2500.00 kbit/s"), std::string::npos);
  for (const auto& page : {download, upload}) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
  }
}

TEST(ResultPage, ShowsTheDateTheSiteAndTheGradeAndFollowsTheDarkPreference) {
  ResultDetails details;
  details.grade = "D";
  details.site = "10.0.0.2:8080";
  // 2027-01-03 09:05:30 UTC.
  details.date = PageDate(std::chrono::system_clock::from_time_t(1798967130));
  EXPECT_EQ(details.date, "3 January 2027, 09:05 UTC");
  const std::string page = ResultPage(ResultKind::kDownload, 2500.0, details);
  EXPECT_NE(page.find("Responsiveness under load: <b>D</b>"), std::string::npos);
  EXPECT_NE(page.find("Grade D: the line becomes very slow to answer while it is busy"),
            std::string::npos);
  EXPECT_NE(page.find("Measured 3 January 2027, 09:05 UTC against the test site 10.0.0.2:8080."),
            std::string::npos);
  EXPECT_NE(page.find("@media (prefers-color-scheme:dark){"), std::string::npos);
  EXPECT_NE(page.find(":root{color-scheme:light dark}"), std::string::npos);
  // Without them the page says nothing of either.
  const std::string plain = ResultPage(ResultKind::kDownload, 2500.0);
  EXPECT_EQ(plain.find("Responsiveness"), std::string::npos);
  EXPECT_EQ(plain.find("Measured"), std::string::npos);
  for (const char* grade : {"A+", "A", "B", "C", "D", "F"})
    EXPECT_TRUE(IsResponsivenessGrade(grade));
  for (const char* grade : {"", "a", "E", "A++", "B "}) EXPECT_FALSE(IsResponsivenessGrade(grade));
}

TEST(HtmlText, EscapesMarkupCharacters) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(RequestTarget, SplitsOriginAndAbsoluteForms) {
  struct Case {
    const char* target;
    bool valid;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"/kestrune/download.php?r=123", true, "/kestrune/download.php", "r=123"},
      {"/kestrune/expert.php", true, "/kestrune/expert.php", ""},
      {"/a?b?c", true, "/a", "b?c"},
      {"HTTP://host:8080/a?x=1", true, "/a", "x=1"},
      {"http://host", true, "/", ""},
      {"*", false, "", ""},
      {"host:443", false, "", ""},
      {"a/b", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto split = SplitTarget(c.target);
    ASSERT_EQ(split.has_value(), c.valid) << c.target;
    if (!split) continue;
    EXPECT_EQ(split->path, c.path) << c.target;
    EXPECT_EQ(split->query, c.query) << c.target;
  }
}

TEST(RequestTarget, QueryValuesAreDecodedAndBounded) {
  EXPECT_EQ(QueryValue("kbps=12.5", "kbps"), "12.5");
  EXPECT_EQ(QueryValue("a=1&kbps=2&kbps=3", "kbps"), "2");
  EXPECT_EQ(QueryValue("xkbps=1&kbps=%31%2e5", "kbps"), "1.5");
  EXPECT_EQ(QueryValue("kbps=a+b", "kbps"), "a b");
  EXPECT_EQ(QueryValue("kbps", "kbps"), "");
  EXPECT_EQ(QueryValue("a=1", "kbps"), std::nullopt);
  EXPECT_EQ(QueryValue("kbps=%", "kbps"), std::nullopt);
  EXPECT_EQ(QueryValue("kbps=%4", "kbps"), std::nullopt);
  EXPECT_EQ(QueryValue("kbps=%zz", "kbps"), std::nullopt);
  EXPECT_EQ(QueryValue("kbps=" + std::string(65, '1'), "kbps", 64), std::nullopt);
}

TEST(AccessLog, LineFormatEscapesAndCutsRequestText) {
  AccessEntry entry;
  entry.remote = "127.0.0.1:5555";
  entry.method = "GET";
  entry.target = "/a b\"\\\r\n\x01\xff";
  entry.status = 200;
  entry.bytes = 93;
  entry.elapsed = std::chrono::milliseconds(1500);
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'123));
  EXPECT_EQ(FormatAccessLine(entry, when),
            "1970-01-01T00:16:40.123Z 127.0.0.1:5555 "
            "\"GET /a\\x20b\\x22\\x5c\\x0d\\x0a\\x01\\xff HTTP/1.1\" 200 93 1.500");
  const std::string longTarget(2000, 'a');
  entry.target = longTarget;
  const std::string line = FormatAccessLine(entry, when);
  EXPECT_LT(line.size(), 700u);
  EXPECT_NE(line.find(std::string(512, 'a') + "... HTTP/1.1"), std::string::npos);
}

}  // namespace
}  // namespace pelliton::speedd
