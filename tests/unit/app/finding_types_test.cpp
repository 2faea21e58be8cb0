// Every finding of the engine has its type, here and in the published schema, and the
// document gives each as that type.
#include "app/finding_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "app/json_report.h"
#include "app/run_record.h"
#include "core/result_event.h"

namespace pelliton {
namespace {

using nlohmann::json;

// The keys the engine's sources give findings under: each {"key", value} of a Findings list
// (a value that is no pointer; the upload receipt's field table has those).
std::set<std::string> EngineFindingKeys() {
  std::set<std::string> keys;
  const std::regex finding(R"re(\{"([a-z][a-z0-9-]*)", [^&])re");
  for (const char* area : {"core", "diagnose", "netinfo", "speed", "worker"}) {
    const auto dir = std::filesystem::path(PELLITON_SOURCE_DIR) / "src" / area;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator it(text.begin(), text.end(), finding), end; it != end; ++it) {
        keys.insert((*it)[1].str());
      }
    }
  }
  return keys;
}

TEST(FindingTypes, TypeEveryFindingTheEngineGives) {
  const std::set<std::string> keys = EngineFindingKeys();
  // The scan itself must see the findings it is there for.
  ASSERT_TRUE(keys.count("http-status") == 1 && keys.count("gateway") == 1);
  for (const std::string& key : keys) {
    EXPECT_NE(FindingTypeOf(key), nullptr) << "the finding \"" << key << "\" has no type";
  }
}

TEST(FindingTypes, AgreeWithTheSchema) {
  std::ifstream in(std::filesystem::path(PELLITON_SOURCE_DIR) / "docs" /
                   "pelliton-cli.schema.json");
  const json schema = json::parse(in);
  const json& properties = schema["$defs"]["findings"]["properties"];
  EXPECT_EQ(schema["$defs"]["findings"]["additionalProperties"], false);
  EXPECT_EQ(properties.size(), std::size(kFindingTypes));
  for (const FindingTyping& typing : kFindingTypes) {
    const std::string key = FindingJsonKey(typing.key);
    ASSERT_TRUE(properties.contains(key)) << key;
    const json& type = properties[key]["type"];
    switch (typing.type) {
      case FindingType::kText:
        EXPECT_EQ(type, "string") << key;
        break;
      case FindingType::kInteger:
        EXPECT_EQ(type, json({"integer", "null"})) << key;
        break;
      case FindingType::kBoolean:
        EXPECT_EQ(type, json({"boolean", "null"})) << key;
        break;
    }
  }
}

TEST(FindingTypes, TheDocumentGivesEachAsItsType) {
  RunRecord run(CMD_TROUBLESHOOT, "h.test");
  run.AddResult(ResultEvent::Began("web"), 0.0);
  run.AddResult(ResultEvent::Ended("web", true,
                                   {{"host", "h.test"},
                                    {"port", "80"},
                                    {"http-status", "404"},
                                    {"answered", "yes"},
                                    {"proxy", "no"},
                                    {"proxy-port", "80x"},
                                    {"count", ""},
                                    {"dns-servers", "-1"}}),
                0.1);
  const json d = json::parse(RunJson(run, {"1", "http://e.test/x", "2025-01-15T10:00:00.000Z", 1}));
  EXPECT_EQ(d["steps"][0]["findings"], json({{"host", "h.test"},
                                             {"port", 80},
                                             {"http_status", 404},
                                             {"answered", true},
                                             {"proxy", false},
                                             {"proxy_port", nullptr},
                                             {"count", nullptr},
                                             {"dns_servers", -1}}));
}

}  // namespace
}  // namespace pelliton
