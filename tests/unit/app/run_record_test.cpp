// The exit status a run ends with: the deciding verdict of a troubleshooting run (its catalogue
// row and the table in docs/exit-status.md, read here, so the three cannot part), a keyword run, a
// speed test with and without a figure, ShowConfig.
#include "app/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/step_ids.h"
#include "diagnose/verdict_catalogue.h"
#include "protocol/verdict_ids.h"

namespace pelliton {
namespace {

struct Documented {
  std::string begins;  // the column "The verdict begins": "…" stands for a host or a name
  int status = -1;
};

// verdict id -> what the row "| `id` | begins | N |" of the table says.
std::map<std::string, Documented> DocumentedVerdicts() {
  std::ifstream in(std::string(PELLITON_SOURCE_DIR) + "/docs/exit-status.md");
  std::map<std::string, Documented> rows;
  const std::regex row(R"(^\| `([a-z-]+)` \| (.*) \| ([0-9]) \|$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, row)) rows[m[1]] = {m[2], std::stoi(m[3])};
  }
  return rows;
}

// A headline's words up to its first conversion, without the blanks that end it.
std::string LiteralStart(const char* headline) {
  std::string text(headline, std::strcspn(headline, "%"));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

RunRecord Decided(const std::string& verdict) {
  RunRecord run(CMD_TROUBLESHOOT, "www.target.test");
  run.AddResult(ResultEvent::Found(verdict, "some-step", true), 1.0);
  return run;
}

TEST(ExitStatus, EveryDecidingVerdictAsTheDocumentedTableSays) {
  const std::map<std::string, Documented> documented = DocumentedVerdicts();
  std::set<std::string> seen;
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (!row.decides) continue;
    seen.insert(row.id);
    auto it = documented.find(row.id);
    ASSERT_NE(it, documented.end()) << row.id << " is not in docs/exit-status.md";
    EXPECT_EQ(Decided(row.id).ExitStatus(), it->second.status) << row.id;
    EXPECT_EQ(row.exitStatus, it->second.status) << row.id;
    // The table quotes the headline: up to where one of them stops (a conversion, "…", or the
    // table's shorter quote), the two read the same.
    const std::string headline = LiteralStart(row.headline);
    const std::string begins = it->second.begins.substr(0, it->second.begins.find("…"));
    const size_t common = std::min(headline.size(), begins.size());
    EXPECT_GE(common, std::string("Found: ").size() + 1) << row.id;
    EXPECT_EQ(headline.substr(0, common), begins.substr(0, common)) << row.id;
  }
  for (const auto& [id, row] : documented) {
    EXPECT_TRUE(seen.count(id)) << "docs/exit-status.md lists " << id << ", no deciding verdict";
  }
  // The answers are few; a table that listed none would pass the loop above.
  int answered = 0;
  for (const auto& [id, row] : documented) answered += row.status == 0 ? 1 : 0;
  EXPECT_EQ(answered, 4);
}

// The findings that never decide are named below the table instead.
TEST(ExitStatus, TheDocumentNamesEveryFindingThatNeverDecides) {
  std::ifstream in(std::string(PELLITON_SOURCE_DIR) + "/docs/exit-status.md");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t line = text.find("never a deciding verdict");
  ASSERT_NE(line, std::string::npos);
  const size_t start = text.rfind('\n', line) + 1;
  const std::string sentence = text.substr(start, text.find('\n', line) - start);
  int findings = 0;
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (row.decides) continue;
    ++findings;
    EXPECT_NE(sentence.find(std::string("`") + row.id + "`"), std::string::npos) << row.id;
  }
  EXPECT_GT(findings, 0);
}

struct RunRow {
  const char* name;
  WorkerCommand command;
  std::vector<ResultEvent> events;
  int status;
};

void PrintTo(const RunRow& row, std::ostream* os) {
  *os << row.name;
}

class RunExitStatus : public ::testing::TestWithParam<RunRow> {};

TEST_P(RunExitStatus, Is) {
  RunRecord run(GetParam().command, "host");
  double at = 0.0;
  for (const ResultEvent& e : GetParam().events) run.AddResult(e, at += 0.1);
  EXPECT_EQ(run.ExitStatus(), GetParam().status);
}

const SpeedFigure kFigure{512.0, 256000, 4.0, speed_method::DOWNLOAD_STREAM, "s", "r"};

INSTANTIATE_TEST_SUITE_P(
    Rows, RunExitStatus,
    ::testing::Values(
        RunRow{"keyword",
               CMD_TROUBLESHOOT,
               {ResultEvent::Began(step_id::KEYWORD), ResultEvent::Ended(step_id::KEYWORD, true)},
               0},
        RunRow{"no verdict at all", CMD_TROUBLESHOOT, {ResultEvent::Began("adapters")}, 1},
        // A mail finding that says a server is up never decides, before or after the verdict.
        RunRow{"only mail findings",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found(verdict_id::SMTP, step_id::SMTP, false)},
               1},
        RunRow{"answered, then the mail server down",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found(verdict_id::SITE_RESPONDING, "direct-request", true),
                ResultEvent::Found(verdict_id::SMTP, step_id::SMTP, false)},
               0},
        RunRow{"no gateway, then the mail server up",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found(verdict_id::NO_GATEWAY, "gateway-config", true),
                ResultEvent::Found(verdict_id::SMTP, step_id::SMTP, false)},
               1},
        // The first deciding verdict settles it; one that came later does not.
        RunRow{"a fault first",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found(verdict_id::GATEWAY_DOWN, "gateway-ping", true),
                ResultEvent::Found(verdict_id::SITE_RESPONDING, "direct-request", true)},
               1},
        RunRow{"an id the catalogue does not know",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found("no-such-verdict", "direct-request", true)},
               1},
        RunRow{"an answer that does not decide",
               CMD_TROUBLESHOOT,
               {ResultEvent::Found(verdict_id::SITE_RESPONDING, "direct-request", false)},
               1},
        RunRow{"download measured",
               CMD_DOWNLOAD_TEST,
               {ResultEvent::Ended(step_id::DOWNLOAD, true),
                ResultEvent::Figure(step_id::DOWNLOAD, kFigure)},
               0},
        RunRow{"download not made",
               CMD_DOWNLOAD_TEST,
               {ResultEvent::Ended(step_id::TEST_SITES, false),
                ResultEvent::Ended(step_id::DOWNLOAD, false)},
               1},
        RunRow{
            "upload measured", CMD_UPLOAD_TEST, {ResultEvent::Figure(step_id::UPLOAD, kFigure)}, 0},
        RunRow{"upload not made", CMD_UPLOAD_TEST, {ResultEvent::Ended(step_id::UPLOAD, false)}, 1},
        RunRow{"speed with both directions",
               CMD_SPEED_TEST,
               {ResultEvent::Figure(step_id::DOWNLOAD, kFigure),
                ResultEvent::Figure(step_id::UPLOAD, kFigure)},
               0},
        RunRow{"speed with the download only",
               CMD_SPEED_TEST,
               {ResultEvent::Figure(step_id::DOWNLOAD, kFigure),
                ResultEvent::Ended(step_id::UPLOAD, false)},
               1},
        RunRow{"speed with the upload only",
               CMD_SPEED_TEST,
               {ResultEvent::Ended(step_id::DOWNLOAD, false),
                ResultEvent::Figure(step_id::UPLOAD, kFigure)},
               1},
        RunRow{"config", CMD_SHOW_CONFIG, {}, 0}));

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

// A verdict that can come either way says in its event whether the target answered; the exit
// status is the row's either way.
TEST(TargetAnswers, AVerdictsOwnFindingSaysItInPlaceOfTheRow) {
  const auto event = [](const char* id, Findings found) {
    return ResultEvent::Found(id, "some-step", true, std::move(found));
  };
  EXPECT_TRUE(VerdictSaysTargetAnswers(event(verdict_id::LINE_LOSS, {})));
  EXPECT_TRUE(VerdictSaysTargetAnswers(event(verdict_id::LINE_LOSS, {{"target-answered", "yes"}})));
  EXPECT_FALSE(VerdictSaysTargetAnswers(event(verdict_id::LINE_LOSS, {{"target-answered", "no"}})));
  // The finding never makes a row that says the target did not answer say it did.
  EXPECT_FALSE(
      VerdictSaysTargetAnswers(event(verdict_id::NETWORK_PROBLEMS, {{"target-answered", "yes"}})));
  EXPECT_TRUE(VerdictSaysTargetAnswers(event(verdict_id::SITE_RESPONDING, {})));
  EXPECT_EQ(Decided(verdict_id::LINE_LOSS).ExitStatus(), 1);
  EXPECT_EQ(Decided(verdict_id::SITE_RESPONDING).ExitStatus(), 0);
}

}  // namespace
}  // namespace pelliton
