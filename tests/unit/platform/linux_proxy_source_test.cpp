// The Linux proxy configuration module against fixtures: kioslaverc files, a compiled GNOME
// schema with a GSettings key file, and environment maps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/linux_proxy_sources.h"
#include "support/temp_dir.h"

namespace pelliton {
namespace {

using testing::TempDir;
using Kind = UserProxyConfig::Kind;

UserProxyConfig ReadWith(EnvironmentMap env, GnomeProxyOptions gnome = {}) {
  LinuxProxyOptions options;
  options.gnome = std::move(gnome);
  options.environment = std::make_unique<EnvironmentMap>(std::move(env));
  return MakeLinuxProxyConfigSource(std::move(options))->Read();
}

TEST(EnvironmentProxy, LowercaseFirstThenUppercase) {
  UserProxyConfig c = ReadWith(
      {{"http_proxy", "http://a:3128/"}, {"HTTP_PROXY", "b:8080"}, {"no_proxy", "localhost"}});
  EXPECT_EQ(c.kind, Kind::Manual);
  EXPECT_EQ(c.serverText, "http://a:3128/");
  EXPECT_EQ(c.noProxy, "localhost");
  EXPECT_EQ(c.origin, "environment");
  EXPECT_EQ(c.variable, "http_proxy");
  c = ReadWith({{"http_proxy", ""}, {"HTTP_PROXY", "b:8080"}, {"NO_PROXY", ".lan"}});
  EXPECT_EQ(c.serverText, "b:8080");
  EXPECT_EQ(c.noProxy, ".lan");
  EXPECT_EQ(c.variable, "HTTP_PROXY");  // the verdict on a broken proxy names it
}

TEST(EnvironmentProxy, NothingAnywhereIsNotFound) {
  UserProxyConfig c = ReadWith({{"HOME", "/nonexistent"}, {"XDG_CURRENT_DESKTOP", "XFCE"}});
  EXPECT_EQ(c.kind, Kind::NotFound);
  EXPECT_EQ(c.origin, "");
}

TEST(DesktopChoice, FromXdgCurrentDesktop) {
  EXPECT_EQ(DesktopFromEnvironment({{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}), DesktopKind::Gnome);
  EXPECT_EQ(DesktopFromEnvironment({{"XDG_CURRENT_DESKTOP", "X-Cinnamon:Cinnamon"}}),
            DesktopKind::Gnome);
  EXPECT_EQ(DesktopFromEnvironment({{"XDG_CURRENT_DESKTOP", "KDE"}}), DesktopKind::Kde);
  EXPECT_EQ(DesktopFromEnvironment({{"XDG_CURRENT_DESKTOP", "XFCE"}}), DesktopKind::Other);
  EXPECT_EQ(DesktopFromEnvironment({}), DesktopKind::Other);
}

TEST(DesktopChoice, KioslavercPath) {
  EXPECT_EQ(KioslavercPath({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}), "/x/cfg/kioslaverc");
  EXPECT_EQ(KioslavercPath({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}),
            "/h/.config/kioslaverc");
  EXPECT_EQ(KioslavercPath({}), "");
}

struct KdeRow {
  const char* name;
  const char* file;  // kioslaverc content
  EnvironmentMap env;
  Kind kind;
  const char* serverText;
  const char* noProxy;
  const char* origin;
};

const KdeRow kKdeRows[] = {
    {"Manual",
     "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kp:3128\nNoProxyFor=.lan\n",
     {},
     Kind::Manual,
     "http://kp:3128",
     ".lan",
     "kde"},
    {"ManualOldBlankForm",
     "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kp 8080\n",
     {},
     Kind::Manual,
     "http://kp:8080",
     "",
     "kde"},
    {"ManualWithoutHost",
     "[Proxy Settings]\nProxyType=1\nhttpProxy=\n",
     {},
     Kind::ManualNoHost,
     "",
     "",
     "kde"},
    {"ManualBeatsEnvironment",
     "[Proxy Settings]\nProxyType=1\nhttpProxy=kp:1\n",
     {{"http_proxy", "envp:2"}},
     Kind::Manual,
     "kp:1",
     "",
     "kde"},
    {"NoneFallsToEnvironment",
     "[Proxy Settings]\nProxyType=0\n",
     {{"http_proxy", "envp:2"}},
     Kind::Manual,
     "envp:2",
     "",
     "environment"},
    {"NoneIsDisabled",
     "[Proxy Settings]\nProxyType=0\nhttpProxy=kp:1\n",
     {},
     Kind::Disabled,
     "",
     "",
     "kde"},
    {"AutomaticIsDisabled",
     "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://w/p\n",
     {},
     Kind::Disabled,
     "",
     "",
     "kde"},
    {"EnvironmentType",
     "[Proxy Settings]\nProxyType=4\nhttpProxy=MY_PROXY\nNoProxyFor=MY_NO\n",
     {{"MY_PROXY", "mp:3128"}, {"MY_NO", "x"}},
     Kind::Manual,
     "mp:3128",
     "x",
     "kde"},
    {"EnvironmentTypeUnset",
     "[Proxy Settings]\nProxyType=4\nhttpProxy=MY_PROXY\n",
     {},
     Kind::Disabled,
     "",
     "",
     "kde"},
    {"FlagsOnKeysAndOtherGroups",
     "[General]\nProxyType=1\n[Proxy Settings]\nProxyType[$e]=1\nhttpProxy[$e]=kp:9\n",
     {},
     Kind::Manual,
     "kp:9",
     "",
     "kde"},
    {"NoProxyTypeIsNotASetting",
     "[Proxy Settings]\nhttpProxy=kp:9\n",
     {},
     Kind::NotFound,
     "",
     "",
     ""},
};

class KdeFixture : public ::testing::TestWithParam<KdeRow> {};

TEST_P(KdeFixture, Reads) {
  const KdeRow& row = GetParam();
  TempDir dir;
  dir.WriteFile("kioslaverc", row.file);
  EnvironmentMap env = row.env;
  env["XDG_CURRENT_DESKTOP"] = "KDE";
  env["XDG_CONFIG_HOME"] = dir.path();
  UserProxyConfig c = ReadWith(env);
  EXPECT_EQ(c.kind, row.kind);
  EXPECT_EQ(c.serverText, row.serverText);
  EXPECT_EQ(c.noProxy, row.noProxy);
  EXPECT_EQ(c.origin, row.origin);
}

INSTANTIATE_TEST_SUITE_P(Kioslaverc, KdeFixture, ::testing::ValuesIn(kKdeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KdeFile, MissingFileIsNoSetting) {
  UserProxyConfig c =
      ReadWith({{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_CONFIG_HOME", "/nonexistent"}});
  EXPECT_EQ(c.kind, Kind::NotFound);
}

// A schema directory with the proxy schema's keys we read, compiled here.
class GnomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    schemas_.WriteFile("org.gnome.system.proxy.gschema.xml", R"(<?xml version="1.0"?>
<schemalist>
  <schema id="org.gnome.system.proxy" path="/system/proxy/">
    <child name="http" schema="org.gnome.system.proxy.http"/>
    <key name="mode" type="s"><default>'none'</default></key>
    <key name="ignore-hosts" type="as"><default>['localhost', '127.0.0.0/8']</default></key>
  </schema>
  <schema id="org.gnome.system.proxy.http" path="/system/proxy/http/">
    <key name="host" type="s"><default>''</default></key>
    <key name="port" type="i"><default>8080</default></key>
    <key name="use-authentication" type="b"><default>false</default></key>
    <key name="authentication-user" type="s"><default>''</default></key>
    <key name="authentication-password" type="s"><default>''</default></key>
  </schema>
</schemalist>
)");
    const std::string command =
        "glib-compile-schemas " + schemas_.path() + " >/dev/null 2>&1";  // a path of our own
    ASSERT_EQ(std::system(command.c_str()), 0) << "glib-compile-schemas is needed";
  }

  UserProxyConfig Read(const std::string& keyfile, EnvironmentMap env = {}) {
    data_.WriteFile("keyfile", keyfile);
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    return ReadWith(env, GnomeProxyOptions{schemas_.path(), data_.path() + "/keyfile"});
  }

  TempDir schemas_;
  TempDir data_;
};

TEST_F(GnomeFixture, ManualHostAndPort) {
  UserProxyConfig c = Read(
      "[system/proxy]\nmode='manual'\nignore-hosts=['a', 'b.lan']\n"
      "[system/proxy/http]\nhost='gp.example'\nport=3128\n",
      {{"http_proxy", "envp:1"}});
  EXPECT_EQ(c.kind, Kind::Manual);
  EXPECT_EQ(c.serverText, "gp.example:3128");
  EXPECT_EQ(c.noProxy, "a,b.lan");
  EXPECT_EQ(c.origin, "gnome");
}

TEST_F(GnomeFixture, ManualDefaultPortAndZeroPort) {
  EXPECT_EQ(Read("[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='gp'\n").serverText,
            "gp:8080");
  EXPECT_EQ(
      Read("[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='gp'\nport=0\n").serverText,
      "gp:0");
}

// GNOME keeps the proxy's user name and password beside the host; they count only while
// use-authentication is on.
TEST_F(GnomeFixture, CredentialsOnlyWithAuthenticationOn) {
  const std::string keys =
      "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='gp'\nport=3128\n"
      "authentication-user='alice'\nauthentication-password='s3cret'\n";
  UserProxyConfig on = Read(keys + "use-authentication=true\n");
  EXPECT_EQ(on.serverText, "gp:3128");
  EXPECT_EQ(on.user, "alice");
  EXPECT_EQ(on.password, "s3cret");
  UserProxyConfig off = Read(keys);
  EXPECT_EQ(off.user, "");
  EXPECT_EQ(off.password, "");
}

TEST_F(GnomeFixture, ManualWithoutHost) {
  UserProxyConfig c = Read("[system/proxy]\nmode='manual'\n", {{"http_proxy", "envp:1"}});
  EXPECT_EQ(c.kind, Kind::ManualNoHost);
}

TEST_F(GnomeFixture, NoneAndAutoAreDisabledUnlessTheEnvironmentHasOne) {
  EXPECT_EQ(Read("[system/proxy]\nmode='none'\n").kind, Kind::Disabled);
  EXPECT_EQ(Read("[system/proxy]\nmode='auto'\n").kind, Kind::Disabled);
  EXPECT_EQ(Read("").kind, Kind::Disabled);  // the schema's default: none
  UserProxyConfig c = Read("[system/proxy]\nmode='auto'\n", {{"HTTP_PROXY", "envp:1"}});
  EXPECT_EQ(c.kind, Kind::Manual);
  EXPECT_EQ(c.serverText, "envp:1");
}

TEST_F(GnomeFixture, MissingSchemaIsNoSettingAndDoesNotAbort) {
  TempDir empty;
  EnvironmentMap env{{"XDG_CURRENT_DESKTOP", "GNOME"}};
  UserProxyConfig c = ReadWith(env, GnomeProxyOptions{empty.path(), ""});
  EXPECT_EQ(c.kind, Kind::NotFound);
  DesktopProxy d = ReadGnomeProxy(GnomeProxyOptions{"/nonexistent", ""});
  EXPECT_EQ(d.mode, DesktopProxy::Mode::NotRead);
}

}  // namespace
}  // namespace pelliton
