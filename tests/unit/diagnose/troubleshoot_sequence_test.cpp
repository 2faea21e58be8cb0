// The whole troubleshooting sequence, one row per verdict: a fake adapter source, fake name
// lookups onto 127.0.0.x, a fake proxy configuration, a tool directory with a fake ping, and
// scripted peers behind the fake connector, so no row opens a socket.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>

#include "support/diagnose_support.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;
using Read = ServerScript::Read;
using After = ServerScript::After;
using Pieces = std::vector<std::string>;

// Addresses the fake lookups hand out.
constexpr const char* TARGET_IP = "127.0.0.2";
constexpr const char* REFERENCE_IP = "127.0.0.3";
constexpr const char* PROXY_IP = "127.0.0.4";

// Stands for the proxy's port in server texts and expected pieces.
constexpr const char* PORT = "%P";
constexpr uint16_t PROXY_PORT = 8080;
constexpr const char* DUMP = "<adapter dump>";

const ServerScript kWeb200{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"};
const ServerScript kWeb404{Read::UntilBlankLine, "HTTP/1.0 404 Not Found\r\n\r\n"};
const ServerScript kWeb403{Read::UntilBlankLine, "HTTP/1.0 403 Forbidden\r\n\r\n"};
const ServerScript kNoReply{Read::UntilBlankLine, "", After::Reset};
const ServerScript kMail{Read::Nothing, "", After::Close};

struct ServerSpec {
  std::string address;
  uint16_t port;                      // 0: the proxy's port
  std::vector<ServerScript> scripts;  // none: nothing listens there
};

struct Row {
  std::string name = {};
  std::string host = "site.test";
  int32_t verboseBefore = 0;
  int32_t verboseAfter = 0;
  uint32_t adapterStatus = 0;
  std::vector<AdapterInfo> adapters = {};
  bool dnsServers = true;
  std::map<std::string, std::vector<Ipv4Address>> names = {};
  UserProxyConfig proxy = {};
  std::vector<ServerSpec> servers = {};
  const char* localPing = testing::PING_ANSWERED;
  const char* gatewayPing = testing::PING_ANSWERED;
  const char* hopPing = testing::HOP_ANSWERED;
  Pieces expected = {};
  intptr_t lParam = 1;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

Pieces operator+(Pieces a, const Pieces& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- the texts, as the user sees them ---

const Pieces kNoAdapter = {
    "Probing Network Adapters... ", "passed.\r\n",
    "\r\nFound: It appears no Network Devices are present or enabled. Please enabled the device "
    "in the Control Panel->Network Connections."};

const Pieces kHead = {
    "Probing Network Adapters... ",
    "passed.\r\n",
    "1 adapters are found.\r\n\r\n",
    "Probing connected network adapters... ",
    "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
    "Probing DHCP configurations... ",
    "successful.\r\n\r\n",
    "Probing local IP statck... ",
    "passed. \r\nLocal IP stack intact! \r\n\r\n",
    "Probing the gateway configuration... ",
    "passed.\r\nDefault gateway is configured.\r\n\r\n",
};

const char* const kProxyProbe = "Probing proxy configuration... ";
const char* const kProxyEnabled = "successful. \r\nHTTP proxy is enabled! \r\n";
const Pieces kDnsConfigured = {"\r\nProbing DNS Configuration... ",
                               "passed.\r\nDNS server is configured.\r\n"};
const Pieces kDnsNotConfigured = {
    "\r\nProbing DNS Configuration... ", "failed. \r\n",
    "\r\nFound: DNS Servers are not configured.  \r\n\r\nPlease check out network device "
    "configuration in the Control Panel."};
const Pieces kReferenceResolved = {
    "\r\nProbing domain name server... ",
    "passed.\r\nIP address of reference.test is found: 127.0.0.3.\r\n"};
const Pieces kReferenceUnresolved = {"\r\nProbing domain name server... ", "failed.\r\n"};
const Pieces kGatewayAnswers = {"\r\nProbing default gateway... ",
                                "passed.\r\n Default gateway is up and running.\r\n"};
const Pieces kHopAnswers = {"\r\nProbing the second hop gateway... ",
                            "passed.\r\n  Second hop is up and running.\r\n"};
const Pieces kTargetResolved = {"\r\nProbing DNS server for host name site.test... ",
                                "successful. \r\n", "IP address of site.test is 127.0.0.2.\r\n"};
const Pieces kProxyResolved = {"\r\nProbing DNS server for host name site.test... ",
                               "successful. \r\n",
                               "IP address of proxy proxy.test is 127.0.0.4.\r\n"};
const char* const kControl = "\r\nProbing the web server on destination host... ";
const std::string kDirectVerdict =
    "Found: The website http://site.test is responding.  \r\n\r\nThe Web application may have "
    "experienced some difficulties. \r\nPlease try to click the refresh button. \r\nContact the "
    "web site admin if the problem persists";
const std::string kNotResponding =
    "\r\nFound: The website site.test is not responding. \r\n\r\nThe network may be experience "
    "problems.";
const std::string kProxyNotWorking =
    "\r\nFound: The  proxy is not working correctly. \r\n\r\nPlease check the proxy "
    "configuration and \r\ncontact the web site admin or try at a later time.";

Pieces Mail(bool smtp, bool pop, bool telnet) {
  return {"\r\nProbing SMTP Server... ",
          smtp ? "passed.\r\nFound: SMTP server is up and running.\r\n"
               : "failed.\r\nFound: SMTP server is down.\r\n",
          "\r\nProbing POP Server... ",
          pop ? "passed.\r\nFound: POP server is up and running.\r\n"
              : "failed.\r\nFound: POP server is down.\r\n",
          "\r\nProbing Telnet Server... ",
          telnet ? "passed.\r\nFound: Telnet server is up and running.\r\n"
                 : "failed.\r\nFound: Telnet server is down.\r\n"};
}

std::string Request(const std::string& host) {
  return "GET http://" + host +
         "/index.html HTTP/1.0\r\nAccept-Language: en-us\r\nProxy-Connection: "
         "Keep-Alive\r\nHost:" +
         host + "\r\n\r\n";
}

// --- the machines the rows describe ---

AdapterInfo Healthy(uint32_t index = 1) {
  return testing::MakeAdapter(index, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1");
}

std::map<std::string, std::vector<Ipv4Address>> Names() {
  return {{"site.test", {{127, 0, 0, 2}}},
          {"reference.test.", {{127, 0, 0, 3}}},
          {"reference.test", {{127, 0, 0, 3}}},
          {"proxy.test", {{127, 0, 0, 4}}}};
}

UserProxyConfig Proxy(UserProxyConfig::Kind kind, std::string serverText = "") {
  UserProxyConfig c;
  c.kind = kind;
  c.serverText = std::move(serverText);
  return c;
}

using Kind = UserProxyConfig::Kind;

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto names = Names();
  const auto healthy = std::vector<AdapterInfo>{Healthy()};

  rows.push_back({.name = "KeywordOn",
                  .host = "give-us-all-trace",
                  .verboseAfter = 1,
                  .adapters = healthy,
                  .names = names,
                  .expected = {"Debug enabled."},
                  .lParam = 0});
  rows.push_back({.name = "KeywordOff",
                  .host = "give-us-no-trace",
                  .verboseBefore = 1,
                  .verboseAfter = 0,
                  .adapters = healthy,
                  .names = names,
                  .expected = {"Debug disabled."},
                  .lParam = 0});
  for (const char* near : {"give-us-all-trace ", "Give-us-all-trace", "give-us-all-tracex",
                           "give-us-all-trac", "give-us-no-trace2"}) {
    rows.push_back(
        {.name = std::string("NotAKeyword_") + near, .host = near, .expected = kNoAdapter});
  }
  rows.push_back(
      {.name = "NoAdapter", .adapterStatus = ERROR_NO_DATA_STATUS, .expected = kNoAdapter});
  rows.push_back(
      {.name = "EmptyHostCompletesWithZero", .host = "", .expected = kNoAdapter, .lParam = 0});
  rows.push_back(
      {.name = "SixAdapters",
       .adapters = {Healthy(1), Healthy(2), Healthy(3), Healthy(4), Healthy(5), Healthy(6)},
       .expected = {"Probing Network Adapters... ", "failed.\r\n",
                    "\r\nFound: Error in getting adapters info"}});
  rows.push_back(
      {.name = "NoneConnected",
       .adapters = {testing::MakeAdapter(1, "0.0.0.0", "0.0.0.0", "")},
       .expected = {"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                    "Probing connected network adapters... ", "failed.\r\n",
                    "\r\nFound: None of the network interfaces are connected."}});
  rows.push_back(
      {.name = "DhcpFailedGoesOnThenLocalStackDead",
       .adapters = {testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1,
                                         "255.255.255.255")},
       .names = names,
       .localPing = testing::PING_SILENT,
       .expected = {"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                    "Probing connected network adapters... ",
                    "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
                    "Probing DHCP configurations... ", "failed.\r\n\r\n",
                    "Probing local IP statck... ", "failed.\r\n",
                    "\r\nFound: PC networking stack is not responding.\r\n\r\nReboot your PC and "
                    "try again. \r\nIf you still experience the problem, call your local IT "
                    "support."}});
  rows.push_back(
      {.name = "NoGatewayThenMailProbes",
       .adapters = {testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "", 0, "")},
       .names = names,
       .servers = {{TARGET_IP, 25, {kMail}}, {TARGET_IP, 23, {kMail}}, {TARGET_IP, 80, {kWeb200}}},
       .expected =
           Pieces{"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                  "Probing connected network adapters... ",
                  "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
                  "Probing DHCP configurations... ", "successful.\r\n\r\n",
                  "Probing local IP statck... ", "passed. \r\nLocal IP stack intact! \r\n\r\n",
                  "Probing the gateway configuration... ", "failed.\r\n",
                  "\r\nFound: Default Gateway is not configured.  \r\n\r\nIf static IP is "
                  "configured, please configure default gateway.  \r\nIf Dynamic IP is "
                  "configured, restart the device.  \r\nOtherwise restart the local "
                  "router/DSL/Cable modem."} +
           Mail(true, false, true)});
  for (const auto& [name, script] : {std::pair{"DirectRequestAnswered200", kWeb200},
                                     std::pair{"DirectRequestAnswered404", kWeb404}}) {
    rows.push_back(
        {.name = name,
         .adapters = healthy,
         .names = names,
         .proxy = Proxy(Kind::ManualNoHost),  // never read: the site answered
         .servers = {{TARGET_IP, 80, {script}}, {TARGET_IP, 110, {kMail}}},
         .expected = kHead +
                     Pieces{"Probing web host site.test... passed.\r\n\r\n", kDirectVerdict} +
                     Mail(false, true, false)});
  }
  rows.push_back({.name = "ProxyNotReadThenDnsNotConfigured",
                  .adapters = healthy,
                  .dnsServers = false,
                  .names = names,
                  .proxy = Proxy(Kind::NotFound),
                  .expected = kHead + Pieces{kProxyProbe} + kDnsNotConfigured});
  rows.push_back(
      {.name = "ProxyDisabled",
       .adapters = healthy,
       .dnsServers = false,
       .names = names,
       .proxy = Proxy(Kind::Disabled, "stale:8080"),
       .expected = kHead + Pieces{kProxyProbe, "successful. \r\nHTTP proxy is not enabled! \r\n"} +
                   kDnsNotConfigured});
  rows.push_back({.name = "ProxyServerUnreadable",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::ManualNoHost),
                  .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                             "\r\nFound: Error retrieving the proxy info! \r\n"}});
  rows.push_back(
      {.name = "ProxyInvalidPasswordMasked",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "http://user:secret@proxy.test:0/"),
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                  "HTTP proxy is http://user:***@proxy.test:0/! \r\n",
                                  "\r\nFound: HTTP Proxy configuration is invalid.\r\n"}});
  rows.push_back(
      {.name = "ProxyInvalidPortText",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "proxy.test:abc"),
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled, "HTTP proxy is proxy.test:abc! \r\n",
                                  "\r\nFound: HTTP Proxy configuration is invalid.\r\n"}});

  const Pieces proxyValid = {kProxyProbe, kProxyEnabled, "HTTP proxy is proxy.test:%P! \r\n",
                             "HTTP Proxy configuration is proxy.test : %P\r\n",
                             "\r\nProbing host through proxy... "};
  rows.push_back(
      {.name = "ThroughProxy200",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
       .servers = {{PROXY_IP, 0, {kWeb200}}},
       .expected = kHead + proxyValid +
                   Pieces{"passed. \r\n",
                          "\r\nFound: The website http://site.test is responding through "
                          "proxy.\r\n\r\nThe Web application may have experienced some "
                          "difficulties temporarily.\r\nPlease try to click the refresh "
                          "button.\r\nContact the web site admin if the problem persists"}});
  rows.push_back(
      {.name = "ThroughProxyNot200",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "http://proxy.test:%P/"),
       .servers = {{PROXY_IP, 0, {kWeb403}}},
       .expected =
           kHead + Pieces{kProxyProbe, kProxyEnabled, "HTTP proxy is http://proxy.test:%P/! \r\n",
                          "HTTP Proxy configuration is proxy.test : %P\r\n",
                          "\r\nProbing host through proxy... ", "failed.\r\n",
                          "Found: The website http://site.test is not responding correctly "
                          "through proxy.\r\n\r\nThe proxy or the web application may have "
                          "experienced some difficulties.\r\nContact the proxy or web site admin "
                          "if the problem persists"}});
  rows.push_back({.name = "ProxyUnreachableThenDnsStepsNameTheProxy",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {}}},  // the port stays closed
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              kProxyResolved + Pieces{kControl, "failed. \r\n", kProxyNotWorking} +
                              Mail(false, false, false)});
  rows.push_back(
      {.name = "ProxyNameUnknown",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "noproxy.test:3128"),
       .expected = kHead +
                   Pieces{kProxyProbe, kProxyEnabled, "HTTP proxy is noproxy.test:3128! \r\n",
                          "HTTP Proxy configuration is noproxy.test : 3128\r\n",
                          "\r\nProbing host through proxy... "} +
                   kDnsConfigured + kReferenceResolved +
                   Pieces{"\r\nProbing DNS server for host name site.test... ", "failed.\r\n",
                          "\r\nFound: DNS name of proxy noproxy.test does not exist!\r\n"}});
  rows.push_back({.name = "ProxyModeControlRequest200",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {kNoReply, kWeb200}}},
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              kProxyResolved +
                              Pieces{kControl, "successful.\r\n",
                                     "\r\nFound: The website site.test is responding. \r\n\r\nIf "
                                     "you experience application problems on this web "
                                     "site,\r\nplease contact the web site or try at a later "
                                     "time.\r\n"} +
                              Mail(false, false, false)});
  rows.push_back({.name = "ProxyModeControlRequestNot200",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {kNoReply, kWeb404}}},
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              kProxyResolved +
                              Pieces{kControl, "successful.\r\n",
                                     "\r\nFound: The website site.test is not responding. "
                                     "\r\n\r\nThe proxy or the web server may be down.  "
                                     "\r\nPlease contact the proxy admin or try at a later "
                                     "time.\r\n"} +
                              Mail(false, false, false)});
  rows.push_back({.name = "ReferenceResolvedControlAnswered",
                  .adapters = healthy,
                  .names = names,
                  .servers = {{REFERENCE_IP, 80, {kWeb200}}, {TARGET_IP, 25, {kMail}}},
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                              kTargetResolved +
                              Pieces{kControl, "successful.\r\n",
                                     "\r\nFound: The website http://site.test is not responding. "
                                     " \r\n\r\nThe Web application may have experienced some "
                                     "difficulties \r\nif you see connection problems to the web "
                                     "site. \r\nPlease try to click the refresh button. "
                                     "\r\nContact the web site admin if the problem persists\r\n"} +
                              Mail(true, false, false)});
  rows.push_back(
      {.name = "ReferenceResolvedControlFailed",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Disabled),
       .expected = kHead + Pieces{kProxyProbe, "successful. \r\nHTTP proxy is not enabled! \r\n"} +
                   kDnsConfigured + kReferenceResolved + kTargetResolved +
                   Pieces{kControl, "failed. \r\n", kNotResponding} + Mail(false, false, false)});
  auto unresolved = names;
  unresolved.erase("reference.test.");
  unresolved.erase("reference.test");
  rows.push_back({.name = "ReferenceUnresolvedGatewaySilent",
                  .adapters = healthy,
                  .names = unresolved,
                  .gatewayPing = testing::PING_SILENT,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              Pieces{"\r\nProbing default gateway... ", "failed.\r\n",
                                     "\r\nFound: Default gateway is not responding.  \r\n\r\nYour "
                                     "local gateway (DSL/Cable router) is not responding. "
                                     "\r\nReboot it, wait a few minutes and try again. \r\nIf you "
                                     "still experience the problem, call your local IT support."}});
  rows.push_back({.name = "ReferenceUnresolvedSecondHopSilent",
                  .adapters = healthy,
                  .names = unresolved,
                  .hopPing = testing::HOP_SILENT,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              kGatewayAnswers +
                              Pieces{"\r\nProbing the second hop gateway... ", "failed.\r\n",
                                     "\r\nFound: Your local connection to the Internet is not "
                                     "working. \r\n\r\nReboot your DSL/cable modem, wait a few "
                                     "minutes and try again. \r\nIf you still experience the "
                                     "problem, call your Internet Service Provider for support."}});
  rows.push_back({.name = "ReferenceUnresolvedPathAnswers",
                  .adapters = healthy,
                  .names = unresolved,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              kGatewayAnswers + kHopAnswers + kTargetResolved +
                              Pieces{kControl, "failed. \r\n", kNotResponding} +
                              Mail(false, false, false)});
  rows.push_back(
      {.name = "TargetNameUnknown",
       .host = "unknown.test",
       .adapters = healthy,
       .names = names,
       .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                   Pieces{"\r\nProbing DNS server for host name unknown.test... ", "failed.\r\n",
                          "\r\nFound: DNS name of unknown.test does not exist!\r\n"}});
  auto zeroReference = names;
  zeroReference["reference.test."] = {{0, 1, 2, 3}};
  rows.push_back({.name = "ReferenceFirstOctetZero",
                  .adapters = healthy,
                  .names = zeroReference,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured +
                              Pieces{"\r\nProbing domain name server... ",
                                     "\r\nFound: SocketException caught in DNS query!"}});
  auto noAddress = names;
  noAddress["site.test"] = {};
  rows.push_back({.name = "TargetWithoutAddress",
                  .adapters = healthy,
                  .names = noAddress,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                              Pieces{"\r\nProbing DNS server for host name site.test... ",
                                     "\r\nFound: SocketException caught in DNS query!"}});

  // Verbose mode: where each detail line falls.
  const std::string sitePort80 = "Connecting to site.test:80...\r\n";
  rows.push_back({.name = "VerboseDirectRequestAndMail",
                  .verboseBefore = 1,
                  .verboseAfter = 1,
                  .adapters = healthy,
                  .names = names,
                  .servers = {{TARGET_IP, 80, {kWeb200}}, {TARGET_IP, 25, {kMail}}},
                  .expected = {"Probing Network Adapters... ",
                               "passed.\r\n",
                               "1 adapters are found.\r\n\r\n",
                               DUMP,
                               "Probing connected network adapters... ",
                               "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
                               "Probing DHCP configurations... ",
                               "DhcpServer 10.0.0.5 10.0.0.1\r\n",
                               "successful.\r\n\r\n",
                               "Probing local IP statck... ",
                               "Probe: test host 127.0.0.1\r\n",
                               "passed. \r\nLocal IP stack intact! \r\n\r\n",
                               "Probing the gateway configuration... ",
                               "Default gateway 1 10.0.0.1\r\n",
                               "passed.\r\nDefault gateway is configured.\r\n\r\n",
                               sitePort80,
                               "Probe: Sending this request to site.test:80...\r\n" +
                                   Request("site.test") + "\r\n",
                               "\nRecvComplete(): 19 bytes received\r\n",
                               "HTTP/1.0 200 OK\r\n\r\n\r\n",
                               "Probing web host site.test... passed.\r\n\r\n",
                               kDirectVerdict,
                               "\r\nProbing SMTP Server... ",
                               "Connecting to site.test:25...\r\n",
                               "Connecting to site.test:25..0.\r\n",
                               "Sending to site.test:25..5.\r\n",
                               "passed.\r\nFound: SMTP server is up and running.\r\n",
                               "\r\nProbing POP Server... ",
                               "Connecting to site.test:110...\r\n",
                               "failed.\r\nFound: POP server is down.\r\n",
                               "\r\nProbing Telnet Server... ",
                               "Connecting to site.test:23...\r\n",
                               "failed.\r\nFound: Telnet server is down.\r\n"}});
  rows.push_back(
      {.name = "VerbosePathProbesAndControlRequest",
       .verboseBefore = 1,
       .verboseAfter = 1,
       .adapters = healthy,
       .names = unresolved,
       .expected =
           Pieces{"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                  DUMP, "Probing connected network adapters... ",
                  "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
                  "Probing DHCP configurations... ", "DhcpServer 10.0.0.5 10.0.0.1\r\n",
                  "successful.\r\n\r\n", "Probing local IP statck... ",
                  "Probe: test host 127.0.0.1\r\n", "passed. \r\nLocal IP stack intact! \r\n\r\n",
                  "Probing the gateway configuration... ", "Default gateway 1 10.0.0.1\r\n",
                  "passed.\r\nDefault gateway is configured.\r\n\r\n", sitePort80, kProxyProbe} +
           kDnsConfigured + kReferenceUnresolved +
           Pieces{"\r\nProbing default gateway... ",
                  "Probe: Gateway for adapter(0) is <10.0.0.1>\r\n",
                  "Probe: test host 10.0.0.1\r\n",
                  "passed.\r\n Default gateway is up and running.\r\n",
                  "\r\nProbing the second hop gateway... ", "Probe: Test the second hop.\r\n",
                  testing::HOP_ANSWERED, "passed.\r\n  Second hop is up and running.\r\n"} +
           kTargetResolved +
           Pieces{kControl, "failed. \r\n", kNotResponding, "\r\nProbing SMTP Server... ",
                  "Connecting to site.test:25...\r\n", "failed.\r\nFound: SMTP server is down.\r\n",
                  "\r\nProbing POP Server... ", "Connecting to site.test:110...\r\n",
                  "failed.\r\nFound: POP server is down.\r\n", "\r\nProbing Telnet Server... ",
                  "Connecting to site.test:23...\r\n",
                  "failed.\r\nFound: Telnet server is down.\r\n"}});
  return rows;
}

std::string Substituted(std::string text, const std::string& port) {
  for (size_t at = text.find(PORT); at != std::string::npos; at = text.find(PORT, at)) {
    text.replace(at, 2, port);
    at += port.size();
  }
  return text;
}

// What DumpAdapters reports for these adapters, from an engine of its own.
Pieces DumpOf(FakePlatform& fake) {
  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  engine.targetWindow = &target;
  uint32_t used = 0;
  FillAdapterTable(engine.adapters, sizeof(AdapterTable), &used, fake.adapters);
  engine.adapterCount = static_cast<int32_t>(used / sizeof(AdapterRecord));
  engine.DumpAdapters();
  Pieces pieces;
  for (const auto& m : target.Messages()) pieces.push_back(m.text);
  return pieces;
}

class Sequence : public ::testing::TestWithParam<Row> {
 protected:
  ~Sequence() override { g_verbose = 0; }
};

TEST_P(Sequence, WholeTranscriptThenOneCompletion) {
  const Row& row = GetParam();
  g_verbose = row.verboseBefore;

  FakePlatform fake;
  TempDir tools;
  testing::WriteFakePing(tools, row.localPing, row.gatewayPing, row.hopPing);
  fake.settings.toolDir = tools.path();
  fake.settings.receiveTimeoutMs = 500;
  fake.adapters.status = row.adapterStatus;
  fake.adapters.chain = row.adapters;
  for (const auto& a : row.adapters) {
    if (row.dnsServers) fake.adapters.dns[a.Index] = {{"10.0.0.1", ""}};
  }
  fake.resolver.names = row.names;

  const std::string proxyPort = std::to_string(PROXY_PORT);
  for (const auto& s : row.servers) {
    fake.connector.Script(s.address, s.port == 0 ? PROXY_PORT : s.port, s.scripts);
  }
  fake.proxy.config = row.proxy;
  fake.proxy.config.serverText = Substituted(row.proxy.serverText, proxyPort);

  Pieces expected;
  for (const auto& piece : row.expected) {
    if (piece == DUMP) {
      Pieces dump = DumpOf(fake);
      ASSERT_FALSE(dump.empty());
      expected.insert(expected.end(), dump.begin(), dump.end());
    } else {
      expected.push_back(Substituted(piece, proxyPort));
    }
  }

  ProbeEngine engine(fake.platform());
  RecordingTarget target;
  ::testing::internal::CaptureStderr();  // the probes' failure lines
  engine.RunTroubleshoot(CMD_TROUBLESHOOT, row.host, &target);
  ::testing::internal::GetCapturedStderr();

  const auto messages = target.Messages();
  ASSERT_FALSE(messages.empty());
  Pieces texts;
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].message, WM_PROBE_TEXT) << "nothing but texts before the completion";
    texts.push_back(messages[i].text);
  }
  EXPECT_EQ(texts, expected);
  const auto& done = messages.back();
  EXPECT_EQ(done.message, WM_PROBE_DONE);
  EXPECT_EQ(done.wParam, 0u);
  EXPECT_EQ(done.lParam, row.lParam);
  EXPECT_EQ(target.DoneCount(), 1);
  EXPECT_EQ(g_verbose, row.verboseAfter);
  EXPECT_EQ(engine.targetWindow, &target);
  EXPECT_EQ(fake.connector.OpenConnections(), 0) << "every connection closed";
}

INSTANTIATE_TEST_SUITE_P(Verdicts, Sequence, ::testing::ValuesIn(Rows()), [](const auto& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
}  // namespace pelliton
