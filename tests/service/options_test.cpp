// Command line and PELLITON_SPEEDD_* variables, and the address texts they carry.
#include <gtest/gtest.h>

#include "host_port.h"
#include "speedd_options.h"

namespace pelliton::speedd {
namespace {

using Action = ParsedCommandLine::Action;

ParsedCommandLine Parse(std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
  return ParseCommandLine(args, env);
}

TEST(SpeeddOptions, DefaultsAreTheDocumentedOnes) {
  const auto parsed = Parse({});
  ASSERT_EQ(parsed.action, Action::kRun);
  EXPECT_EQ(parsed.options.listen, "127.0.0.1:8080");
  EXPECT_EQ(parsed.options.publicHost, "");
  EXPECT_TRUE(parsed.options.sites.empty());
  EXPECT_EQ(parsed.options.durationSeconds, 4.0);
  EXPECT_EQ(parsed.options.headerLimit, 32u * 1024);
  EXPECT_EQ(parsed.options.maxConnections, 10000u);
  EXPECT_EQ(parsed.options.sizeTimeoutSeconds, 60.0);
  EXPECT_EQ(parsed.options.maxClientConnections, 0u);  // no per-client cap
  EXPECT_EQ(parsed.options.adminListen, "");           // no admin address
}

TEST(SpeeddOptions, EveryOptionInBothForms) {
  const auto parsed = Parse({"--listen",
                             "[::1]:9000",
                             "--public-host=speed.example.net:81",
                             "--site",
                             "a.example.net",
                             "--site=b.example.net:8080",
                             "--duration",
                             "2.5",
                             "--max-connections",
                             "50",
                             "--max-connections-per-client=5",
                             "--size-timeout",
                             "7.5",
                             "--header-limit",
                             "65536",
                             "--size=1000",
                             "--threads",
                             "3",
                             "--request-timeout",
                             "1.5",
                             "--body-limit",
                             "0",
                             "--notsent-lowat",
                             "off",
                             "--admin-listen=10.0.0.5:9100",
                             "--no-access-log"});
  ASSERT_EQ(parsed.action, Action::kRun) << parsed.error;
  const auto& o = parsed.options;
  EXPECT_EQ(o.listen, "[::1]:9000");
  EXPECT_EQ(o.publicHost, "speed.example.net:81");
  EXPECT_EQ(o.sites, (std::vector<std::string>{"a.example.net", "b.example.net:8080"}));
  EXPECT_EQ(o.durationSeconds, 2.5);
  EXPECT_EQ(o.maxConnections, 50u);
  EXPECT_EQ(o.maxClientConnections, 5u);
  EXPECT_EQ(o.sizeTimeoutSeconds, 7.5);
  EXPECT_EQ(o.headerLimit, 65536u);
  EXPECT_EQ(o.sizeBytes, 1000u);
  EXPECT_EQ(o.threads, 3u);
  EXPECT_EQ(o.requestTimeoutSeconds, 1.5);
  EXPECT_EQ(o.bodyLimit, 0u);
  EXPECT_EQ(o.notsentLowat, 0);
  EXPECT_EQ(o.adminListen, "10.0.0.5:9100");
  EXPECT_FALSE(o.accessLog);
  EXPECT_EQ(Parse({}, {{"PELLITON_SPEEDD_ADMIN_LISTEN", "[::1]:0"}}).options.adminListen,
            "[::1]:0");
}

TEST(SpeeddOptions, EnvironmentIsReadAndTheCommandLineWins) {
  const std::map<std::string, std::string> env = {
      {"PELLITON_SPEEDD_LISTEN", "0.0.0.0:80"},
      {"PELLITON_SPEEDD_PUBLIC_HOST", "speed.example.net"},
      {"PELLITON_SPEEDD_SITE", "a.example.net, b.example.net:81"},
      {"PELLITON_SPEEDD_DURATION", "3"},
      {"PELLITON_SPEEDD_MAX_CONNECTIONS", "7"},
      {"PELLITON_SPEEDD_HEADER_LIMIT", "20000"},
      {"PELLITON_SPEEDD_SIZE_TIMEOUT", "30"},
      {"PELLITON_SPEEDD_MAX_CONNECTIONS_PER_CLIENT", "16"},
      {"OTHER_LISTEN", "1.2.3.4:5"},
  };
  const auto fromEnv = Parse({}, env);
  ASSERT_EQ(fromEnv.action, Action::kRun) << fromEnv.error;
  EXPECT_EQ(fromEnv.options.listen, "0.0.0.0:80");
  EXPECT_EQ(fromEnv.options.publicHost, "speed.example.net");
  EXPECT_EQ(fromEnv.options.sites, (std::vector<std::string>{"a.example.net", "b.example.net:81"}));
  EXPECT_EQ(fromEnv.options.durationSeconds, 3.0);
  EXPECT_EQ(fromEnv.options.maxConnections, 7u);
  EXPECT_EQ(fromEnv.options.headerLimit, 20000u);
  EXPECT_EQ(fromEnv.options.sizeTimeoutSeconds, 30.0);
  EXPECT_EQ(fromEnv.options.maxClientConnections, 16u);

  const auto both = Parse({"--listen", "127.0.0.1:0", "--site", "c.example.net"}, env);
  ASSERT_EQ(both.action, Action::kRun) << both.error;
  EXPECT_EQ(both.options.listen, "127.0.0.1:0");
  EXPECT_EQ(both.options.sites, (std::vector<std::string>{"c.example.net"}));
}

TEST(SpeeddOptions, HelpVersionAndRefusals) {
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  const std::vector<std::vector<std::string>> bad = {
      {"--listen"},
      {"--listen", "8080"},
      {"--listen", "127.0.0.1:70000"},
      {"--listen", "::1:80"},
      {"--listen", "example.com:80"},
      {"--public-host", "a/b"},
      {"--public-host", "http://a"},
      {"--public-host", "a:0"},
      {"--site", "a b"},
      {"--site", "a|b"},
      {"--duration", "0"},
      {"--duration", "-1"},
      {"--duration", "4s"},
      {"--max-connections", "0"},
      {"--max-connections-per-client", "-1"},
      {"--max-connections-per-client", "many"},
      {"--size-timeout", "0"},
      {"--size-timeout", "3601"},
      {"--header-limit", "16000"},  // would refuse the upload test's header line
      {"--threads", "x"},
      {"--notsent-lowat", "some"},
      {"--admin-listen", "9100"},
      {"--admin-listen", "example.com:9100"},
      {"--frobnicate"},
      {"extra"},
  };
  for (const auto& args : bad) {
    const auto parsed = Parse(args);
    EXPECT_EQ(parsed.action, Action::kError) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(parsed.error.empty());
  }
  EXPECT_EQ(Parse({}, {{"PELLITON_SPEEDD_DURATION", "soon"}}).action, Action::kError);
}

TEST(HostText, AcceptsHostNamesAndLiteralsOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"localhost", true},
      {"speed.example.net", true},
      {"speed.example.net:8080", true},
      {"10.0.0.1:80", true},
      {"[::1]", true},
      {"[2001:db8::1]:8080", true},
      {"", false},
      {"a..b", false},
      {"-a.example", false},
      {"a-.example", false},
      {"a:", false},
      {"a:0", false},
      {"a:65536", false},
      {"a:8o", false},
      {"::1", false},
      {"[::1", false},
      {"[zz::1]", false},
      {"a/b", false},
      {"a?b", false},
      {"a@b", false},
      {"a b", false},
      {"a|b", false},
      {"a\r\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidHostText(c.text), c.valid) << c.text;
  EXPECT_FALSE(IsValidHostText(std::string(256, 'a')));
}

TEST(HostText, ListenAddressAndItsHostText) {
  const auto v4 = ParseListenAddress("127.0.0.1:0");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->port, 0);
  EXPECT_EQ(HostText(v4->address, 8080), "127.0.0.1:8080");
  EXPECT_EQ(HostText(v4->address, 80), "127.0.0.1");
  const auto v6 = ParseListenAddress("[::1]:8080");
  ASSERT_TRUE(v6);
  EXPECT_EQ(HostText(v6->address, 8080), "[::1]:8080");
  const auto named = ParseListenAddress("localhost:81");
  ASSERT_TRUE(named);
  EXPECT_EQ(HostText(named->address, named->port), "127.0.0.1:81");
}

}  // namespace
}  // namespace pelliton::speedd
