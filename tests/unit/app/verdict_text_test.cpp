// The verdict's text for the --json document, found in the report by the catalogue's row.
#include "app/verdict_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelliton {
namespace {

struct Case {
  const char* name;
  const char* report;
  const char* verdict;
  std::optional<VerdictText> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class VerdictTextTable : public ::testing::TestWithParam<Case> {};

TEST_P(VerdictTextTable, FindsWhatTheReportShows) {
  const Case& c = GetParam();
  const std::optional<VerdictText> got = FindVerdictText(c.report, c.verdict);
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (!got) return;
  EXPECT_EQ(got->headline, c.expected->headline);
  EXPECT_EQ(got->advice, c.expected->advice);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, VerdictTextTable,
    ::testing::Values(
        Case{"headline and advice, CR LF and trailing blanks gone",
             "Probing... passed.\r\nFound: The website http://www.a.test is responding.  \r\n\r\n"
             "The Web application may have experienced some difficulties. \r\nPlease try to click "
             "the refresh button. \r\nContact the web site admin if the problem persists\r\n",
             "site-responding",
             VerdictText{"Found: The website http://www.a.test is responding.",
                         "The Web application may have experienced some difficulties.\nPlease "
                         "try to click the refresh button.\nContact the web site admin if the "
                         "problem persists"}},
        Case{"a number and a name filled in",
             "\r\nFound: The proxy at proxy.test:3128 requires authentication.\r\n\r\nNo user "
             "name and password are configured for it. \r\nEnter the ones your proxy admin gave "
             "you in the proxy settings \r\n(or as http://user:password@host:port/ in "
             "http_proxy) and try again.",
             "proxy-auth-required",
             VerdictText{"Found: The proxy at proxy.test:3128 requires authentication.",
                         "No user name and password are configured for it.\nEnter the ones your "
                         "proxy admin gave you in the proxy settings\n(or as "
                         "http://user:password@host:port/ in http_proxy) and try again."}},
        Case{"a verdict without advice", "\r\nFound: HTTP Proxy configuration is invalid.\r\n",
             "proxy-invalid", VerdictText{"Found: HTTP Proxy configuration is invalid.", ""}},
        Case{"advice the report does not show",
             "Found: The website http://www.a.test is responding.", "site-responding",
             VerdictText{"Found: The website http://www.a.test is responding.", std::nullopt}},
        // A host name cannot reach across lines to another verdict's words.
        Case{"no placeholder across a line end",
             "Found: The website http://a.test is not\r\nresponding.", "site-responding",
             std::nullopt},
        // A placeholder ends where its line does: a dot inside the text filled in is no end.
        Case{"a placeholder whose text holds the dot that follows it",
             "\r\nFound: the console tool ping was not found in /opt/pelliton-1.2/libexec.\r\n\r\n"
             "The network was not tested: Pelliton needs this tool to probe it. \r\nReinstall "
             "Pelliton, or set ToolDir (PELLITON_TOOL_DIR) to the folder that holds its console "
             "tools.\r\n",
             "tool-missing",
             VerdictText{"Found: the console tool ping was not found in /opt/pelliton-1.2/libexec.",
                         "The network was not tested: Pelliton needs this tool to probe it.\n"
                         "Reinstall Pelliton, or set ToolDir (PELLITON_TOOL_DIR) to the folder "
                         "that holds its console tools."}},
        // The mail services' ids have a row for up and one for down.
        Case{"the second row of an id", "Found: SMTP server is down.\r\n", "smtp",
             VerdictText{"Found: SMTP server is down.", ""}},
        Case{"another verdict's text", "Found: Default gateway is not responding.",
             "site-responding", std::nullopt},
        Case{"no such verdict", "Found: Default gateway is not responding.", "bogus",
             std::nullopt}));

}  // namespace
}  // namespace pelliton
