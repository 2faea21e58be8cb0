// The verdict catalogue as a table: its rows are the verdict id list, each headline is one line
// that begins with "Found:", and the source tree holds each headline in its row alone.
#include "diagnose/verdict_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "protocol/verdict_ids.h"

namespace pelliton {
namespace {

TEST(VerdictCatalogue, RowsAreTheVerdictIdList) {
  std::map<std::string, int> rows;
  std::set<std::string> deciding;
  for (const VerdictRow& row : kVerdictCatalogue) {
    ++rows[row.id];
    if (row.decides) {
      EXPECT_TRUE(deciding.insert(row.id).second) << row.id << " twice";
    }
  }
  const std::set<std::string> ids(verdict_id::ALL.begin(), verdict_id::ALL.end());
  for (const std::string& id : ids) EXPECT_TRUE(rows.count(id)) << id << " has no row";
  for (const auto& [id, count] : rows) {
    EXPECT_TRUE(ids.count(id)) << id << " is not in verdict_id::ALL";
    // A finding that never decides has an "up" and a "down" row; a verdict has one.
    EXPECT_EQ(count, deciding.count(id) ? 1 : 2) << id;
  }
}

TEST(VerdictCatalogue, EachHeadlineIsOneFoundLine) {
  for (const VerdictRow& row : kVerdictCatalogue) {
    const std::string headline = row.headline;
    EXPECT_EQ(headline.rfind("Found: ", 0), 0u) << row.id;
    EXPECT_EQ(headline.find_first_of("\r\n"), std::string::npos) << row.id;
    // Only the headline is a "Found:" line: the lead, the advice and the tail never hold one.
    for (const char* other : {row.lead, row.advice, row.tail}) {
      EXPECT_EQ(std::string(other).find("Found:"), std::string::npos) << row.id;
    }
    // The check's texts fill %s and %d alone; any other % would be shown as it stands.
    for (const std::string& text : {headline, std::string(row.advice)}) {
      for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        ASSERT_LT(at + 1, text.size()) << row.id;
        EXPECT_TRUE(text[at + 1] == 's' || text[at + 1] == 'd') << row.id << ": " << text;
      }
    }
    EXPECT_TRUE(std::string(row.lead).empty() || std::string(row.lead) == "\r\n") << row.id;
    EXPECT_TRUE(row.decides || row.inResultPiece) << row.id;
    EXPECT_TRUE(row.decides || row.rank == 0) << row.id;
    EXPECT_TRUE(row.exitStatus == 0 || row.exitStatus == 1) << row.id;
  }
}

// The headline as the source writes it, inside its double quotes.
std::string AsLiteral(const std::string& text) {
  std::string literal;
  for (char c : text) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  return literal;
}

// Searching a headline's text finds its row and nothing else (rows with the same headline find
// each other); no other file of the engine writes a "Found: " literal.
TEST(VerdictCatalogue, TheSourceHoldsEachHeadlineInItsRowAlone) {
  const std::filesystem::path src = std::filesystem::path(PELLITON_SOURCE_DIR) / "src";
  std::map<std::string, int> rowsOf;  // headline -> rows that have it
  for (const VerdictRow& row : kVerdictCatalogue) ++rowsOf[AsLiteral(row.headline)];
  std::map<std::string, int> found;  // headline -> lines of the tree that hold it
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    const bool catalogue = entry.path().filename() == "verdict_catalogue.h";
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      for (const auto& [headline, count] : rowsOf) {
        if (line.find('"' + headline + '"') == std::string::npos) continue;
        ++found[headline];
        EXPECT_TRUE(catalogue) << entry.path() << " holds " << headline;
      }
      const size_t text = line.find_first_not_of(' ');
      const bool comment = text != std::string::npos && line.compare(text, 2, "//") == 0;
      if (!catalogue && !comment) {
        EXPECT_EQ(line.find("\"Found: "), std::string::npos) << entry.path() << ": " << line;
        EXPECT_EQ(line.find("nFound: "), std::string::npos) << entry.path() << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 50);
  for (const auto& [headline, count] : rowsOf) {
    EXPECT_EQ(found[headline], count) << headline << " is not one literal on one line";
  }
}

}  // namespace
}  // namespace pelliton
