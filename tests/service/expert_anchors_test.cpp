// Every verdict of the troubleshooter's catalogue is a section of the expert page, so a
// front-end can open the page at the advice for the verdict it got; the section's heading quotes
// the verdict's headline.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagnose/verdict_catalogue.h"
#include "expert_page.h"
#include "protocol/verdict_ids.h"

namespace pelliton::speedd {
namespace {

// The heading of the section with this anchor, its entities read back; empty when there is none.
std::string Heading(const std::string& page, const std::string& id) {
  const std::string open = "<h3 id=\"" + id + "\">";
  const size_t at = page.find(open);
  if (at == std::string::npos) return {};
  const size_t start = at + open.size();
  std::string heading = page.substr(start, page.find("</h3>", start) - start);
  for (const auto& [entity, c] :
       {std::pair{"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t i = heading.find(entity); i != std::string::npos; i = heading.find(entity, i)) {
      heading.replace(i, std::strlen(entity), c);
      i += std::strlen(c);
    }
  }
  return heading;
}

TEST(ExpertPage, EveryVerdictIdIsTheAnchorOfAFoundSection) {
  const std::string page(ExpertPage());
  for (const char* id : verdict_id::ALL) {
    const std::string anchor = std::string("<h3 id=\"") + id + "\">Found: ";
    EXPECT_EQ(page.find(anchor), page.rfind(anchor)) << id << " is not unique";
    EXPECT_NE(page.find(anchor), std::string::npos) << id;
  }
}

// A row without a section, or a section that quotes another verdict, fails here.
TEST(ExpertPage, EveryCatalogueRowHasASectionThatQuotesItsHeadline) {
  const std::string page(ExpertPage());
  for (const VerdictRow& row : kVerdictCatalogue) {
    const std::string anchor = std::string("<h3 id=\"") + row.id + "\">Found: ";
    EXPECT_EQ(page.find(anchor), page.rfind(anchor)) << row.id << " is not unique";
    ASSERT_NE(page.find(anchor), std::string::npos) << row.id << " has no section";
    // The headline up to its first conversion, without the blanks that end it.
    std::string quoted(row.headline, std::strcspn(row.headline, "%"));
    while (!quoted.empty() && quoted.back() == ' ') quoted.pop_back();
    EXPECT_NE(Heading(page, row.id).find(quoted), std::string::npos)
        << row.id << ": " << Heading(page, row.id) << " does not quote " << quoted;
  }
}

TEST(ExpertPage, TelnetSectionQuotesBothFindings) {
  const std::string page(ExpertPage());
  const size_t section = page.find("<h3 id=\"telnet\">");
  ASSERT_NE(section, std::string::npos);
  const std::string heading = page.substr(section, page.find("</h3>", section) - section);
  EXPECT_NE(heading.find("Found: Telnet server is up and running."), std::string::npos);
  EXPECT_NE(heading.find("Found: Telnet server is down."), std::string::npos);
}

}  // namespace
}  // namespace pelliton::speedd
