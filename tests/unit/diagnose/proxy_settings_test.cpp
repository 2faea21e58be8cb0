#include "diagnose/proxy_settings.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace pelliton {
namespace {

using testing::FakeProxySource;
using Kind = UserProxyConfig::Kind;

struct SplitRow {
  const char* text;
  const char* host;
  int32_t port;
  ProxyState state;
};

// Plain texts split at the last colon; URL forms as URLs.
const SplitRow kSplitRows[] = {
    {"proxy:8080", "proxy", 8080, PROXY_VALID},
    {"proxy", "proxy", 80, PROXY_VALID},
    {"proxy:", "", 0, PROXY_INVALID},
    {"proxy:abc", "", 0, PROXY_INVALID},
    {"proxy:3128x", "proxy", 3128, PROXY_VALID},
    {":8080", ":8080", 80, PROXY_VALID},
    {"", "", 80, PROXY_VALID},
    {"http=a:8080;https=b:3128", "http=a:8080;https=b", 3128, PROXY_VALID},
    {"proxy: 3128", "proxy", 3128, PROXY_VALID},
    {"proxy:-5", "proxy", -5, PROXY_VALID},
    {"proxy:0", "", 0, PROXY_INVALID},
    {"http://host:3128/", "host", 3128, PROXY_VALID},
    {"http://host:3128", "host", 3128, PROXY_VALID},
    {"http://host/", "host", 80, PROXY_VALID},
    {"http://host", "host", 80, PROXY_VALID},
    {"http://user:secret@host:3128", "host", 3128, PROXY_VALID},
    {"http://user@host:3128/path?q", "host", 3128, PROXY_VALID},
    {"user:secret@host:8080", "host", 8080, PROXY_VALID},
    {"http://host:0/", "", 0, PROXY_INVALID},
    {"http://[::1]:3128/", "::1", 3128, PROXY_VALID},
    {"host:3128/", "host", 3128, PROXY_VALID},
};

class SplitTable : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitTable, HostPortAndState) {
  const SplitRow& row = GetParam();
  FakeProxySource source;
  source.config.kind = Kind::Manual;
  source.config.serverText = row.text;
  ProxySettings s = ReadProxySettings(source);
  EXPECT_EQ(s.proxyState, row.state);
  EXPECT_EQ(s.serverText, row.text);
  EXPECT_EQ(s.proxyHost, row.host);
  EXPECT_EQ(s.proxyPort, row.port);
}

INSTANTIATE_TEST_SUITE_P(ServerTexts, SplitTable, ::testing::ValuesIn(kSplitRows));

TEST(ProxyStates, EachConfigurationKind) {
  FakeProxySource source;
  source.config.kind = Kind::NotFound;
  EXPECT_EQ(ReadProxySettings(source).proxyState, PROXY_NOT_READ);
  source.config.kind = Kind::Disabled;
  source.config.serverText = "proxy:8080";  // a stale server text plays no part
  ProxySettings disabled = ReadProxySettings(source);
  EXPECT_EQ(disabled.proxyState, PROXY_DISABLED);
  EXPECT_EQ(disabled.serverText, "");
  source.config.kind = Kind::ManualNoHost;
  EXPECT_EQ(ReadProxySettings(source).proxyState, PROXY_SERVER_UNREADABLE);
}

TEST(ProxyStates, ServerTextBeyond255CharactersCannotBeRead) {
  FakeProxySource source;
  source.config.kind = Kind::Manual;
  source.config.serverText = std::string(250, 'p') + ":8080";  // 255: still read
  EXPECT_EQ(ReadProxySettings(source).proxyState, PROXY_VALID);
  source.config.serverText = std::string(251, 'p') + ":8080";
  ProxySettings s = ReadProxySettings(source);
  EXPECT_EQ(s.proxyState, PROXY_SERVER_UNREADABLE);
  EXPECT_EQ(s.serverText, "");
}

TEST(ProxyStates, PortBeyond32BitsStopsAtTheLimit) {
  EXPECT_EQ(SplitProxyServer("p:99999999999").port, INT32_MAX);
  EXPECT_EQ(SplitProxyServer("p:-99999999999").port, INT32_MIN);
}

TEST(PasswordMask, OnlyThePasswordIsHidden) {
  EXPECT_EQ(MaskProxyPassword("http://user:secret@host:3128/"), "http://user:***@host:3128/");
  EXPECT_EQ(MaskProxyPassword("user:s3cr:et@host:8080"), "user:***@host:8080");
  EXPECT_EQ(MaskProxyPassword("http://user@host:3128"), "http://user@host:3128");
  EXPECT_EQ(MaskProxyPassword("proxy:8080"), "proxy:8080");
  EXPECT_EQ(MaskProxyPassword("http://host:3128/"), "http://host:3128/");
}

struct CredentialRow {
  const char* text;
  const char* user;  // the desktop's own user name (GNOME), "" for none
  const char* password;
  bool has;
  const char* authorization;
};

// The setting's user name and password become the Basic value: a URL's percent-escapes
// decoded, a desktop's own credentials first, none for a text without user information.
TEST(ProxyCredentials, BasicValueFromTheSetting) {
  const CredentialRow rows[] = {
      {"http://alice:s3cret@proxy:3128/", "", "", true, "Basic YWxpY2U6czNjcmV0"},
      {"alice:s3cret@proxy:8080", "", "", true, "Basic YWxpY2U6czNjcmV0"},
      {"http://al%40ice:p%3Ass@proxy:3128", "", "", true, "Basic YWxAaWNlOnA6c3M="},
      {"http://alice@proxy:3128", "", "", true, "Basic YWxpY2U6"},
      {"http://alice:s3cret@proxy:3128/", "bob", "pw", true, "Basic Ym9iOnB3"},
      {"proxy:3128", "bob", "pw", true, "Basic Ym9iOnB3"},
      {"proxy:3128", "", "", false, ""},
      {"http://proxy:3128/", "", "", false, ""},
      {"http://alice:s3cret@proxy:0/", "", "", false, ""},  // invalid: no request is made
  };
  for (const CredentialRow& row : rows) {
    FakeProxySource source;
    source.config.kind = Kind::Manual;
    source.config.serverText = row.text;
    source.config.user = row.user;
    source.config.password = row.password;
    const ProxySettings s = ReadProxySettings(source);
    EXPECT_EQ(s.hasCredentials, row.has) << row.text;
    EXPECT_EQ(ProxyAuthorization(s), row.authorization) << row.text << " " << row.user;
  }
}

}  // namespace
}  // namespace pelliton
