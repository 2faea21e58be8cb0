// The exit status a run ends with: the deciding verdict of a troubleshooting run (the table in
// docs/exit-status.md, read here, so the two cannot part), a keyword run, a speed test with and
// without a figure, ShowConfig.
#include "app/run_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "protocol/verdict_ids.h"
#include "worker/step_ids.h"

namespace pelliton {
namespace {

// verdict id -> status, from the rows "| `id` | ... | N |" of the table.
std::map<std::string, int> DocumentedStatuses() {
  std::ifstream in(std::string(PELLITON_SOURCE_DIR) + "/docs/exit-status.md");
  std::map<std::string, int> statuses;
  const std::regex row(R"(^\| `([a-z-]+)` \|.*\| ([0-9]) \|$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, row)) statuses[m[1]] = std::stoi(m[2]);
  }
  return statuses;
}

RunRecord Decided(const std::string& verdict) {
  RunRecord run(CMD_TROUBLESHOOT, "www.target.test");
  run.AddResult(ResultEvent::Found(verdict, "some-step", true), 1.0);
  return run;
}

TEST(ExitStatus, EveryDecidingVerdictAsTheDocumentedTableSays) {
  const std::map<std::string, int> documented = DocumentedStatuses();
  const std::set<std::string> services = {verdict_id::SMTP, verdict_id::POP, verdict_id::TELNET};
  std::set<std::string> seen;
  for (const char* id : verdict_id::ALL) {
    if (services.count(id)) continue;
    seen.insert(id);
    auto it = documented.find(id);
    ASSERT_NE(it, documented.end()) << id << " is not in docs/exit-status.md";
    EXPECT_EQ(Decided(id).ExitStatus(), it->second) << id;
  }
  for (const auto& [id, status] : documented) {
    EXPECT_TRUE(seen.count(id)) << "docs/exit-status.md lists " << id << ", no deciding verdict";
  }
  // The answers are few; a table that listed none would pass the loop above.
  int answered = 0;
  for (const auto& [id, status] : documented) answered += status == 0 ? 1 : 0;
  EXPECT_EQ(answered, 3);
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
        RunRow{"config", CMD_SHOW_CONFIG, {}, 0}));

}  // namespace
}  // namespace pelliton
