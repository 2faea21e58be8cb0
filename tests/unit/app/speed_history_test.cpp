// The history's lines: made from the run's real --json document, read back by each version's
// form, and a file with a cut last line, lines of an older and a newer version and a rotated
// part loading with every entry it holds.
#include "app/speed_history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/json_report.h"
#include "json_samples.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

using testing::TempDir;
using Json = nlohmann::ordered_json;

const ConnectionInfo kHome{"eth0", "aa-bb-cc-00-00-01", ""};

const RunRecord& Sample(const std::string& name) {
  static const std::vector<testing::SampleRun> runs = testing::SampleRuns();
  for (const auto& s : runs) {
    if (s.name == name) return s.run;
  }
  throw std::invalid_argument(name);
}

std::string DocumentOf(const std::string& sample) {
  return RunJson(Sample(sample),
                 {"1.3.0", testing::kSampleExpertUrl, "2027-01-03T08:00:00.000Z", 4});
}

TEST(SpeedHistory, ALineIsTheRunsDocumentWithItsConnection) {
  const std::optional<std::string> line = HistoryLineOf(DocumentOf("download"), kHome, "pelliton");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\n'), std::string::npos);
  const Json read = Json::parse(*line);
  EXPECT_EQ(read["version"], kJsonVersion);
  EXPECT_EQ(read["program"], "pelliton");
  EXPECT_EQ(
      read["connection"],
      Json::parse(R"({"interface": "eth0", "gateway_mac": "aa-bb-cc-00-00-01", "ssid": null})"));

  const std::optional<HistoryEntry> entry = ParseHistoryLine(*line);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->command, "download");
  EXPECT_EQ(entry->time, 1798963200);  // 2027-01-03T08:00:00Z
  EXPECT_EQ(entry->connection, kHome);
  ASSERT_TRUE(entry->download);
  EXPECT_DOUBLE_EQ(entry->download->mbit, 8.0005);
  EXPECT_FALSE(entry->upload);
}

TEST(SpeedHistory, ATestThatMeasuredNothingAddsNoLine) {
  EXPECT_FALSE(HistoryLineOf(DocumentOf("upload-failed"), kHome));
  EXPECT_FALSE(HistoryLineOf(DocumentOf("config"), kHome));
  EXPECT_FALSE(HistoryLineOf("not json", kHome));

  const TempDir dir;
  const std::string path = dir.FilePath("h.jsonl");
  EXPECT_TRUE(RecordSpeedTest(path, DocumentOf("upload-failed"), kHome));
  EXPECT_FALSE(dir.Exists("h.jsonl"));
  EXPECT_TRUE(RecordSpeedTest(path, DocumentOf("download"), kHome));
  EXPECT_EQ(LoadHistory(path).entries.size(), 1u);
}

// Each document form the history meets: version 1 (kbps alone), version 2 as download and
// upload write it, and the combined speed command with responsiveness.
struct Form {
  const char* name;
  const char* line;
  std::optional<DirectionResult> download;
  std::optional<DirectionResult> upload;
};

void PrintTo(const Form& f, std::ostream* os) {
  *os << f.name;
}

class HistoryForms : public ::testing::TestWithParam<Form> {};

TEST_P(HistoryForms, ReadsEachByItsVersion) {
  const std::optional<HistoryEntry> entry = ParseHistoryLine(GetParam().line);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->download, GetParam().download);
  EXPECT_EQ(entry->upload, GetParam().upload);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HistoryForms,
    ::testing::Values(
        Form{"version 1 download",
             R"({"version":1,"command":"download","started_at":"2026-12-01T10:00:00.000Z",)"
             R"("figure":{"kbps":12500,"latency_ms":20,"loaded_latency_ms":80}})",
             DirectionResult{12.5, 80.0, ""}, std::nullopt},
        // Version 1 had no mbit_per_second: a key of that name there is not the rate.
        Form{"version 1 reads kbps only",
             R"({"version":1,"command":"upload","started_at":"2026-12-01T10:00:00.000Z",)"
             R"("figure":{"kbps":3000,"mbit_per_second":99}})",
             std::nullopt, DirectionResult{3.0, std::nullopt, ""}},
        Form{"version 2 upload",
             R"({"version":2,"command":"upload","started_at":"2027-01-01T10:00:00.000Z",)"
             R"("figure":{"kbps":9000,"mbit_per_second":9,"loaded_latency_ms":null}})",
             std::nullopt, DirectionResult{9.0, std::nullopt, ""}},
        Form{"speed with responsiveness",
             R"({"version":2,"command":"speed","started_at":"2027-01-01T10:00:00.000Z",)"
             R"("download":{"kbps":50000,"mbit_per_second":50,"loaded_latency_ms":90,)"
             R"("responsiveness":{"loaded_median_ms":70,"loaded_p90_ms":120,"grade":"B"}},)"
             R"("upload":{"kbps":10000,"mbit_per_second":10,"loaded_latency_ms":150}})",
             DirectionResult{50.0, 70.0, "B"}, DirectionResult{10.0, 150.0, ""}},
        Form{"speed with one direction not made",
             R"({"version":2,"command":"speed","started_at":"2027-01-01T10:00:00.000Z",)"
             R"("download":null,"upload":{"kbps":10000,"mbit_per_second":10}})",
             std::nullopt, DirectionResult{10.0, std::nullopt, ""}}));

std::string Line(const std::string& command, const std::string& at, double mbit) {
  return R"({"version":2,"command":")" + command + R"(","started_at":")" + at +
         R"(","figure":{"kbps":)" + std::to_string(mbit * 1000) + R"(,"mbit_per_second":)" +
         std::to_string(mbit) + "}}";
}

TEST(SpeedHistory, AHistoryWithACutLineOtherVersionsAndARotatedPartLoadsEveryEntry) {
  const TempDir dir;
  const std::string older =
      R"({"version":1,"command":"download","started_at":"2026-12-30T10:00:00.000Z",)"
      R"("figure":{"kbps":40000}})";
  ASSERT_TRUE(dir.WriteFile("h.jsonl.1",
                            older + "\n" + Line("upload", "2026-12-31T10:00:00.000Z", 4) + "\n"));
  const std::string newer =
      R"({"version":99,"command":"download","started_at":"2027-01-01T10:00:00.000Z"})";
  ASSERT_TRUE(dir.WriteFile("h.jsonl", Line("download", "2027-01-01T10:00:00.000Z", 41) + "\n" +
                                           newer + "\n" + "garbage\n" +
                                           Line("download", "2027-01-02T10:00:00.000Z", 42) + "\n" +
                                           R"({"version":2,"command":"down)"));
  const HistoryLoad load = LoadHistory(dir.FilePath("h.jsonl"));
  EXPECT_TRUE(load.found);
  ASSERT_EQ(load.entries.size(), 4u);
  EXPECT_EQ(load.entries[0].version, 1);
  EXPECT_DOUBLE_EQ(load.entries[0].download->mbit, 40.0);
  EXPECT_DOUBLE_EQ(load.entries[1].upload->mbit, 4.0);
  EXPECT_DOUBLE_EQ(load.entries[2].download->mbit, 41.0);
  EXPECT_DOUBLE_EQ(load.entries[3].download->mbit, 42.0);
  EXPECT_EQ(load.cutLines, 1);
  EXPECT_EQ(load.newerVersion, 1);
  EXPECT_EQ(load.unreadable, 1);
  EXPECT_EQ(LoadNotes(load),
            (std::vector<std::string>{
                "Skipped 1 line of the speed history: cut short by a crash; every other result "
                "is kept.",
                "Skipped 1 line of the speed history: no speed test this program can read.",
                "Skipped 1 line of the speed history: written by a newer version of the "
                "program."}));
}

TEST(SpeedHistory, SwitchedOffItHasNoPath) {
  Settings settings;
  settings.speedHistory = 0;
  EXPECT_EQ(HistoryPathFor(settings), "");
}

}  // namespace
}  // namespace pelliton
