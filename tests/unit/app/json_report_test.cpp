// The --json document's values, read back as JSON: the steps with their timings and findings,
// the verdicts with their anchors, the speed figure, the configuration, and text that is no
// UTF-8. (The schema check of the same documents is the test cli_json_schema.)
#include "app/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json_samples.h"

namespace pelliton {
namespace {

using nlohmann::json;

json Document(const std::string& name) {
  for (const auto& sample : testing::SampleRuns()) {
    if (sample.name == name) {
      return json::parse(RunJson(
          sample.run, {"9.8.7", testing::kSampleExpertUrl, "2025-01-15T10:00:00.000Z", 6.5004}));
    }
  }
  ADD_FAILURE() << "no sample " << name;
  return json();
}

TEST(JsonReport, TroubleshootingStepsTimingsAndTheDecidingVerdict) {
  const json d = Document("answered");
  EXPECT_EQ(d["version"], kJsonVersion);
  EXPECT_EQ(d["program_version"], "9.8.7");
  EXPECT_EQ(d["command"], "troubleshoot");
  EXPECT_EQ(d["started_at"], "2025-01-15T10:00:00.000Z");
  EXPECT_DOUBLE_EQ(d["seconds"].get<double>(), 6.5);
  EXPECT_EQ(d["exit_status"], 0);
  EXPECT_EQ(d["host"], "www.target.test");
  EXPECT_TRUE(d["keyword"].is_null());
  ASSERT_EQ(d["steps"].size(), 3u);
  const json& adapters = d["steps"][0];
  EXPECT_EQ(adapters["id"], "adapters");
  EXPECT_EQ(adapters["outcome"], "passed");
  EXPECT_EQ(adapters["findings"], json({{"count", 1}}));
  EXPECT_DOUBLE_EQ(adapters["started"].get<double>(), 0.010);
  EXPECT_DOUBLE_EQ(adapters["seconds"].get<double>(), 0.003);  // 2.5 ms to the millisecond
  EXPECT_DOUBLE_EQ(d["steps"][1]["seconds"].get<double>(), 0.25);
  EXPECT_EQ(d["steps"][2]["outcome"], "failed");

  const json& verdict = d["verdict"];
  EXPECT_EQ(verdict["id"], "site-responding");
  EXPECT_EQ(verdict["step"], "direct-request");
  EXPECT_EQ(verdict["deciding"], true);
  EXPECT_EQ(verdict["target_answers"], true);
  EXPECT_EQ(verdict["findings"], json({{"host", "www.target.test"}}));
  EXPECT_DOUBLE_EQ(verdict["at"].get<double>(), 0.751);
  EXPECT_EQ(verdict["expert_url"], std::string(testing::kSampleExpertUrl) + "#site-responding");
  // Every verdict in order, the mail finding after it and never deciding.
  ASSERT_EQ(d["verdicts"].size(), 2u);
  EXPECT_EQ(d["verdicts"][0], verdict);
  EXPECT_EQ(d["verdicts"][1]["id"], "smtp");
  EXPECT_EQ(d["verdicts"][1]["deciding"], false);
  EXPECT_EQ(d["verdicts"][1]["target_answers"], false);
  EXPECT_EQ(d["verdicts"][1]["expert_url"], std::string(testing::kSampleExpertUrl) + "#smtp");
  EXPECT_EQ(d["report"],
            "Probing Network Adapters... passed.\r\nFound: The website http://www.target.test is "
            "responding.");
  EXPECT_FALSE(d.contains("figure"));
  EXPECT_FALSE(d.contains("config"));
}

TEST(JsonReport, AFaultVerdictAStepWithoutOutcomeAndARepeatedFinding) {
  const json d = Document("gateway-down");
  EXPECT_EQ(d["exit_status"], 1);
  EXPECT_EQ(d["verdict"]["id"], "gateway-down");
  EXPECT_EQ(d["verdict"]["target_answers"], false);
  ASSERT_EQ(d["steps"].size(), 2u);
  // The first value of a key is the one kept, as the engine's own lookup reads it.
  EXPECT_EQ(d["steps"][0]["findings"], json({{"gateway", "10.0.0.1"}}));
  EXPECT_DOUBLE_EQ(d["steps"][0]["seconds"].get<double>(), 4.0);
  EXPECT_EQ(d["steps"][1]["id"], "second-hop");
  EXPECT_TRUE(d["steps"][1]["outcome"].is_null());
  EXPECT_TRUE(d["steps"][1]["seconds"].is_null());
  EXPECT_DOUBLE_EQ(d["steps"][1]["started"].get<double>(), 5.5);
}

TEST(JsonReport, AKeywordRunHasNoVerdictAndExitsZero) {
  const json d = Document("keyword");
  EXPECT_EQ(d["keyword"], "give-us-all-trace");
  EXPECT_TRUE(d["verdict"].is_null());
  EXPECT_TRUE(d["verdicts"].empty());
  EXPECT_EQ(d["exit_status"], 0);
  EXPECT_EQ(d["report"], "Debug enabled.");
}

TEST(JsonReport, TextThatIsNoUtf8KeepsTheDocumentValid) {
  const json d = Document("not-utf8");
  EXPECT_EQ(d["host"], "caf\xef\xbf\xbd\x01.test");
  EXPECT_EQ(d["steps"][0]["findings"]["host"], "caf\xef\xbf\xbd\x01.test");
  EXPECT_EQ(d["verdict"]["id"], "not-a-host-name");
}

// U+0080..U+009F act as CSI or OSC on some terminals: the document holds them only as \u
// escapes, which read back as the same text.
TEST(JsonReport, C1ControlsAreWrittenAsEscapes) {
  for (const auto& sample : testing::SampleRuns()) {
    if (sample.name != "c1-controls") continue;
    const std::string text =
        RunJson(sample.run, {"1", "http://help.test/\u009b6n", "2025-01-15T10:00:00.000Z", 1.0});
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      EXPECT_FALSE(lead == 0xC2 && next >= 0x80 && next <= 0x9F) << "raw C1 control at " << i;
    }
    EXPECT_NE(text.find(R"("host": "a\u009b2J.test")"), std::string::npos) << text;
    const json d = json::parse(text);
    EXPECT_EQ(d["host"], "a\u009b2J.test");
    EXPECT_EQ(d["steps"][0]["findings"]["portal"], "http://portal.test/\u009d0;t\u009c");
    EXPECT_EQ(d["verdict"]["findings"]["portal"], d["steps"][0]["findings"]["portal"]);
    EXPECT_EQ(d["verdict"]["expert_url"], "http://help.test/\u009b6n#sign-in-required");
    return;
  }
  ADD_FAILURE() << "no sample c1-controls";
}

// Characters past U+009F that share the lead byte C2 stay as they are.
TEST(JsonReport, TextPastTheC1ControlsStaysAsItIs) {
  RunRecord run(CMD_TROUBLESHOOT, "\xc2\xa0\xc2\xbf\xc3\xa9.test");
  const std::string text = RunJson(run, {"1", "", "", 0});
  EXPECT_NE(text.find("\"host\": \"\xc2\xa0\xc2\xbf\xc3\xa9.test\""), std::string::npos) << text;
}

TEST(JsonReport, ADownloadFigureInKbpsAndBitsPerSecond) {
  const json d = Document("download");
  EXPECT_EQ(d["command"], "download");
  EXPECT_EQ(d["exit_status"], 0);
  const json& f = d["figure"];
  EXPECT_DOUBLE_EQ(f["kbps"].get<double>(), 8000.5);
  EXPECT_DOUBLE_EQ(f["bits_per_second"].get<double>(), 8000500.0);
  EXPECT_EQ(f["bytes"], 4000250);
  EXPECT_DOUBLE_EQ(f["seconds"].get<double>(), 4.0);
  EXPECT_EQ(f["method"], "download-stream");
  EXPECT_DOUBLE_EQ(f["latency_ms"].get<double>(), 12.5);
  EXPECT_TRUE(f["loaded_latency_ms"].is_null());
  EXPECT_EQ(f["test_site"], "http://speed.test/dl?");
  EXPECT_EQ(f["result_page"], "http://speed.test/result?8000.5");
  EXPECT_EQ(d["figures"], json::array({f}));
  EXPECT_EQ(d["steps"][0]["findings"]["download_site"], "http://speed.test/dl?");
  EXPECT_FALSE(d.contains("verdict"));
}

TEST(JsonReport, ASpeedTestNotMadeHasNoFigure) {
  const json d = Document("upload-failed");
  EXPECT_EQ(d["command"], "upload");
  EXPECT_EQ(d["exit_status"], 1);
  EXPECT_TRUE(d["figure"].is_null());
  EXPECT_TRUE(d["figures"].empty());
  EXPECT_EQ(d["steps"][1]["outcome"], "failed");
}

TEST(JsonReport, TheConfigurationAsData) {
  const json d = Document("config");
  EXPECT_EQ(d["exit_status"], 0);
  const json& c = d["config"];
  EXPECT_EQ(c["adapters_read"], true);
  ASSERT_EQ(c["adapters"].size(), 2u);
  EXPECT_EQ(c["adapters"][0], json::parse(R"({
      "name": "eth0", "description": "Virtual Ethernet", "type": 6,
      "hardware_address": "02-00-00-00-00-02", "dhcp_enabled": true, "dhcp_server": "10.0.0.1",
      "lease_obtained": 1700000000, "lease_expires": 1700003600,
      "addresses": [{"address": "10.0.0.2", "mask": "255.255.255.0"}],
      "gateways": ["10.0.0.1"], "dns_servers": ["10.0.0.53"]})"));
  // Unknown values are null, not empty texts or zero times.
  EXPECT_TRUE(c["adapters"][1]["dhcp_server"].is_null());
  EXPECT_TRUE(c["adapters"][1]["lease_obtained"].is_null());
  EXPECT_TRUE(c["adapters"][1]["lease_expires"].is_null());
  EXPECT_EQ(c["tables_read"], true);
  EXPECT_EQ(c["addresses"][1], json::parse(R"({"interface": "eth0", "family": "ipv6",
      "address": "fe80::2", "prefix_length": 64})"));
  EXPECT_EQ(c["routes"][0], json::parse(R"({"family": "ipv4", "destination": "0.0.0.0",
      "prefix_length": 0, "gateway": "10.0.0.1", "interface": "eth0", "metric": 100,
      "table": "main", "type": "unicast"})"));
  EXPECT_TRUE(c["routes"][1]["gateway"].is_null());
  EXPECT_EQ(c["neighbours"][0], json::parse(R"({"family": "ipv4", "address": "10.0.0.1",
      "hardware_address": "02-00-00-00-00-01", "interface": "eth0", "state": "reachable"})"));

  const json unread = Document("config-unread")["config"];
  EXPECT_EQ(unread["adapters_read"], false);
  EXPECT_EQ(unread["tables_read"], false);
  EXPECT_TRUE(unread["routes"].empty());
}

TEST(JsonReport, TheDocumentEndsWithALineEnd) {
  const auto samples = testing::SampleRuns();
  const std::string text = RunJson(samples.front().run, {"1", "", "", 0});
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

struct AnchorRow {
  const char* setting;
  const char* verdict;
  const char* expected;
};

class ExpertAnchor : public ::testing::TestWithParam<AnchorRow> {};

TEST_P(ExpertAnchor, IsTheAddressWithTheVerdictAsItsFragment) {
  EXPECT_EQ(ExpertAnchorUrl(GetParam().setting, GetParam().verdict), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExpertAnchor,
    ::testing::Values(AnchorRow{"http://speed.test/kestrune/expert.php", "stack",
                                "http://speed.test/kestrune/expert.php#stack"},
                      // A fragment the setting already has gives way to the verdict's.
                      AnchorRow{"http://speed.test/expert.php#top", "no-dns",
                                "http://speed.test/expert.php#no-dns"},
                      AnchorRow{"https://help.test/page?lang=en", "proxy-broken",
                                "https://help.test/page?lang=en#proxy-broken"}));

}  // namespace
}  // namespace pelliton
