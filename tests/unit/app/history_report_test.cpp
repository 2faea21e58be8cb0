// A fixture history against the week's median on the same connection, the plan's shares and the
// note of a plan missed three times running; the listing, the CSV and the JSON export.
#include "app/history_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pelliton {
namespace {

using Json = nlohmann::json;

constexpr int64_t kDay = 24 * 3600;
constexpr int64_t kNow = 1799582400;  // 2027-01-10T12:00:00Z

const ConnectionInfo kHome{"eth0", "aa-bb-cc-00-00-01", ""};
const ConnectionInfo kCafe{"wlan0", "aa-bb-cc-00-00-02", "Cafe"};

std::string Rfc3339(int64_t t) {
  const auto seconds = static_cast<std::time_t>(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

HistoryEntry Down(int64_t at, double mbit, const ConnectionInfo& c = kHome) {
  HistoryEntry e;
  e.version = 2;
  e.program = "pelliton-cli";
  e.command = "download";
  e.time = at;
  e.startedAt = Rfc3339(at);
  e.connection = c;
  e.download = DirectionResult{mbit, 40.0, ""};
  return e;
}

HistoryEntry Up(int64_t at, double mbit, const ConnectionInfo& c = kHome) {
  HistoryEntry e = Down(at, 0, c);
  e.command = "upload";
  e.download.reset();
  e.upload = DirectionResult{mbit, 90.0, ""};
  return e;
}

// Home downloads: one outside the week, four inside it, the newest far below them; a cafe
// result in the week that must not count; two earlier home uploads only.
std::vector<HistoryEntry> Fixture() {
  return {Down(kNow - 9 * kDay, 100),
          Down(kNow - 6 * kDay, 90),
          Up(kNow - 6 * kDay + 60, 10),
          Down(kNow - 5 * kDay, 80),
          Down(kNow - 3 * kDay, 70),
          Down(kNow - 2 * kDay, 5, kCafe),
          Up(kNow - 2 * kDay + 60, 9),
          Down(kNow - 1 * kDay, 60),
          Up(kNow - 60, 8),
          Down(kNow, 30)};
}

const Plan kPlan{100, 20, 80};

TEST(HistoryMedian, OddAndEvenCounts) {
  EXPECT_EQ(Median({3, 1, 2}), 2.0);
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
  EXPECT_FALSE(Median({}));
}

TEST(HistorySummary, TheNewestAgainstTheWeeksMedianOnItsConnection) {
  const HistorySummary s = Summarize(Fixture(), kPlan);
  ASSERT_TRUE(s.newest);
  EXPECT_EQ(s.newest->time, kNow);
  ASSERT_TRUE(s.download);
  EXPECT_EQ(s.download->newestMbit, 30.0);
  // 90, 80, 70, 60: the result nine days old and the cafe's are not in it.
  EXPECT_EQ(s.download->earlier, 4);
  EXPECT_EQ(s.download->medianMbit, 75.0);
  EXPECT_EQ(s.download->percentOfPlan, 30.0);
  ASSERT_TRUE(s.upload);
  EXPECT_EQ(s.upload->newestMbit, 8.0);
  EXPECT_EQ(s.upload->earlier, 2);
  EXPECT_FALSE(s.upload->medianMbit);  // fewer than three
  EXPECT_EQ(s.upload->percentOfPlan, 40.0);
  // Downloads 70, 60, 30 and uploads 10, 9, 8 all lie below 80 % of the plan.
  EXPECT_EQ(s.belowPlanThreeTimes,
            (std::vector<Direction>{Direction::kDownload, Direction::kUpload}));
}

TEST(HistorySummary, ThePlanNoteNeedsEachOfTheLastThree) {
  std::vector<HistoryEntry> entries = {Down(kNow - 3 * kDay, 70), Down(kNow - 2 * kDay, 85),
                                       Down(kNow - kDay, 60), Down(kNow, 50)};
  EXPECT_TRUE(Summarize(entries, kPlan).belowPlanThreeTimes.empty());
  entries.push_back(Down(kNow + 60, 40));  // now 60, 50, 40
  EXPECT_EQ(Summarize(entries, kPlan).belowPlanThreeTimes,
            std::vector<Direction>{Direction::kDownload});
  // Without a plan there is nothing to fall short of.
  EXPECT_TRUE(Summarize(entries, Plan{0, 0, 80}).belowPlanThreeTimes.empty());
}

class LocalTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = ::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST_F(LocalTimeUtc, TheListingComparesAndSaysThePlanNoteOnce) {
  HistoryLoad load;
  load.found = true;
  load.entries = Fixture();
  load.entries.push_back(Down(kNow + 60, 20));
  load.entries.push_back(Down(kNow + 120, 25));
  load.cutLines = 1;
  const std::string text = HistoryText(load, kPlan);
  EXPECT_EQ(text.rfind("Speed history: the last 10 of 12 results, newest last.\n", 0), 0u) << text;
  EXPECT_NE(text.find("2027-01-10 12:02  eth0, gateway aa-bb-cc-00-00-01  down 25.0 Mbit/s (25 % "
                      "of your plan)  up -  under load 40 ms, grade not measured\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"Cafe\" on wlan0, gateway aa-bb-cc-00-00-02  down 5.0 Mbit/s"),
            std::string::npos)
      << text;
  // 90, 80, 70, 60, 30, 20 earlier in the week: median 65; 25 is 62 % below it.
  EXPECT_NE(text.find("Newest download, 25.0 Mbit/s (25 % of your plan): 62 % below the median of "
                      "the last seven days on this connection (65.0 Mbit/s over 6 results).\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Newest upload, 8.0 Mbit/s (40 % of your plan): fewer than three earlier "
                      "results on this connection in the last seven days (2), nothing to "
                      "compare with yet.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Count(text, "Download below 80 % of your plan in each of the last three results.\n"),
            1u)
      << text;
  EXPECT_EQ(Count(text, "Upload below 80 % of your plan in each of the last three results.\n"), 1u);
  EXPECT_NE(text.find("cut short by a crash"), std::string::npos);
}

TEST_F(LocalTimeUtc, WithoutAPlanNoShares) {
  HistoryLoad load;
  load.entries = {Down(kNow - 3 * kDay, 50), Down(kNow - 2 * kDay, 50), Down(kNow - kDay, 50),
                  Down(kNow, 50.2)};
  const std::string text = HistoryText(load, Plan{});
  EXPECT_EQ(text.find("of your plan"), std::string::npos) << text;
  EXPECT_NE(text.find("Newest download, 50.2 Mbit/s: the same as the median"), std::string::npos)
      << text;
}

TEST(HistoryText, AnSsidIsShownEscaped) {
  HistoryLoad load;
  load.entries = {Down(kNow, 10, ConnectionInfo{"wlan0", "", "evil\x1b[2J\r\nFound: x"})};
  const std::string text = HistoryText(load, Plan{});
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("\"evil\\x1B[2J\\x0D\\x0AFound: x\" on wlan0"), std::string::npos) << text;
}

TEST(HistoryText, AnEmptyHistorySaysSo) {
  EXPECT_EQ(HistoryText(HistoryLoad{}, kPlan), "No speed test in the history yet.\n");
}

TEST(HistoryCsv, OneRowPerEntryWithOutsideTextDefused) {
  HistoryLoad load;
  HistoryEntry speed =
      Down(kNow, 50.5, ConnectionInfo{"wlan0", "aa-bb-cc-00-00-02", "=cmd,\"x\"\x1b[2J"});
  speed.command = "speed";
  speed.download->grade = "B";
  speed.upload = DirectionResult{10.25, std::nullopt, ""};
  load.entries = {Up(kNow - kDay, 9), speed};
  const std::string csv = HistoryCsv(load);
  EXPECT_EQ(csv,
            "started_at,program,command,interface,gateway_mac,ssid,download_mbit_per_second,"
            "download_loaded_latency_ms,download_grade,upload_mbit_per_second,"
            "upload_loaded_latency_ms,upload_grade\r\n"
            "2027-01-09T12:00:00.000Z,pelliton-cli,upload,eth0,aa-bb-cc-00-00-01,,,,,9.000,90.0,"
            "\r\n"
            "2027-01-10T12:00:00.000Z,pelliton-cli,speed,wlan0,aa-bb-cc-00-00-02,"
            "\"'=cmd,\"\"x\"\"\\x1B[2J\",50.500,40.0,B,10.250,,\r\n");
}

TEST(HistoryJson, AC1ControlInAnSsidIsEscaped) {
  HistoryLoad load;
  load.entries = {Down(kNow, 10,
                       ConnectionInfo{"wlan0", "",
                                      "net\xc2\x9b"
                                      "2J"})};
  const std::string text = HistoryJson(load, Plan{}, "1.3.0");
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  EXPECT_EQ(Json::parse(text)["entries"][0]["connection"]["ssid"],
            "net\xc2\x9b"
            "2J");
}

TEST(HistoryJson, EveryEntryTheComparisonAndTheNote) {
  HistoryLoad load;
  load.entries = Fixture();
  const Json d = Json::parse(HistoryJson(load, kPlan, "1.3.0"));
  EXPECT_EQ(d["command"], "history");
  EXPECT_EQ(d["entries"].size(), Fixture().size());
  EXPECT_EQ(d["entries"][0]["download"]["percent_of_plan"], 100.0);
  EXPECT_TRUE(d["entries"][2]["download"].is_null());
  EXPECT_EQ(d["comparison"]["connection"]["interface"], "eth0");
  EXPECT_EQ(d["comparison"]["download"]["median_mbit_per_second"], 75.0);
  EXPECT_EQ(d["comparison"]["download"]["change_percent"], -60.0);
  EXPECT_EQ(d["comparison"]["download"]["earlier_results"], 4);
  EXPECT_TRUE(d["comparison"]["upload"]["median_mbit_per_second"].is_null());
  EXPECT_EQ(d["below_plan_three_times"], Json::array({"download", "upload"}));
}

}  // namespace
}  // namespace pelliton
