// What a host text names (a pasted address, host:port, an IPv4 or IPv6 address), and a whole
// troubleshooting run on each such text: the probes go to the host and port it names, an
// address is never looked up, and the texts name the host.
#include "diagnose/host_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;

enum class Literal { None, V4, V6 };

struct ParseCase {
  const char* text;
  const char* host;
  uint16_t port;
  Literal literal;
  const char* authority;
};

TEST(HostText, NamesTheHostAndPort) {
  const ParseCase cases[] = {
      {"site.test", "site.test", 80, Literal::None, "site.test"},
      {"  site.test  ", "site.test", 80, Literal::None, "site.test"},
      {"  http://site.test/shop/index.html?id=1 ", "site.test", 80, Literal::None, "site.test"},
      {"HTTP://site.test?x=1", "site.test", 80, Literal::None, "site.test"},
      {"site.test:8080", "site.test", 8080, Literal::None, "site.test:8080"},
      {"site.test:", "site.test", 80, Literal::None, "site.test"},
      {"10.0.0.9", "10.0.0.9", 80, Literal::V4, "10.0.0.9"},
      {"10.0.0.9:81", "10.0.0.9", 81, Literal::V4, "10.0.0.9:81"},
      {"http://10.0.0.9:81/", "10.0.0.9", 81, Literal::V4, "10.0.0.9:81"},
      {"::1", "::1", 80, Literal::V6, "[::1]"},
      {" [2001:db8::1]:8080 ", "2001:db8::1", 8080, Literal::V6, "[2001:db8::1]:8080"},
      {"[2001:db8::1]", "2001:db8::1", 80, Literal::V6, "[2001:db8::1]"},
      {"http://[::1]/x", "::1", 80, Literal::V6, "[::1]"},
      // Only look like an address: the text (without its blanks) is the name.
      {"site.test:0", "site.test:0", 80, Literal::None, "site.test:0"},
      {"site.test:99999", "site.test:99999", 80, Literal::None, "site.test:99999"},
      {"site.test:80x", "site.test:80x", 80, Literal::None, "site.test:80x"},
      {"a:b:c", "a:b:c", 80, Literal::None, "a:b:c"},
      {"[site.test]:80", "[site.test]:80", 80, Literal::None, "[site.test]:80"},
      {"http://", "http://", 80, Literal::None, "http://"},
      {"http://:80/", "http://:80/", 80, Literal::None, "http://:80/"},
      {"1://site.test", "1://site.test", 80, Literal::None, "1://site.test"},
      {"   ", "", 80, Literal::None, ""},
      {" site test:81 ", "site test:81", 80, Literal::None, "site test:81"},
      {"http://site test/", "http://site test/", 80, Literal::None, "http://site test/"},
  };
  for (const ParseCase& c : cases) {
    const HostTarget t = ParseHostText(c.text);
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.webPort, c.port) << c.text;
    EXPECT_EQ(t.literal, c.literal != Literal::None) << c.text;
    if (c.literal != Literal::None) {
      EXPECT_EQ(t.address.family,
                c.literal == Literal::V4 ? IpAddress::Family::Ipv4 : IpAddress::Family::Ipv6)
          << c.text;
    }
    EXPECT_EQ(t.Authority(), c.authority) << c.text;
    EXPECT_FALSE(t.https) << c.text;
  }
}

// An https:// address is asked over TLS, on 443 unless it names a port; the authority leaves
// out the scheme's own port as it leaves out 80 for http.
TEST(HostText, HttpsAddressesKeepTheirScheme) {
  const ParseCase cases[] = {
      {"https://site.test/a", "site.test", 443, Literal::None, "site.test"},
      {" HTTPS://site.test:443 ", "site.test", 443, Literal::None, "site.test"},
      {"https://user:pw@site.test:8443/a#b", "site.test", 8443, Literal::None, "site.test:8443"},
      {"https://site.test:80/", "site.test", 80, Literal::None, "site.test:80"},
      {"https://[2001:db8::1]/x", "2001:db8::1", 443, Literal::V6, "[2001:db8::1]"},
      {"https://10.0.0.9", "10.0.0.9", 443, Literal::V4, "10.0.0.9"},
  };
  for (const ParseCase& c : cases) {
    const HostTarget t = ParseHostText(c.text);
    EXPECT_TRUE(t.https) << c.text;
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.webPort, c.port) << c.text;
    EXPECT_EQ(t.literal, c.literal != Literal::None) << c.text;
    EXPECT_EQ(t.Authority(), c.authority) << c.text;
  }
}

// --- whole runs ---

std::vector<std::string> MailClosed() {
  return {"\r\nProbing SMTP Server... ",   "failed.\r\nFound: SMTP server is down.\r\n",
          "\r\nProbing POP Server... ",    "failed.\r\nFound: POP server is down.\r\n",
          "\r\nProbing Telnet Server... ", "failed.\r\nFound: Telnet server is down.\r\n"};
}

class HostTextRun : public ::testing::Test {
 protected:
  HostTextRun() {
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.settings.receiveTimeoutMs = 500;
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}},
                           {"reference.test.", {{127, 0, 0, 3}}},
                           {"reference.test", {{127, 0, 0, 3}}}};
  }

  std::vector<ReportItem> Run(const std::string& typed) {
    ProbeEngine engine(fake.platform());
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, typed, &target);
    ::testing::internal::GetCapturedStderr();
    return target.Items();
  }

  TempDir tools;
  FakePlatform fake;
  RecordingTarget target;
};

struct RunCase {
  const char* typed;
  const char* ip;         // where the probes connect
  uint16_t port;          // the web port
  const char* authority;  // as the texts and the request name it
};

// The target answers on the host and port the text names: the texts name that host, the
// request asks for it, the mail probes go to the same host, and an address is not looked up.
TEST_F(HostTextRun, ProbesTheHostTheTextNames) {
  const RunCase cases[] = {
      {"  http://site.test/shop/index.html?id=1 ", "127.0.0.2", 80, "site.test"},
      {"site.test:8080", "127.0.0.2", 8080, "site.test:8080"},
      {"10.0.0.9", "10.0.0.9", 80, "10.0.0.9"},
      {"::1", "::1", 80, "[::1]"},
      {"[2001:db8::1]:8080", "2001:db8::1", 8080, "[2001:db8::1]:8080"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.typed);
    fake.connector.Script(
        c.ip, c.port,
        std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}});
    target.Clear();
    fake.resolver.asked.clear();
    const auto messages = Run(c.typed);
    std::vector<std::string> expected = kHealthyHead;
    const std::string a = c.authority;
    expected.push_back("Probing web host " + a + "... passed.\r\n\r\n");
    expected.push_back("Found: The website http://" + a +
                       " is responding.  \r\n\r\nThe Web application may have experienced some "
                       "difficulties. \r\nPlease try to click the refresh button. \r\nContact "
                       "the web site admin if the problem persists");
    for (const auto& piece : MailClosed()) expected.push_back(piece);
    ASSERT_FALSE(messages.empty());
    std::vector<std::string> texts;
    for (size_t i = 0; i + 1 < messages.size(); ++i) texts.push_back(testing::PieceOf(messages[i]));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(messages.back(), ReportItem(Completion{0, 1}))
        << "the window keeps the text as typed";

    const std::string sent = fake.connector.Sent(c.ip, c.port).at(0);
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET http://" + a + "/index.html HTTP/1.0");
    EXPECT_NE(sent.find("\r\nHost:" + a + "\r\n"), std::string::npos) << sent;
    const auto asked = fake.resolver.asked;
    EXPECT_TRUE(std::find(asked.begin(), asked.end(), c.ip) == asked.end()) << "looked up";
  }
  // Every probe went to the named host: the web port, then the mail ports.
  const auto attempts = fake.connector.Attempts();
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "[2001:db8::1]:8080"), 1);
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "[2001:db8::1]:25"), 1);
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "127.0.0.2:8080"), 1);
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "10.0.0.9:110"), 1);
}

// An IPv6 address that does not answer on its web port: its name step shows the address as it
// is, and the verdict names it as a URL does.
TEST_F(HostTextRun, AnAddressIsNotLookedUp) {
  fake.connector.Script(
      "127.0.0.3", 80,
      std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"}});
  const auto messages = Run("[2001:db8::1]:8080");
  std::vector<std::string> expected = kHealthyHead;
  for (const char* piece :
       {"Probing proxy configuration... ", "\r\nProbing DNS Configuration... ",
        "passed.\r\nDNS server is configured.\r\n", "\r\nProbing domain name server... ",
        "passed.\r\nIP address of reference.test is found: 127.0.0.3.\r\n",
        "\r\nProbing DNS server for host name 2001:db8::1... ", "successful. \r\n",
        "IP address of 2001:db8::1 is 2001:db8::1.\r\n",
        "\r\nProbing the web server on destination host... ", "successful.\r\n",
        "\r\nFound: The website http://[2001:db8::1]:8080 is not responding.  \r\n\r\nThe Web "
        "application may have experienced some difficulties \r\nif you see connection problems "
        "to the web site. \r\nPlease try to click the refresh button. \r\nContact the web site "
        "admin if the problem persists\r\n"}) {
    expected.push_back(piece);
  }
  for (const auto& piece : MailClosed()) expected.push_back(piece);
  ASSERT_FALSE(messages.empty());
  std::vector<std::string> texts;
  for (size_t i = 0; i + 1 < messages.size(); ++i) texts.push_back(testing::PieceOf(messages[i]));
  EXPECT_EQ(texts, expected);
  const auto asked = fake.resolver.asked;
  EXPECT_TRUE(std::find(asked.begin(), asked.end(), "2001:db8::1") == asked.end());
  EXPECT_EQ(fake.connector.Attempts().front(), "[2001:db8::1]:8080");
}

// Blanks alone name no host: nothing to keep in the history.
TEST_F(HostTextRun, BlanksAloneCompleteWithZero) {
  fake.adapters.status = ERROR_NO_DATA_STATUS;
  const auto messages = Run("   ");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), ReportItem(Completion{0, 0}));
}

}  // namespace
}  // namespace pelliton
