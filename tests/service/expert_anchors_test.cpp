// Every verdict identifier the troubleshooter emits is a section of the expert page, so a
// front-end can open the page at the advice for the verdict it got.
#include <gtest/gtest.h>

#include <string>

#include "expert_page.h"
#include "protocol/verdict_ids.h"

namespace pelliton::speedd {
namespace {

TEST(ExpertPage, EveryVerdictIdIsTheAnchorOfAFoundSection) {
  const std::string page(ExpertPage());
  for (const char* id : verdict_id::ALL) {
    const std::string anchor = std::string("<h3 id=\"") + id + "\">Found: ";
    EXPECT_EQ(page.find(anchor), page.rfind(anchor)) << id << " is not unique";
    EXPECT_NE(page.find(anchor), std::string::npos) << id;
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
