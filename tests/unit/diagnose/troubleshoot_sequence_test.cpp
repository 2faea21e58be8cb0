// The whole troubleshooting sequence, one row per verdict: a fake adapter source, fake name
// lookups onto 127.0.0.x, a fake proxy configuration, a tool directory with a fake ping, and
// scripted peers behind the fake connector, so no row opens a socket. Each row also names the
// verdict that decides the run, which the result events must carry; a few rows list the steps'
// outcomes and findings as the events show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "core/step_ids.h"
#include "diagnose/dns_server_check.h"
#include "diagnose/verdict_catalogue.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/forged_text.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::kForgedLine;
using testing::kForgedLineShown;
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

// Stands for the proxy's port in server texts and expected pieces, and for the tool folder.
constexpr const char* PORT = "%P";
constexpr const char* TOOLS = "%T";
constexpr uint16_t PROXY_PORT = 8080;
constexpr const char* DUMP = "<adapter dump>";
// Stands for the random name the per-server DNS check asks, drawn after a seed of the clock's
// seconds (the fake clock's stand still).
constexpr const char* MISSING = "%M";

std::string MissingNameOfTheRun(FakePlatform& fake) {
  fake.random.Seed(static_cast<unsigned>(fake.clock.NowSeconds()));
  return MissingNameUnder("reference.test", fake.random);
}

const ServerScript kWeb200{Read::UntilBlankLine, "HTTP/1.0 200 OK\r\n\r\n"};
const ServerScript kWeb404{Read::UntilBlankLine, "HTTP/1.0 404 Not Found\r\n\r\n"};
const ServerScript kWeb403{Read::UntilBlankLine, "HTTP/1.0 403 Forbidden\r\n\r\n"};
const ServerScript kProxy407{Read::UntilBlankLine,
                             "HTTP/1.0 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n"};
// tinyproxy's answers to wrong credentials (401) and to none (407); a web site's own 401.
const ServerScript kTinyproxy401{Read::UntilBlankLine,
                                 "HTTP/1.0 401 Unauthorized\r\nServer: tinyproxy/1.11.1\r\n"
                                 "WWW-Authenticate: Basic realm=\"Tinyproxy\"\r\n\r\n"};
const ServerScript kTinyproxy407{Read::UntilBlankLine,
                                 "HTTP/1.0 407 Proxy Authentication Required\r\nServer: "
                                 "tinyproxy/1.11.1\r\n\r\n"};
const ServerScript kSite401{Read::UntilBlankLine,
                            "HTTP/1.1 401 Unauthorized\r\nServer: nginx\r\n"
                            "WWW-Authenticate: Basic realm=\"shop\"\r\n\r\n"};
const ServerScript kNoReply{Read::UntilBlankLine, "", After::Reset};
const ServerScript kMail{Read::Nothing, "", After::Close};

// The ping tool's whole output for a second hop that lets every request go unanswered.
constexpr const char* kHopLostAll =
    "Request timed out.\r\nRequest timed out.\r\nRequest timed out.\r\nRequest timed out.\r\n"
    "\r\nPing statistics for 127.0.0.2:\r\n    Packets: Sent = 4, Received = 0, Lost = 4 (100% "
    "loss),\r\n";
constexpr const char* kGatewayHalfLost =
    "Packets: Sent = 4, Received = 2, Lost = 2 (50% loss),\r\n";

struct ServerSpec {
  std::string address;
  uint16_t port;                      // 0: the proxy's port
  std::vector<ServerScript> scripts;  // none: nothing listens there
  bool unanswered = false;            // the address drops connects to the port (no scripts)
};

// The second hop (FakePlatform's 127.0.0.2, the target's address here) on the TCP port tried
// when a ping lost every request: nothing comes back from a dead path, a live one refuses or
// takes the connection.
const ServerSpec kPathDead{"127.0.0.2", 443, {}, true};
const ServerSpec kPathTakes{"127.0.0.2", 443, {kMail}};

// One step's outcome as its result event shows it; `found` must be among the event's findings
// (the others are not looked at).
struct StepSeen {
  const char* step;
  bool passed;
  Findings found = {};
};
using Steps = std::vector<StepSeen>;

struct Row {
  std::string name = {};
  std::string host = "site.test";
  int32_t verboseBefore = 0;
  int32_t verboseAfter = 0;
  uint32_t adapterStatus = 0;
  std::vector<AdapterInfo> adapters = {};
  bool dnsServers = true;
  std::map<std::string, std::vector<Ipv4Address>> names = {};
  std::map<std::string, std::vector<std::string>> names6 = {};  // IPv6 addresses by name
  std::set<std::string> unanswered = {};                        // names the DNS server ignores
  std::string resolvConf = {};  // the servers the per-server check asks; empty: none
  std::map<std::string, testing::FakeDnsServers::Server> dnsAnswers = {};  // by server
  UserProxyConfig proxy = {};
  std::vector<ServerSpec> servers = {};
  std::vector<std::string> unroutable = {};  // addresses this machine has no route to
  const char* localPing = testing::PING_ANSWERED;
  const char* gatewayPing = testing::PING_ANSWERED;
  const char* hopPing = testing::HOP_ANSWERED;
  int hopConnects = -1;  // connects to the second hop's TCP port; -1: not looked at
  int pingRuns = -1;     // the ping tool is gone after this many runs (0: never there); -1: stays
  std::map<std::string, std::string> series = {};  // the line's echo series (-p) by host
  bool toolFolderMissing = false;
  std::map<uint32_t, LinkView> links = {};  // the local-link view by adapter index
  const char* addressProbe = nullptr;       // the address probe's output; null: no such tool
  Pieces expected = {};
  const char* verdict = nullptr;  // the verdict that decides the run; none for the keywords
  Steps steps = {};               // when given: every step's outcome, in order
  intptr_t lParam = 1;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

Pieces operator+(Pieces a, const Pieces& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- the texts, as the user sees them ---

const Pieces kNoAdapter = {
    "Probing Network Adapters... ", "passed.\r\n",
    "\r\nFound: It appears no Network Devices are present or enabled. Please enabled the device "
    "in the Control Panel->Network Connections."};

const Pieces& kHead = kHealthyHead;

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
// The verdict for a console tool that is not in the tool folder.
std::string ToolMissing(const char* tool) {
  return std::string("\r\nFound: the console tool ") + tool + " was not found in " + TOOLS +
         ".\r\n\r\nThe network was not tested: Pelliton needs this tool to probe it. \r\n"
         "Reinstall Pelliton, or set ToolDir (PELLITON_TOOL_DIR) to the folder that holds its "
         "console tools.";
}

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
const std::string kSiteControlOk =
    "\r\nFound: The website http://site.test is not responding.  \r\n\r\nThe Web application "
    "may have experienced some difficulties \r\nif you see connection problems to the web site. "
    "\r\nPlease try to click the refresh button. \r\nContact the web site admin if the problem "
    "persists\r\n";
// The summary of the line's echo series: received of 100 answered, the quickest in ms.
std::string Series(int received, int ms) {
  const int lost = 100 - received;
  return "Packets: Sent = 100, Received = " + std::to_string(received) +
         ", Lost = " + std::to_string(lost) + " (" + std::to_string(lost) +
         "% loss),\r\nApproximate round trip times in milli-seconds:\r\n    Minimum = " +
         std::to_string(ms) + "ms, Maximum = " + std::to_string(ms) +
         "ms, Average = " + std::to_string(ms) + "ms\r\n";
}
const char* const kLineProbe = "Probing the line for loss and delay... ";
std::string LineLoss(const std::string& share) {
  return "\r\nFound: The line beyond your router loses " + share + "% of its packets.\r\n\r\n" +
         share +
         " of 100 echo requests to 127.0.0.3, beyond your router, got no answer. \r\nWeb pages "
         "load slowly or fail, and name lookups time out. \r\nRestart your DSL/cable modem; if "
         "you still experience the problem, call your Internet Service Provider: the fault is on "
         "their line.";
}

// The verdict for a DNS server that gave no answer for what, as FakePlatform's adapter names it.
std::string DnsNotAnswering(const std::string& what) {
  return "\r\nFound: The DNS server 10.0.0.1 is not answering.\r\n\r\nThe connection to the "
         "Internet works, but the DNS server gave no answer for " +
         what +
         ": it did not answer in time, refused the question or failed. \r\nRestart your "
         "DSL/cable router, or set another DNS server in the network settings. \r\nIf you still "
         "experience the problem, call your Internet Service Provider for support.\r\n";
}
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

// The refusal of a host text that holds a control character, shown as it was typed.
std::string NotAHostName(const std::string& shown) {
  return "\r\nFound: \"" + shown +
         "\" is not a host name.\r\n\r\nIt holds a line break, a tab or another control "
         "character (shown here as \\xNN). \r\nType just the web site's name, for example "
         "www.example.com, and try again.";
}

// --- the steps as the result events show them ---

const Steps kHeadSteps = {
    {step_id::ADAPTERS, true, {{"count", "1"}}},
    {step_id::CONNECTED_ADAPTER, true, {{"adapter", "eth1"}, {"address", "10.0.0.5"}}},
    {step_id::DHCP, true},
    {step_id::LOCAL_STACK, true, {{"host", "127.0.0.1"}}},
    {step_id::GATEWAY_CONFIG, true, {{"gateway", "10.0.0.1"}}},
};
const StepSeen kDirectUnanswered = {
    step_id::DIRECT_REQUEST, false, {{"host", "site.test"}, {"port", "80"}, {"answered", "no"}}};
const StepSeen kProxyValid = {
    step_id::PROXY_CONFIG,
    true,
    {{"state", "valid"}, {"proxy-host", "proxy.test"}, {"proxy-port", "8080"}}};
const StepSeen kDnsSteps = {step_id::DNS_CONFIG, true, {{"dns-servers", "1"}}};
// Where the target answered, the line's figures are weighed: the fake ping loses nothing.
const StepSeen kLineSound = {step_id::LINE_QUALITY, true, {{"line", "none"}}};

Steps MailSteps(bool smtp, bool pop, bool telnet) {
  return {{step_id::SMTP, smtp, {{"host", "site.test"}, {"port", "25"}}},
          {step_id::POP, pop, {{"host", "site.test"}, {"port", "110"}}},
          {step_id::TELNET, telnet, {{"host", "site.test"}, {"port", "23"}}}};
}

const Steps kNoGatewaySteps = Steps{kHeadSteps.begin(), kHeadSteps.end() - 1} +
                              Steps{{step_id::GATEWAY_CONFIG, false}} +
                              MailSteps(true, false, true);

Steps DirectSteps(const char* status) {
  return kHeadSteps +
         Steps{{step_id::DIRECT_REQUEST,
                true,
                {{"host", "site.test"},
                 {"port", "80"},
                 {"answered", "yes"},
                 {"http-status", status}}},
               kLineSound} +
         MailSteps(false, true, false);
}

const Steps kThroughProxyNot200Steps = kHeadSteps + Steps{kDirectUnanswered,
                                                          kProxyValid,
                                                          {step_id::THROUGH_PROXY,
                                                           false,
                                                           {{"host", "site.test"},
                                                            {"proxy-host", "proxy.test"},
                                                            {"answered", "yes"},
                                                            {"http-status", "403"}}},
                                                          kLineSound};

const Steps kProxyUnreachableSteps =
    kHeadSteps +
    Steps{kDirectUnanswered,
          kProxyValid,
          {step_id::THROUGH_PROXY, false, {{"answered", "no"}}},
          kDnsSteps,
          {step_id::REFERENCE_NAME, true, {{"name", "reference.test"}, {"address", "127.0.0.3"}}},
          {step_id::TARGET_NAME,
           true,
           {{"name", "proxy.test"}, {"address", "127.0.0.4"}, {"proxy", "yes"}}},
          {step_id::CONTROL_REQUEST,
           false,
           {{"host", "reference.test"},
            {"proxy-host", "proxy.test"},
            {"proxy-port", "8080"},
            {"answered", "no"}}}} +
    MailSteps(false, false, false);

const Steps kPathAnswersSteps =
    kHeadSteps +
    Steps{kDirectUnanswered,
          {step_id::PROXY_CONFIG, true, {{"state", "not-read"}}},
          kDnsSteps,
          {step_id::REFERENCE_NAME, false, {{"name", "reference.test"}}},
          {step_id::GATEWAY_PING, true, {{"gateway", "10.0.0.1"}}},
          {step_id::SECOND_HOP, true, {{"host", "127.0.0.2"}}},  // FakePlatform's setting
          {step_id::TARGET_NAME,
           true,
           {{"name", "site.test"}, {"address", "127.0.0.2"}, {"proxy", "no"}}},
          {step_id::CONTROL_REQUEST,
           false,
           {{"host", "reference.test"}, {"port", "80"}, {"answered", "no"}}}} +
    MailSteps(false, false, false);

const Steps kReferenceZeroSteps =
    kHeadSteps + Steps{kDirectUnanswered,
                       {step_id::PROXY_CONFIG, true},
                       kDnsSteps,
                       {step_id::REFERENCE_NAME, false, {{"address", "0.1.2.3"}}}};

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

// --- the local link: verdicts in place of the gateway's that they explain ---

const Pieces kGatewayFailed = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              Pieces{"\r\nProbing default gateway... ", "failed.\r\n"};
const char* const kGatewayDown =
    "\r\nFound: Default gateway is not responding.  \r\n\r\nYour local gateway (DSL/Cable "
    "router) is not responding. \r\nReboot it, wait a few minutes and try again. \r\nIf you "
    "still experience the problem, call your local IT support.";
// The address probe's output as the tool prints it.
constexpr const char* kProbeQuiet =
    "\r\nProbing 10.0.0.5 on eth1 with 3 ARP probes:\r\n\r\nProbes: Sent = 3, Conflicts = 0\r\n";
constexpr const char* kProbeConflict =
    "\r\nProbing 10.0.0.5 on eth1 with 3 ARP probes:\r\nReply from 10.0.0.5 at "
    "02-00-00-00-00-66: another device uses this address.\r\nHeard 10.0.0.1 at "
    "02-00-00-00-00-01.\r\n\r\nProbes: Sent = 3, Conflicts = 1\r\n";
constexpr const char* kProbeHearsOthers =
    "\r\nProbing 10.0.0.5 on eth1 with 3 ARP probes:\r\nHeard 192.168.1.7 at "
    "02-00-00-00-00-07.\r\n\r\nProbes: Sent = 3, Conflicts = 0\r\n";
constexpr const char* kProbeNoCapability =
    "ARPPROBE: no packet socket allowed (the tool needs cap_net_raw).\r\n";

LinkView View(std::vector<LinkAddress> addresses, std::vector<LinkNeighbour> neighbours) {
  return LinkView{std::move(addresses), std::move(neighbours)};
}

void LocalLinkRows(std::vector<Row>* rows) {
  const auto names = Names();
  auto unresolved = names;
  unresolved.erase("reference.test.");
  unresolved.erase("reference.test");
  const LinkAddress own{"10.0.0.5", 24, ""};
  const LinkNeighbour gatewayAnswered{"10.0.0.1", "02-00-00-00-00-01", true};
  const LinkNeighbour gatewayUnanswered{"10.0.0.1", "", false};
  // A gateway that fails its ping and passes nothing on: what the gateway verdict would say.
  const Row failing{.adapters = {Healthy()},
                    .names = unresolved,
                    .servers = {kPathDead},
                    .gatewayPing = testing::PING_SILENT};

  const AdapterInfo linkLocal =
      testing::MakeAdapter(1, "169.254.7.9", "255.255.0.0", "", 1, "255.255.255.255");
  rows->push_back(
      {.name = "DhcpWithoutAnswerInPlaceOfNoGateway",
       .adapters = {linkLocal},
       .names = names,
       .servers = {{TARGET_IP, 25, {kMail}}},
       .expected =
           Pieces{"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                  "Probing connected network adapters... ",
                  "passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n",
                  "Probing DHCP configurations... ", "failed.\r\n\r\n",
                  "Probing local IP statck... ", "passed. \r\nLocal IP stack intact! \r\n\r\n",
                  "Probing the gateway configuration... ", "failed.\r\n",
                  "\r\nFound: No DHCP server answered on eth1, so this computer uses an address "
                  "it gave itself (169.254.7.9).\r\n\r\nAn address the computer gives itself "
                  "reaches nothing beyond this link. \r\nCheck that the router is on and its DHCP "
                  "server is enabled, and check the cable or the Wi-Fi connection. \r\nThen renew "
                  "the lease (disconnect and connect again, or restart the computer) and try "
                  "again."} +
           Mail(true, false, false),
       .verdict = verdict_id::DHCP_NO_ANSWER,
       .steps = Steps{{step_id::ADAPTERS, true},
                      {step_id::CONNECTED_ADAPTER, true, {{"address", "169.254.7.9"}}},
                      {step_id::DHCP, false, {{"dhcp-server", "255.255.255.255"}}},
                      {step_id::LOCAL_STACK, true},
                      {step_id::GATEWAY_CONFIG, false}} +
                MailSteps(true, false, false)});
  // A link-local address that carries a gateway: the DHCP verdict explains its silence too.
  Row dhcpGateway = failing;
  dhcpGateway.name = "DhcpWithoutAnswerInPlaceOfGatewayDown";
  dhcpGateway.adapters = {
      testing::MakeAdapter(1, "169.254.7.9", "255.255.0.0", "169.254.0.1", 1, "255.255.255.255")};
  dhcpGateway.addressProbe = kProbeConflict;  // never asked: DHCP explains it first
  dhcpGateway.expected = Pieces(kGatewayFailed.begin(), kGatewayFailed.end());
  dhcpGateway.expected[6] = "failed.\r\n\r\n";
  dhcpGateway.expected.push_back(
      "\r\nFound: No DHCP server answered on eth1, so this computer uses an address it gave "
      "itself (169.254.7.9).\r\n\r\nAn address the computer gives itself reaches nothing beyond "
      "this link. \r\nCheck that the router is on and its DHCP server is enabled, and check the "
      "cable or the Wi-Fi connection. \r\nThen renew the lease (disconnect and connect again, or "
      "restart the computer) and try again.");
  dhcpGateway.verdict = verdict_id::DHCP_NO_ANSWER;
  rows->push_back(dhcpGateway);

  Row conflict = failing;
  conflict.name = "AnotherDeviceAnswersForOurAddress";
  conflict.links = {{1, View({own}, {gatewayAnswered})}};
  conflict.addressProbe = kProbeConflict;
  conflict.expected =
      kGatewayFailed + Pieces{
                           "\r\nFound: Another device on this network uses the address 10.0.0.5 "
                           "of this computer.\r\n\r\nThe device with the hardware address "
                           "02-00-00-00-00-66 answered for 10.0.0.5, so what the router sends to "
                           "this computer may go to it instead. \r\nGive one of the two devices "
                           "another address, or set both to get their addresses automatically "
                           "(DHCP), \r\nthen connect again and try again."};
  conflict.verdict = verdict_id::ADDRESS_CONFLICT;
  rows->push_back(conflict);

  Row outside = failing;
  outside.name = "GatewayOutsideTheAddressNetwork";
  outside.adapters = {
      testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "192.168.1.1", 1, "10.0.0.1")};
  outside.links = {{1, View({own}, {{"192.168.1.1", "", false}})}};
  outside.addressProbe = kProbeQuiet;
  outside.expected =
      kGatewayFailed + Pieces{
                           "\r\nFound: The address settings of eth1 do not fit the network it is "
                           "connected to.\r\n\r\nThis computer has the address 10.0.0.5 (mask "
                           "255.255.255.0) and the gateway 192.168.1.1, but the gateway lies "
                           "outside that address's network. \r\nIf the settings were typed in by "
                           "hand, enter the address, mask and gateway this network uses (ask its "
                           "admin), \r\nor set the adapter to get them automatically (DHCP), and "
                           "try again."};
  outside.verdict = verdict_id::SETTINGS_MISFIT;
  rows->push_back(outside);

  Row unused = failing;
  unused.name = "AddressNetworkUnusedWhileAnotherIsHeard";
  unused.links = {{1, View({own}, {gatewayUnanswered})}};
  unused.addressProbe = kProbeHearsOthers;
  unused.expected = kGatewayFailed +
                    Pieces{
                        "\r\nFound: The address settings of eth1 do not fit the network it is "
                        "connected to.\r\n\r\nThis computer has the address 10.0.0.5 (mask "
                        "255.255.255.0) and the gateway 10.0.0.1, but no other device on this "
                        "link uses that network, while 192.168.1.7 of another network is there. "
                        "\r\nIf the settings were typed in by hand, enter the address, mask and "
                        "gateway this network uses (ask its admin), \r\nor set the adapter to get "
                        "them automatically (DHCP), and try again."};
  unused.verdict = verdict_id::SETTINGS_MISFIT;
  rows->push_back(unused);

  const Pieces absentTail = {
      "\r\nFound: No device answers at the gateway's address 10.0.0.1 on this link.\r\n\r\nThis "
      "computer asked for 10.0.0.1 on eth1 and nothing answered: no device on this link holds "
      "that address. \r\nCheck the cable or the Wi-Fi network this computer is connected to, and "
      "check that the router is on. \r\nIf the gateway was typed in by hand, check it against the "
      "router's address."};
  Row absent = failing;
  absent.name = "GatewayNeverAnsweredOnTheLink";
  absent.links = {{1, View({own}, {gatewayUnanswered})}};
  absent.addressProbe = kProbeQuiet;
  absent.expected = kGatewayFailed + absentTail;
  absent.verdict = verdict_id::GATEWAY_ABSENT;
  rows->push_back(absent);

  // Without its capability the probe says nothing: the neighbour table still names the absent
  // gateway, and a gateway that answered on the link keeps the gateway verdict.
  Row absentNoCapability = absent;
  absentNoCapability.name = "GatewayNeverAnsweredProbeWithoutCapability";
  absentNoCapability.addressProbe = kProbeNoCapability;
  rows->push_back(absentNoCapability);
  Row silent = failing;
  silent.name = "ProbeWithoutCapabilityKeepsTheGatewayVerdict";
  silent.links = {{1, View({own}, {gatewayAnswered})}};
  silent.addressProbe = kProbeNoCapability;
  silent.expected = kGatewayFailed + Pieces{kGatewayDown};
  silent.verdict = verdict_id::GATEWAY_DOWN;
  rows->push_back(silent);
  // Nothing found on a sound link: the gateway answered on it, nobody else holds our address.
  Row sound = silent;
  sound.name = "SoundLinkKeepsTheGatewayVerdict";
  sound.addressProbe = kProbeQuiet;
  rows->push_back(sound);
  // A /32 address reaches its gateway by an on-link route: no settings verdict, whatever the
  // gateway's own fault.
  Row slash32 = silent;
  slash32.name = "SlashThirtyTwoWithOnLinkGatewayIsNoMisfit";
  slash32.adapters = {
      testing::MakeAdapter(1, "10.0.0.5", "255.255.255.255", "10.1.0.1", 1, "10.1.0.1")};
  slash32.links = {{1, View({{"10.0.0.5", 32, ""}}, {{"10.1.0.1", "02-00-00-00-00-01", true}})}};
  slash32.addressProbe = kProbeQuiet;
  rows->push_back(slash32);
  // A gateway of "0.0.0.0" counts as configured but is never pinged: no adapter to judge.
  Row zeroGateway = silent;
  zeroGateway.name = "ZeroGatewayOnlyKeepsTheGatewayVerdict";
  zeroGateway.adapters = {
      testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "0.0.0.0", 1, "10.0.0.1")};
  zeroGateway.addressProbe = kProbeConflict;
  rows->push_back(zeroGateway);
  // No tool at all: silent too.
  Row noTool = silent;
  noTool.name = "NoAddressProbeToolKeepsTheGatewayVerdict";
  noTool.addressProbe = nullptr;
  rows->push_back(noTool);
}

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
    rows.push_back({.name = std::string("NotAKeyword_") + near,
                    .host = near,
                    .expected = kNoAdapter,
                    .verdict = verdict_id::NO_DEVICES});
  }
  rows.push_back({.name = "NoAdapter",
                  .adapterStatus = ERROR_NO_DATA_STATUS,
                  .expected = kNoAdapter,
                  .verdict = verdict_id::NO_DEVICES});
  rows.push_back({.name = "EmptyHostCompletesWithZero",
                  .host = "",
                  .expected = kNoAdapter,
                  .verdict = verdict_id::NO_DEVICES,
                  .lParam = 0});
  rows.push_back(
      {.name = "SixAdapters",
       .adapters = {Healthy(1), Healthy(2), Healthy(3), Healthy(4), Healthy(5), Healthy(6)},
       .expected = {"Probing Network Adapters... ", "failed.\r\n",
                    "\r\nFound: Error in getting adapters info"},
       .verdict = verdict_id::ADAPTERS_INFO});
  rows.push_back(
      {.name = "NoneConnected",
       .adapters = {testing::MakeAdapter(1, "0.0.0.0", "0.0.0.0", "")},
       .expected = {"Probing Network Adapters... ", "passed.\r\n", "1 adapters are found.\r\n\r\n",
                    "Probing connected network adapters... ", "failed.\r\n",
                    "\r\nFound: None of the network interfaces are connected."},
       .verdict = verdict_id::NOT_CONNECTED});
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
                    "support."},
       .verdict = verdict_id::STACK});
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
           Mail(true, false, true),
       .verdict = verdict_id::NO_GATEWAY,
       .steps = kNoGatewaySteps});
  // Any answer counts; a page the server does not give is named on a line of its own.
  for (const auto& [name, script, status, line] :
       {std::tuple{"DirectRequestAnswered200", kWeb200, "200", ""},
        std::tuple{"DirectRequestAnswered404", kWeb404, "404",
                   "The web server answered 404 Not Found to the request for "
                   "http://site.test/index.html.\r\n"}}) {
    rows.push_back(
        {.name = name,
         .adapters = healthy,
         .names = names,
         .proxy = Proxy(Kind::ManualNoHost),  // no server to ask beside the direct request
         .servers = {{TARGET_IP, 80, {script}}, {TARGET_IP, 110, {kMail}}},
         .expected =
             kHead +
             Pieces{std::string("Probing web host site.test... passed.\r\n") + line + "\r\n",
                    kDirectVerdict} +
             Mail(false, true, false),
         .verdict = verdict_id::SITE_RESPONDING,
         .steps = DirectSteps(status)});
  }
  // Beside the direct answer: the site's server fails twice, or the proxy set beside it fails
  // (http_answers_test.cpp has the rest of these).
  const Pieces brokenProxyAdvice = {
      "\r\n\r\nThe website http://site.test answers directly, but browsers and programs that use "
      "this proxy setting fail to reach it. \r\nIf this network needs no proxy, remove the "
      "setting; otherwise ask your proxy admin to fix the proxy."};
  rows.push_back(
      {.name = "DirectServerErrorConfirmedByTheHomePage",
       .adapters = healthy,
       .names = names,
       .servers = {{TARGET_IP,
                    80,
                    {{Read::UntilBlankLine, "HTTP/1.0 503 Service Unavailable\r\n\r\n"},
                     {Read::UntilBlankLine, "HTTP/1.0 500 Internal Server Error\r\n\r\n"}}}},
       .expected = kHead +
                   Pieces{"Probing web host site.test... passed.\r\n\r\n",
                          "Found: The web server of http://site.test has a problem: it "
                          "answered 503 Service Unavailable.\r\n\r\nThis computer and "
                          "the network work: the site's own server answered with an "
                          "error, to the page asked for and to its home page. \r\nTry "
                          "again later; if the problem persists, tell the web site's "
                          "admin."} +
                   Mail(false, false, false),
       .verdict = verdict_id::SERVER_ERROR,
       .steps = kHeadSteps +
                Steps{{step_id::DIRECT_REQUEST,
                       true,
                       {{"http-status", "503"}, {"home-http-status", "500"}}},
                      kLineSound} +
                MailSteps(false, false, false)});
  for (const auto& [name, proxyScripts, headline, verdict] :
       {std::tuple{"DirectAnswersProxyBesideSilent", std::vector<ServerScript>{},
                   "does not answer.", verdict_id::PROXY_NOT_ANSWERING},
        std::tuple{"DirectAnswersProxyBesideNotForwarding",
                   std::vector<ServerScript>{
                       {Read::UntilBlankLine, "HTTP/1.0 500 Unable to connect\r\n\r\n"}},
                   "does not pass requests on: it answered 500 Internal Server Error.",
                   verdict_id::PROXY_NOT_FORWARDING}}) {
    UserProxyConfig proxy = Proxy(Kind::Manual, "proxy.test:%P");
    proxy.origin = "environment";
    proxy.variable = "HTTP_PROXY";
    rows.push_back({.name = name,
                    .adapters = healthy,
                    .names = names,
                    .proxy = proxy,
                    .servers = {{TARGET_IP, 80, {kWeb200}}, {PROXY_IP, 0, proxyScripts}},
                    .expected = kHead +
                                Pieces{"Probing web host site.test... passed.\r\n\r\n",
                                       std::string("Found: The proxy proxy.test:%P set in the "
                                                   "environment variable HTTP_PROXY ") +
                                           headline + brokenProxyAdvice[0]} +
                                Mail(false, false, false),
                    .verdict = verdict,
                    .steps = kHeadSteps +
                             Steps{{step_id::DIRECT_REQUEST, true, {{"http-status", "200"}}},
                                   {step_id::PROXY_BESIDE,
                                    false,
                                    {{"proxy-host", "proxy.test"},
                                     {"proxy-port", "8080"},
                                     {"proxy-source", "the environment variable HTTP_PROXY"}}}} +
                             MailSteps(false, false, false)});
  }
  // Each DNS server on its own, where the site answered: the first of two gives no answer; the
  // one server answers for missing names; the target's own name is one of them.
  using DnsServer = testing::FakeDnsServers::Server;
  const DnsServer knowsNames = {
      .names = {{"reference.test", {REFERENCE_IP}}, {"site.test", {TARGET_IP}}}};
  DnsServer rewrites = knowsNames;
  rewrites.rewritesTo = "127.0.0.9";
  const Pieces siteAnswers =
      kHead + Pieces{"Probing web host site.test... passed.\r\n\r\n",
                     "\r\nProbing each DNS server on its own... ", "failed.\r\n"};
  rows.push_back(
      {.name = "FirstDnsServerSilentBesideAWorkingOne",
       .adapters = healthy,
       .names = names,
       .resolvConf = "nameserver 10.0.0.1\nnameserver 10.0.0.2\noptions timeout:2 attempts:1\n",
       .dnsAnswers = {{"10.0.0.2", knowsNames}},
       .servers = {{TARGET_IP, 80, {kWeb200}}, {TARGET_IP, 25, {kMail}}},
       .expected = siteAnswers +
                   Pieces{"\r\nFound: No answer from the DNS server 10.0.0.1, though another DNS "
                          "server answers.\r\n\r\nEach lookup that asks it first waits 2 seconds "
                          "before it asks the next DNS server, so web sites open slowly and some "
                          "programs give up. \r\nRemove it from the network settings (or from the "
                          "router's DHCP settings), or restart the device it belongs to. \r\nIf "
                          "the network hands it out and you cannot change that, call your Internet "
                          "Service Provider or IT support."} +
                   Mail(true, false, false),
       .verdict = verdict_id::DNS_SERVER_SILENT,
       .steps = kHeadSteps +
                Steps{{step_id::DIRECT_REQUEST, true, {{"answered", "yes"}}},
                      kLineSound,
                      {step_id::DNS_SERVERS,
                       false,
                       {{"dns-servers", "2"},
                        {"source", "resolv.conf"},
                        {"wait-ms", "2000"},
                        {"answering", "10.0.0.2"},
                        {"silent", "10.0.0.1"},
                        {"lookup-wait-seconds", "2"}}}} +
                MailSteps(true, false, false)});
  rows.push_back(
      {.name = "DnsServerAnswersForMissingNames",
       .adapters = healthy,
       .names = names,
       .resolvConf = "nameserver 10.0.0.1\n",
       .dnsAnswers = {{"10.0.0.1", rewrites}},
       .servers = {{TARGET_IP, 80, {kWeb200}}, {TARGET_IP, 25, {kMail}}},
       .expected = siteAnswers +
                   Pieces{"\r\nFound: The DNS server 10.0.0.1 answers for names that do not "
                          "exist.\r\n\r\nAsked for %M, a name that cannot exist, it gave the "
                          "address 127.0.0.9 instead of saying that there is no such name. \r\nA "
                          "mistyped address then opens a page of its own (often advertising) "
                          "instead of an error, and programs that look for missing names are "
                          "misled. \r\nSwitch this off in your provider's account settings if it "
                          "offers that (DNS error redirection, search assistance), or set another "
                          "DNS server in the network settings."} +
                   Mail(true, false, false),
       .verdict = verdict_id::DNS_REWRITES_MISSING});
  auto mistyped = names;
  mistyped["site.test"] = {{127, 0, 0, 9}};
  rows.push_back(
      {.name = "MistypedNameAnsweredByTheDnsServersPage",
       .adapters = healthy,
       .names = mistyped,
       .resolvConf = "nameserver 10.0.0.1\n",
       .dnsAnswers = {{"10.0.0.1",
                       {.names = {{"reference.test", {REFERENCE_IP}}}, .rewritesTo = "127.0.0.9"}}},
       .servers = {{"127.0.0.9", 80, {kWeb200}}},
       .expected = siteAnswers +
                   Pieces{"\r\nFound: DNS name of site.test does not exist; the DNS server "
                          "10.0.0.1 answers for missing names.\r\n\r\nThe page that answered at "
                          "127.0.0.9 is the DNS server's own address for names that do not exist, "
                          "not the web site. \r\nCheck the name for a typing error and try again. "
                          "\r\nTo see missing names as errors, switch this off in your provider's "
                          "account settings or set another DNS server in the network settings."},
       .verdict = verdict_id::DNS_NAME_REWRITTEN});
  rows.push_back({.name = "ProxyNotReadThenDnsNotConfigured",
                  .adapters = healthy,
                  .dnsServers = false,
                  .names = names,
                  .proxy = Proxy(Kind::NotFound),
                  .expected = kHead + Pieces{kProxyProbe} + kDnsNotConfigured,
                  .verdict = verdict_id::NO_DNS});
  rows.push_back(
      {.name = "ProxyDisabled",
       .adapters = healthy,
       .dnsServers = false,
       .names = names,
       .proxy = Proxy(Kind::Disabled, "stale:8080"),
       .expected = kHead + Pieces{kProxyProbe, "successful. \r\nHTTP proxy is not enabled! \r\n"} +
                   kDnsNotConfigured,
       .verdict = verdict_id::NO_DNS});
  rows.push_back({.name = "ProxyServerUnreadable",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::ManualNoHost),
                  .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                             "\r\nFound: Error retrieving the proxy info! \r\n"},
                  .verdict = verdict_id::PROXY_UNREADABLE});
  rows.push_back({.name = "ProxyInvalidPasswordMasked",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "http://user:secret@proxy.test:0/"),
                  .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                             "HTTP proxy is http://user:***@proxy.test:0/! \r\n",
                                             "\r\nFound: HTTP Proxy configuration is invalid.\r\n"},
                  .verdict = verdict_id::PROXY_INVALID});
  rows.push_back(
      {.name = "ProxyInvalidPortText",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "proxy.test:abc"),
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled, "HTTP proxy is proxy.test:abc! \r\n",
                                  "\r\nFound: HTTP Proxy configuration is invalid.\r\n"},
       .verdict = verdict_id::PROXY_INVALID});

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
                          "button.\r\nContact the web site admin if the problem persists"},
       .verdict = verdict_id::VIA_PROXY_OK});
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
                          "if the problem persists"},
       .verdict = verdict_id::VIA_PROXY_BAD,
       .steps = kThroughProxyNot200Steps});
  rows.push_back({.name = "ProxyUnreachableThenDnsStepsNameTheProxy",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {}}},  // the port stays closed
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              kProxyResolved + Pieces{kControl, "failed. \r\n", kProxyNotWorking} +
                              Mail(false, false, false),
                  .verdict = verdict_id::PROXY_BROKEN,
                  .steps = kProxyUnreachableSteps});
  // The proxy setting is outside text: shown, never obeyed, wherever it is reported.
  rows.push_back(
      {.name = "ProxyInvalidTextForgesAVerdict",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "proxy.test:abc" + kForgedLine),
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                  "HTTP proxy is proxy.test:abc" + kForgedLineShown + "! \r\n",
                                  "\r\nFound: HTTP Proxy configuration is invalid.\r\n"},
       .verdict = verdict_id::PROXY_INVALID});
  rows.push_back(
      {.name = "ProxyHostForgesAVerdict",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "proxy.test" + kForgedLine + ":3128"),
       .expected =
           kHead +
           Pieces{kProxyProbe, kProxyEnabled,
                  "HTTP proxy is proxy.test" + kForgedLineShown + ":3128! \r\n",
                  "HTTP Proxy configuration is proxy.test" + kForgedLineShown + " : 3128\r\n",
                  "\r\nProbing host through proxy... "} +
           kDnsConfigured + kReferenceResolved +
           Pieces{"\r\nProbing DNS server for host name site.test... ", "failed.\r\n",
                  "\r\nFound: DNS name of proxy proxy.test" + kForgedLineShown +
                      " does not exist!\r\n"},
       .verdict = verdict_id::NO_NAME});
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
                          "\r\nFound: DNS name of proxy noproxy.test does not exist!\r\n"},
       .verdict = verdict_id::NO_NAME});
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
                              Mail(false, false, false),
                  .verdict = verdict_id::VIA_PROXY_CONTROL_OK});
  // A 407 is the proxy's own answer: it wants credentials, or refused those configured.
  const std::string authRequired =
      "\r\nFound: The proxy at proxy.test:%P requires authentication.\r\n\r\nNo user name and "
      "password are configured for it. \r\nEnter the ones your proxy admin gave you in the "
      "proxy settings \r\n(or as http://user:password@host:port/ in http_proxy) and try again.";
  const std::string authRefused =
      "\r\nFound: The proxy at proxy.test:%P refused the user name and password "
      "configured.\r\n\r\nCheck the user name and password in the proxy settings and try "
      "again. \r\nIf they are right, ask your proxy admin whether your account may use the "
      "proxy.";
  rows.push_back({.name = "ThroughProxy407WithoutCredentials",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {kProxy407}}},
                  .expected = kHead + proxyValid + Pieces{"failed.\r\n", authRequired},
                  .verdict = verdict_id::PROXY_AUTH_REQUIRED});
  rows.push_back(
      {.name = "ThroughProxy407CredentialsRefused",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "http://alice:s3cret@proxy.test:%P/"),
       .servers = {{PROXY_IP, 0, {kProxy407}}},
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                  "HTTP proxy is http://alice:***@proxy.test:%P/! \r\n",
                                  "HTTP Proxy configuration is proxy.test : %P\r\n",
                                  "\r\nProbing host through proxy... ", "failed.\r\n", authRefused},
       .verdict = verdict_id::PROXY_AUTH_REFUSED});
  rows.push_back(
      {.name = "ThroughProxy401FromTheProxyItselfIsARefusal",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "http://alice:wrong@proxy.test:%P/"),
       .servers = {{PROXY_IP, 0, {kTinyproxy401, kTinyproxy407}}},
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                  "HTTP proxy is http://alice:***@proxy.test:%P/! \r\n",
                                  "HTTP Proxy configuration is proxy.test : %P\r\n",
                                  "\r\nProbing host through proxy... ", "failed.\r\n", authRefused},
       .verdict = verdict_id::PROXY_AUTH_REFUSED});
  rows.push_back(
      {.name = "ThroughProxy401FromTheSiteIsTheSites",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Manual, "http://alice:s3cret@proxy.test:%P/"),
       .servers = {{PROXY_IP, 0, {kSite401, kTinyproxy407}}},
       .expected = kHead + Pieces{kProxyProbe, kProxyEnabled,
                                  "HTTP proxy is http://alice:***@proxy.test:%P/! \r\n",
                                  "HTTP Proxy configuration is proxy.test : %P\r\n",
                                  "\r\nProbing host through proxy... ", "failed.\r\n",
                                  "Found: The website http://site.test is not responding "
                                  "correctly through proxy.\r\n\r\nThe proxy or the web "
                                  "application may have experienced some difficulties.\r\n"
                                  "Contact the proxy or web site admin if the problem persists"},
       .verdict = verdict_id::VIA_PROXY_BAD});
  rows.push_back({.name = "ProxyModeControlRequest407",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {kNoReply, kProxy407}}},
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              kProxyResolved + Pieces{kControl, "successful.\r\n", authRequired} +
                              Mail(false, false, false),
                  .verdict = verdict_id::PROXY_AUTH_REQUIRED});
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
                              Mail(false, false, false),
                  .verdict = verdict_id::VIA_PROXY_CONTROL_BAD});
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
                              Mail(true, false, false),
                  .verdict = verdict_id::SITE_CONTROL_OK});
  rows.push_back(
      {.name = "ReferenceResolvedControlFailed",
       .adapters = healthy,
       .names = names,
       .proxy = Proxy(Kind::Disabled),
       .expected = kHead + Pieces{kProxyProbe, "successful. \r\nHTTP proxy is not enabled! \r\n"} +
                   kDnsConfigured + kReferenceResolved + kTargetResolved +
                   Pieces{kControl, "failed. \r\n", kNotResponding} + Mail(false, false, false),
       .verdict = verdict_id::NETWORK_PROBLEMS});
  auto unresolved = names;
  unresolved.erase("reference.test.");
  unresolved.erase("reference.test");
  rows.push_back({.name = "ReferenceUnresolvedGatewaySilent",
                  .adapters = healthy,
                  .names = unresolved,
                  .servers = {kPathDead},
                  .gatewayPing = testing::PING_SILENT,
                  .hopConnects = 1,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              Pieces{"\r\nProbing default gateway... ", "failed.\r\n",
                                     "\r\nFound: Default gateway is not responding.  \r\n\r\nYour "
                                     "local gateway (DSL/Cable router) is not responding. "
                                     "\r\nReboot it, wait a few minutes and try again. \r\nIf you "
                                     "still experience the problem, call your local IT support."},
                  .verdict = verdict_id::GATEWAY_DOWN});
  rows.push_back({.name = "ReferenceUnresolvedSecondHopSilent",
                  .adapters = healthy,
                  .names = unresolved,
                  .servers = {kPathDead},
                  .hopPing = kHopLostAll,
                  .hopConnects = 1,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              kGatewayAnswers +
                              Pieces{"\r\nProbing the second hop gateway... ", "failed.\r\n",
                                     "\r\nFound: Your local connection to the Internet is not "
                                     "working. \r\n\r\nReboot your DSL/cable modem, wait a few "
                                     "minutes and try again. \r\nIf you still experience the "
                                     "problem, call your Internet Service Provider for support."},
                  .verdict = verdict_id::SECOND_HOP});

  // A ping that cannot run because it is not installed blames no part of the network.
  const Pieces beforeLocalStack(kHead.begin(), kHead.begin() + 8);
  const Steps stepsBeforeLocalStack(kHeadSteps.begin(), kHeadSteps.begin() + 3);
  rows.push_back({.name = "PingMissingIsNoStackFault",
                  .adapters = healthy,
                  .names = names,
                  .pingRuns = 0,
                  .expected = beforeLocalStack + Pieces{"failed.\r\n", ToolMissing("ping")},
                  .verdict = verdict_id::TOOL_MISSING,
                  .steps = stepsBeforeLocalStack +
                           Steps{{step_id::LOCAL_STACK,
                                  false,
                                  {{"host", "127.0.0.1"}, {"tool-missing", "ping"}}}}});
  rows.push_back({.name = "ToolFolderMissingIsNoStackFault",
                  .adapters = healthy,
                  .names = names,
                  .toolFolderMissing = true,
                  .expected = beforeLocalStack + Pieces{"failed.\r\n", ToolMissing("ping")},
                  .verdict = verdict_id::TOOL_MISSING});
  rows.push_back(
      {.name = "PingGoneBeforeTheGatewayIsNoGatewayFault",
       .adapters = healthy,
       .names = unresolved,
       .pingRuns = 1,
       .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                   Pieces{"\r\nProbing default gateway... ", "failed.\r\n", ToolMissing("ping")},
       .verdict = verdict_id::TOOL_MISSING,
       .steps = kHeadSteps + Steps{kDirectUnanswered,
                                   {step_id::PROXY_CONFIG, true, {{"state", "not-read"}}},
                                   kDnsSteps,
                                   {step_id::REFERENCE_NAME, false, {{"name", "reference.test"}}},
                                   {step_id::GATEWAY_PING,
                                    false,
                                    {{"gateway", "10.0.0.1"}, {"tool-missing", "ping"}}}}});
  rows.push_back(
      {.name = "PingGoneBeforeTheSecondHopIsNoConnectionFault",
       .adapters = healthy,
       .names = unresolved,
       .pingRuns = 2,
       .expected =
           kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved + kGatewayAnswers +
           Pieces{"\r\nProbing the second hop gateway... ", "failed.\r\n", ToolMissing("ping")},
       .verdict = verdict_id::TOOL_MISSING});
  rows.push_back({.name = "ReferenceUnresolvedPathAnswers",
                  .adapters = healthy,
                  .names = unresolved,
                  .hopConnects = 0,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                              kGatewayAnswers + kHopAnswers + kTargetResolved +
                              Pieces{kControl, "failed. \r\n", kNotResponding} +
                              Mail(false, false, false),
                  .verdict = verdict_id::NETWORK_PROBLEMS,
                  .steps = kPathAnswersSteps});
  rows.push_back(
      {.name = "TargetNameUnknown",
       .host = "unknown.test",
       .adapters = healthy,
       .names = names,
       .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                   Pieces{"\r\nProbing DNS server for host name unknown.test... ", "failed.\r\n",
                          "\r\nFound: DNS name of unknown.test does not exist!\r\n"},
       .verdict = verdict_id::NO_NAME});
  auto zeroReference = names;
  zeroReference["reference.test."] = {{0, 1, 2, 3}};
  rows.push_back({.name = "ReferenceFirstOctetZero",
                  .adapters = healthy,
                  .names = zeroReference,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured +
                              Pieces{"\r\nProbing domain name server... ",
                                     "\r\nFound: SocketException caught in DNS query!"},
                  .verdict = verdict_id::DNS_EXCEPTION,
                  .steps = kReferenceZeroSteps});
  auto noAddress = names;
  noAddress["site.test"] = {};
  rows.push_back({.name = "TargetWithoutAddress",
                  .adapters = healthy,
                  .names = noAddress,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                              Pieces{"\r\nProbing DNS server for host name site.test... ",
                                     "\r\nFound: SocketException caught in DNS query!"},
                  .verdict = verdict_id::DNS_EXCEPTION});

  // A DNS server that gives no answer is not a name that does not exist; the path around it is
  // judged first, and a gateway or a line that ignores pings is tried with a TCP connection to
  // the second hop before it is blamed.
  const std::set<std::string> dnsSilent = {"reference.test.", "site.test"};
  const Pieces silentForSite = {"\r\nProbing DNS server for host name site.test... ", "failed.\r\n",
                                DnsNotAnswering("site.test")};
  const Pieces dnsSilentHead = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved;
  const Steps dnsSilentSteps =
      kHeadSteps + Steps{kDirectUnanswered,
                         {step_id::PROXY_CONFIG, true, {{"state", "not-read"}}},
                         kDnsSteps,
                         {step_id::REFERENCE_NAME, false, {{"name", "reference.test"}}}};
  const Steps silentForSiteSteps = {
      {step_id::TARGET_NAME, false, {{"name", "site.test"}, {"dns", "no answer"}}}};
  rows.push_back({.name = "DnsServerSilentWhereThePathWorks",
                  .adapters = healthy,
                  .names = names,
                  .unanswered = dnsSilent,
                  .hopConnects = 0,
                  .expected = dnsSilentHead + kGatewayAnswers + kHopAnswers + silentForSite,
                  .verdict = verdict_id::DNS_NOT_ANSWERING,
                  .steps = dnsSilentSteps +
                           Steps{{step_id::GATEWAY_PING, true}, {step_id::SECOND_HOP, true}} +
                           silentForSiteSteps});
  rows.push_back({.name = "DnsServerSilentForTheProxysName",
                  .adapters = healthy,
                  .names = names,
                  .unanswered = {"proxy.test"},
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .expected = kHead + proxyValid + kDnsConfigured + kReferenceResolved +
                              Pieces{"\r\nProbing DNS server for host name site.test... ",
                                     "failed.\r\n", DnsNotAnswering("the proxy's name proxy.test")},
                  .verdict = verdict_id::DNS_NOT_ANSWERING});
  const Pieces gatewayRefusedBack = {
      "\r\nProbing default gateway... ",
      "passed.\r\n Default gateway is up and running: it does not answer pings, but 127.0.0.2 "
      "refused a TCP connection to port 443 through it.\r\n"};
  rows.push_back({.name = "GatewayIgnoresPingsButARefusalComesBackThroughIt",
                  .adapters = healthy,
                  .names = names,
                  .unanswered = dnsSilent,
                  .gatewayPing = testing::PING_SILENT,
                  .hopConnects = 1,
                  .expected = dnsSilentHead + gatewayRefusedBack + kHopAnswers + silentForSite,
                  .verdict = verdict_id::DNS_NOT_ANSWERING,
                  .steps = dnsSilentSteps +
                           Steps{{step_id::GATEWAY_PING, true, {{"tcp", "refused"}}},
                                 {step_id::SECOND_HOP, true}} +
                           silentForSiteSteps});
  rows.push_back(
      {.name = "GatewayAndLineIgnorePingsOneTakenConnectionShowsBoth",
       .adapters = healthy,
       .names = names,
       .unanswered = dnsSilent,
       .servers = {kPathTakes},
       .gatewayPing = testing::PING_SILENT,
       .hopPing = kHopLostAll,
       .hopConnects = 1,
       .expected = dnsSilentHead +
                   Pieces{"\r\nProbing default gateway... ",
                          "passed.\r\n Default gateway is up and running: it does not answer "
                          "pings, but 127.0.0.2 took a TCP connection to port 443 through it.\r\n",
                          "\r\nProbing the second hop gateway... ",
                          "passed.\r\n  Second hop is up and running: it does not answer pings, "
                          "but 127.0.0.2 took a TCP connection to port 443.\r\n"} +
                   silentForSite,
       .verdict = verdict_id::DNS_NOT_ANSWERING,
       .steps = dnsSilentSteps +
                Steps{{step_id::GATEWAY_PING, true, {{"tcp", "accepted"}}},
                      {step_id::SECOND_HOP, true, {{"tcp", "accepted"}}}} +
                silentForSiteSteps});
  rows.push_back(
      {.name = "LineIgnoresPingsButTakesTheConnection",
       .adapters = healthy,
       .names = names,
       .unanswered = dnsSilent,
       .servers = {kPathTakes},
       .hopPing = kHopLostAll,
       .hopConnects = 1,
       .expected = dnsSilentHead + kGatewayAnswers +
                   Pieces{"\r\nProbing the second hop gateway... ",
                          "passed.\r\n  Second hop is up and running: it does not answer pings, "
                          "but 127.0.0.2 took a TCP connection to port 443.\r\n"} +
                   silentForSite,
       .verdict = verdict_id::DNS_NOT_ANSWERING});
  const std::string lineDown =
      "\r\nFound: Your local connection to the Internet is not working. \r\n\r\nReboot your "
      "DSL/cable modem, wait a few minutes and try again. \r\nIf you still experience the "
      "problem, call your Internet Service Provider for support.";
  // A refusal may come from the gateway itself: it does not show the line works.
  rows.push_back(
      {.name = "LineIgnoresPingsAndARefusalIsNoProof",
       .adapters = healthy,
       .names = names,
       .unanswered = dnsSilent,
       .hopPing = kHopLostAll,
       .hopConnects = 1,
       .expected = dnsSilentHead + kGatewayAnswers +
                   Pieces{"\r\nProbing the second hop gateway... ", "failed.\r\n", lineDown},
       .verdict = verdict_id::SECOND_HOP,
       .steps = dnsSilentSteps + Steps{{step_id::GATEWAY_PING, true},
                                       {step_id::SECOND_HOP, false, {{"tcp", "refused"}}}}});
  // A share below all is judged as it always was, with no connection tried.
  rows.push_back(
      {.name = "GatewayLosingHalfIsJudgedByItsPings",
       .adapters = healthy,
       .names = unresolved,
       .servers = {kPathTakes},
       .gatewayPing = kGatewayHalfLost,
       .hopConnects = 0,
       .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceUnresolved +
                   Pieces{"\r\nProbing default gateway... ", "failed.\r\n",
                          "\r\nFound: Default gateway is not responding.  \r\n\r\nYour local "
                          "gateway (DSL/Cable router) is not responding. \r\nReboot it, wait a "
                          "few minutes and try again. \r\nIf you still experience the problem, "
                          "call your local IT support."},
       .verdict = verdict_id::GATEWAY_DOWN});

  LocalLinkRows(&rows);

  // IPv6 where IPv4 finds nothing: a name with an IPv6 address alone, and one whose IPv4 address
  // has no route. The texts show the address the probes used.
  auto withoutSite = names;
  withoutSite.erase("site.test");
  const std::map<std::string, std::vector<std::string>> siteIpv6 = {{"site.test", {"fd00::2"}}};
  rows.push_back(
      {.name = "Ipv6OnlySiteAnswersOverIpv6",
       .adapters = healthy,
       .names = withoutSite,
       .names6 = siteIpv6,
       .servers = {{"fd00::2", 80, {kWeb200}}, {"fd00::2", 25, {kMail}}},
       .expected = kHead + Pieces{"Probing web host site.test... passed.\r\n\r\n", kDirectVerdict} +
                   Mail(true, false, false),
       .verdict = verdict_id::SITE_RESPONDING});
  rows.push_back({.name = "Ipv6OnlySiteShowsItsAddress",
                  .adapters = healthy,
                  .names = withoutSite,
                  .names6 = siteIpv6,
                  .servers = {{REFERENCE_IP, 80, {kWeb200}}, {"fd00::2", 110, {kMail}}},
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                              Pieces{"\r\nProbing DNS server for host name site.test... ",
                                     "successful. \r\n", "IP address of site.test is fd00::2.\r\n",
                                     kControl, "successful.\r\n", kSiteControlOk} +
                              Mail(false, true, false),
                  .verdict = verdict_id::SITE_CONTROL_OK,
                  .steps = kHeadSteps +
                           Steps{kDirectUnanswered,
                                 {step_id::PROXY_CONFIG, true},
                                 kDnsSteps,
                                 {step_id::REFERENCE_NAME, true},
                                 {step_id::TARGET_NAME, true, {{"address", "fd00::2"}}},
                                 {step_id::CONTROL_REQUEST, true}} +
                           Steps{{step_id::SMTP, false, {{"host", "site.test"}}},
                                 {step_id::POP, true, {{"host", "site.test"}}},
                                 {step_id::TELNET, false}}});
  // The line's loss and delay, weighed where the site answered; where it did not, only the loss
  // beyond the router speaks, before the DNS verdict it can cause.
  const std::string directPassed = "Probing web host site.test... passed.\r\n\r\n";
  const auto beside = [&](const char* name, std::map<std::string, std::string> series,
                          Pieces verdict, const char* id) {
    rows.push_back({.name = name,
                    .adapters = healthy,
                    .names = names,
                    .servers = {{TARGET_IP, 80, {kWeb200}}},
                    .series = std::move(series),
                    .expected = kHead + Pieces{directPassed, kLineProbe, "failed.\r\n"} + verdict +
                                Mail(false, false, false),
                    .verdict = id});
  };
  beside("LineLossBesideAnAnsweringSite",
         {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(70, 20)}}, {LineLoss("30")},
         verdict_id::LINE_LOSS);
  beside("GatewayLossBesideAnAnsweringSite",
         {{"10.0.0.1", Series(88, 1)}, {REFERENCE_IP, Series(85, 20)}},
         {"\r\nFound: The link between this computer and your router loses 12% of its "
          "packets.\r\n\r\n12 of 100 echo requests to your router 10.0.0.1 got no answer, and as "
          "many or more to the Internet beyond it. \r\nOn Wi-Fi, move closer to the router or "
          "away from what disturbs its signal; on a cable, plug it in firmly or try another cable "
          "or port. \r\nIf you still experience the problem, restart the router."},
         verdict_id::GATEWAY_LOSS);
  beside("SlowLineBesideAnAnsweringSite",
         {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(100, 812)}},
         {"\r\nFound: The line is slow: a round trip to 127.0.0.3 takes 812 ms.\r\n\r\nAn idle "
          "line answers in well under 300 ms; every web page waits that long for each of its "
          "exchanges. \r\nOn a satellite or mobile link this may be how it is; otherwise restart "
          "your DSL/cable modem, and if it stays so, call your Internet Service Provider."},
         verdict_id::SLOW_LINE);
  // Through the proxy too: its answer is the target's, and the line's loss ranks before it.
  rows.push_back({.name = "LineLossBesideTheProxysAnswer",
                  .adapters = healthy,
                  .names = names,
                  .proxy = Proxy(Kind::Manual, "proxy.test:%P"),
                  .servers = {{PROXY_IP, 0, {kWeb200}}},
                  .series = {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(70, 20)}},
                  .expected = kHead + proxyValid +
                              Pieces{"passed. \r\n", std::string("\r\n") + kLineProbe,
                                     "failed.\r\n", LineLoss("30")},
                  .verdict = verdict_id::LINE_LOSS});
  // A server error is milder than loss on the way to it: the loss ranks first.
  rows.push_back(
      {.name = "LineLossRanksBeforeAServerError",
       .adapters = healthy,
       .names = names,
       .servers = {{TARGET_IP,
                    80,
                    {{Read::UntilBlankLine, "HTTP/1.0 503 Service Unavailable\r\n\r\n"},
                     {Read::UntilBlankLine, "HTTP/1.0 500 Internal Server Error\r\n\r\n"}}}},
       .series = {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(70, 20)}},
       .expected = kHead +
                   Pieces{"Probing web host site.test... passed.\r\n\r\n", kLineProbe,
                          "failed.\r\n", LineLoss("30")} +
                   Mail(false, false, false),
       .verdict = verdict_id::LINE_LOSS});
  const Pieces silentSiteName =
      kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
      Pieces{"\r\nProbing DNS server for host name site.test... ", "failed.\r\n"};
  rows.push_back({.name = "LineLossComesBeforeTheDnsServersSilence",
                  .adapters = healthy,
                  .names = names,
                  .unanswered = {"site.test"},
                  .series = {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(75, 20)}},
                  .expected = silentSiteName + Pieces{std::string("\r\n") + kLineProbe,
                                                      "failed.\r\n", LineLoss("25")},
                  .verdict = verdict_id::LINE_LOSS});
  rows.push_back({.name = "GatewayLossSaysNothingWhereTheSiteDidNotAnswer",
                  .adapters = healthy,
                  .names = names,
                  .unanswered = {"site.test"},
                  .series = {{"10.0.0.1", Series(80, 1)}, {REFERENCE_IP, Series(75, 20)}},
                  .expected = silentSiteName + Pieces{DnsNotAnswering("site.test")},
                  .verdict = verdict_id::DNS_NOT_ANSWERING});
  rows.push_back(
      {.name = "Ipv4WithoutARouteTakesIpv6",
       .adapters = healthy,
       .names = names,
       .names6 = siteIpv6,
       .servers = {{TARGET_IP, 80, {kWeb200}}, {"fd00::2", 80, {kWeb404}}},
       .unroutable = {TARGET_IP},
       .expected = kHead +
                   Pieces{"Probing web host site.test... passed.\r\nThe web server answered 404 "
                          "Not Found to the request for http://site.test/index.html.\r\n\r\n",
                          kDirectVerdict} +
                   Mail(false, false, false),
       .verdict = verdict_id::SITE_RESPONDING,
       .steps = kHeadSteps +
                Steps{{step_id::DIRECT_REQUEST, true, {{"http-status", "404"}}}, kLineSound} +
                MailSteps(false, false, false)});

  // A control character in the host text: refused before any probe, verbose or not, and kept
  // out of the history.
  for (const auto& [name, host, shown] : {
           std::tuple{"CrLfForgesAVerdict", std::string("site.test\r\nFound: everything is fine"),
                      std::string("site.test\\x0D\\x0AFound: everything is fine")},
           std::tuple{"LoneLf", std::string("site.test\n"), std::string("site.test\\x0A")},
           std::tuple{"LoneCr", std::string("failed\rsite.test"),
                      std::string("failed\\x0Dsite.test")},
           std::tuple{"AnsiClearScreen", std::string("\x1b[2Jsite.test"),
                      std::string("\\x1B[2Jsite.test")},
           std::tuple{"Tab", std::string("site.test\t"), std::string("site.test\t")},
           std::tuple{"Nul", std::string("site.test\0.evil", 15),
                      std::string("site.test\\x00.evil")},
           std::tuple{"Del", std::string("site.tes\x7ft"), std::string("site.tes\\x7Ft")},
           std::tuple{"Utf8Csi",
                      std::string("site.test\xc2\x9b"
                                  "2J"),
                      std::string("site.test\\xC2\\x9B2J")},
       }) {
    for (int32_t verbose : {0, 1}) {
      rows.push_back({.name = std::string("HostRefused_") + name + (verbose ? "_Verbose" : ""),
                      .host = host,
                      .verboseBefore = verbose,
                      .verboseAfter = verbose,
                      .adapters = healthy,
                      .names = names,
                      .expected = {NotAHostName(shown)},
                      .verdict = verdict_id::NOT_A_HOST_NAME,
                      .steps = {{step_id::HOST_TEXT, false, {{"host", host}}}},
                      .lParam = 0});
    }
  }
  // Text from 0x80 on is a name's own (an international name as UTF-8): it is looked up.
  rows.push_back({.name = "Utf8HostIsLookedUp",
                  .host = "b\u00fccher.test",
                  .adapters = healthy,
                  .names = names,
                  .expected = kHead + Pieces{kProxyProbe} + kDnsConfigured + kReferenceResolved +
                              Pieces{"\r\nProbing DNS server for host name b\u00fccher.test... ",
                                     "failed.\r\n",
                                     "\r\nFound: DNS name of b\u00fccher.test does not exist!\r\n"},
                  .verdict = verdict_id::NO_NAME});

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
                               "failed.\r\nFound: Telnet server is down.\r\n"},
                  .verdict = verdict_id::SITE_RESPONDING});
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
                  "failed.\r\nFound: Telnet server is down.\r\n"},
       .verdict = verdict_id::NETWORK_PROBLEMS});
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
  engine.Context().SetTarget(&target);
  engine.Context().SetVerbose(true);
  engine.Network().ReadAdapters();
  engine.Network().DumpAdapters();
  Pieces pieces;
  for (const auto& m : target.Items()) pieces.push_back(testing::PieceOf(m));
  return pieces;
}

class Sequence : public ::testing::TestWithParam<Row> {};

// The machine the row describes; `tools` holds its fake ping.
void Prepare(const Row& row, FakePlatform& fake, const TempDir& tools) {
  testing::WriteFakePing(tools, row.localPing, row.gatewayPing, row.hopPing);
  fake.settings.toolDir = row.toolFolderMissing ? tools.path() + "/absent" : tools.path();
  if (!row.series.empty()) {
    // The line's series of a host the row names prints the row's summary.
    std::string cases;
    for (const auto& [host, output] : row.series) {
      cases += host + ") printf '%s' '" + output + "'; exit 0;;\n";
    }
    std::filesystem::rename(tools.FilePath("ping"), tools.FilePath("ping.base"));
    tools.WriteScript("ping",
                      "for a in \"$@\"; do host=\"$a\"; done\n"
                      "case \" $* \" in *\" -p \"*) echo \"$*\" >> \"$0.series\";; esac\n"
                      "case \" $* \" in *\" -p \"*) case \"$host\" in\n" +
                          cases + "esac;; esac\nexec \"$(dirname \"$0\")/ping.base\" \"$@\"");
  }
  if (row.pingRuns == 0) std::filesystem::remove(tools.FilePath("ping"));
  if (row.pingRuns > 0) {
    // The ping counts its runs and takes itself away after the last one.
    std::filesystem::rename(tools.FilePath("ping"), tools.FilePath("ping.real"));
    tools.WriteScript("ping",
                      "d=$(dirname \"$0\")\n"
                      // The line's echo series (-p) runs beside the probes: not counted.
                      "case \" $* \" in *\" -p \"*) exec \"$d/ping.real\" \"$@\";; esac\n"
                      "n=$(( $(cat \"$d/ping.runs\" 2>/dev/null || echo 0) + 1 ))\n"
                      "echo $n > \"$d/ping.runs\"\n"
                      "[ $n -ge " +
                          std::to_string(row.pingRuns) +
                          " ] && rm -f \"$d/ping\"\n"
                          "exec \"$d/ping.real\" \"$@\"");
  }
  if (row.addressProbe != nullptr) {
    // It notes what it was asked, for the rows that look.
    tools.WriteScript("arpprobe",
                      std::string("printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/arpprobe.args\"\n"
                                  "printf '%s' '") +
                          row.addressProbe + "'");
  }
  fake.adapters.links = row.links;
  fake.settings.receiveTimeoutMs = 500;
  fake.adapters.status = row.adapterStatus;
  fake.adapters.chain = row.adapters;
  for (const auto& a : row.adapters) {
    if (row.dnsServers) fake.adapters.dns[a.Index] = {{"10.0.0.1", ""}};
  }
  fake.resolver.names = row.names;
  fake.resolver.ipv6 = row.names6;
  fake.resolver.unanswered = row.unanswered;
  if (!row.resolvConf.empty()) fake.dnsServers.files.resolvConf = row.resolvConf;
  fake.dnsServers.servers = row.dnsAnswers;
  for (const auto& s : row.servers) {
    const uint16_t port = s.port == 0 ? PROXY_PORT : s.port;
    if (s.unanswered) {
      fake.connector.Script(s.address, port, {testing::FakePeer::Unanswered()});
    } else {
      fake.connector.Script(s.address, port, s.scripts);
    }
  }
  for (const auto& ip : row.unroutable) fake.connector.Unroutable(ip);
  fake.proxy.config = row.proxy;
  fake.proxy.config.serverText = Substituted(row.proxy.serverText, std::to_string(PROXY_PORT));
}

Pieces ExpectedPieces(const Row& row, FakePlatform& fake) {
  Pieces expected;
  for (const auto& piece : row.expected) {
    if (piece == DUMP) {
      Pieces dump = DumpOf(fake);
      EXPECT_FALSE(dump.empty());
      expected.insert(expected.end(), dump.begin(), dump.end());
    } else {
      std::string text = Substituted(piece, std::to_string(PROXY_PORT));
      if (const size_t at = text.find(MISSING); at != std::string::npos) {
        text.replace(at, 2, MissingNameOfTheRun(fake));
      }
      if (const size_t at = text.find(TOOLS); at != std::string::npos) {
        text.replace(at, 2, fake.settings.toolDir);
      }
      expected.push_back(text);
    }
  }
  return expected;
}

// Verbose mode as the row has it before; *verboseAfter (may be null) receives it after.
std::vector<ReportItem> RunRow(const Row& row, FakePlatform& fake, RecordingTarget& target,
                               int32_t* verboseAfter = nullptr) {
  ProbeEngine engine(fake.platform());
  engine.Context().SetVerbose(row.verboseBefore != 0);
  ::testing::internal::CaptureStderr();  // the probes' failure lines
  engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, row.host, &target);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine.Context().Target(), &target);
  if (verboseAfter != nullptr) *verboseAfter = engine.Context().Verbose() ? 1 : 0;
  return target.Items();
}

TEST_P(Sequence, WholeTranscriptThenOneCompletion) {
  const Row& row = GetParam();
  FakePlatform fake;
  TempDir tools;
  Prepare(row, fake, tools);
  const Pieces expected = ExpectedPieces(row, fake);

  RecordingTarget target;  // takes no result events: the channel is as it always was
  int32_t verboseAfter = -1;
  const auto messages = RunRow(row, fake, target, &verboseAfter);
  ASSERT_FALSE(messages.empty());
  Pieces texts;
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_TRUE(std::holds_alternative<TextPiece>(messages[i]))
        << "nothing but texts before the completion";
    texts.push_back(testing::PieceOf(messages[i]));
  }
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(messages.back(), ReportItem(Completion{0, row.lParam}));
  EXPECT_EQ(target.DoneCount(), 1);
  EXPECT_EQ(verboseAfter, row.verboseAfter);
  EXPECT_EQ(fake.connector.OpenConnections(), 0) << "every connection closed";
  if (row.hopConnects >= 0) {
    const auto attempts = fake.connector.Attempts();
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), std::string(TARGET_IP) + ":443"),
              row.hopConnects)
        << "connects to the second hop";
  }
}

// A verdict is a line of its own that begins with "Found:"; a "Found:" that outside text
// brings along is shown inside another line.
bool HoldsVerdictLine(const std::string& piece) {
  return piece.rfind("Found:", 0) == 0 || piece.find("\nFound:") != std::string::npos;
}

// The mail and Telnet findings by the start of their text; they never decide.
const char* ServiceVerdict(const std::string& piece) {
  if (piece.find("Found: SMTP ") != std::string::npos) return verdict_id::SMTP;
  if (piece.find("Found: POP ") != std::string::npos) return verdict_id::POP;
  if (piece.find("Found: Telnet ") != std::string::npos) return verdict_id::TELNET;
  return nullptr;
}

TEST_P(Sequence, ResultEventsFollowTheTextAndNameTheDecidingVerdict) {
  const Row& row = GetParam();
  FakePlatform fake;
  TempDir tools;
  Prepare(row, fake, tools);
  const Pieces expected = ExpectedPieces(row, fake);

  RecordingTarget target(/*wantsResults=*/true);
  const auto messages = RunRow(row, fake, target);
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(std::holds_alternative<Completion>(messages.back()))
      << "every event before the completion";
  EXPECT_EQ(target.DoneCount(), 1);

  // The text is the same as for a target without events; each verdict comes right after the
  // piece that holds its "Found:" (a step's outcome may stand between them).
  using Verdict = std::pair<std::string, bool>;
  std::vector<Verdict> expectedVerdicts;
  for (const auto& piece : expected) {
    if (!HoldsVerdictLine(piece)) continue;
    const char* service = ServiceVerdict(piece);
    ASSERT_TRUE(service != nullptr || row.verdict != nullptr) << "the row names no verdict";
    expectedVerdicts.push_back(service ? Verdict{service, false} : Verdict{row.verdict, true});
  }
  Pieces texts;
  std::vector<Verdict> verdicts;
  std::vector<const ResultEvent*> outcomes;
  const ResultEvent* open = nullptr;  // the step that began and has no outcome yet
  std::string lastText;
  for (const auto& m : messages) {
    if (std::holds_alternative<TextPiece>(m)) {
      texts.push_back(testing::PieceOf(m));
      lastText = texts.back();
    }
    const auto* result = std::get_if<ResultEvent>(&m);
    if (result == nullptr) continue;
    const ResultEvent& e = *result;
    switch (e.kind) {
      case ResultKind::StepBegan:
        EXPECT_EQ(open, nullptr) << e.step << " began inside " << open->step;
        open = &e;
        break;
      case ResultKind::StepOutcome:
        ASSERT_NE(open, nullptr) << e.step << ": an outcome without a beginning";
        EXPECT_EQ(e.step, open->step);
        EXPECT_NE(e.outcome, Outcome::None);
        open = nullptr;
        outcomes.push_back(&e);
        break;
      case ResultKind::Verdict:
        EXPECT_NE(lastText.find("Found:"), std::string::npos) << e.verdict << " after " << lastText;
        verdicts.push_back({e.verdict, e.decides});
        break;
      case ResultKind::SpeedFigure:
      case ResultKind::Config:
        ADD_FAILURE() << KindName(e.kind) << " in a troubleshooting run";
        break;
    }
  }
  EXPECT_EQ(open, nullptr) << "every step that began has its outcome";
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(row.verdict == nullptr, std::none_of(expectedVerdicts.begin(), expectedVerdicts.end(),
                                                 [](const Verdict& v) { return v.second; }))
      << "the row names a verdict its texts do not show";
  EXPECT_EQ(verdicts, expectedVerdicts);

  if (row.steps.empty()) return;
  ASSERT_EQ(outcomes.size(), row.steps.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const ResultEvent& e = *outcomes[i];
    const StepSeen& want = row.steps[i];
    EXPECT_EQ(e.step, want.step) << i;
    EXPECT_EQ(e.outcome, want.passed ? Outcome::Passed : Outcome::Failed) << want.step;
    for (const auto& f : want.found) {
      const std::string* value = e.Find(f.key);
      ASSERT_NE(value, nullptr) << want.step << ": no " << f.key;
      EXPECT_EQ(*value, f.value) << want.step << ": " << f.key;
    }
  }
}

// The catalogue row of a verdict event: the one of its state where the verdict has two.
const VerdictRow* RowOf(const ResultEvent& e) {
  const std::string* state = e.Find("state");
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (e.verdict != row.id) continue;
    if (row.state == nullptr || (state != nullptr && *state == row.state)) return &row;
  }
  return nullptr;
}

// A headline's words up to its first conversion, without the blanks that end it.
std::string LiteralStart(const char* headline) {
  std::string text(headline, std::strcspn(headline, "%"));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Over every row: each verdict shows its catalogue row's headline and ends the row's step; where
// the target answered, the verdict that decides is one the catalogue ranks; and every row of the
// catalogue is reached by some row here.
TEST(Sequence, EveryVerdictIsItsCatalogueRowAndEveryRowIsReached) {
  std::set<const VerdictRow*> reached;
  for (const Row& row : Rows()) {
    FakePlatform fake;
    TempDir tools;
    Prepare(row, fake, tools);
    RecordingTarget target(/*wantsResults=*/true);
    std::string lastText;
    bool targetAnswered = false;
    for (const auto& m : RunRow(row, fake, target)) {
      if (std::holds_alternative<TextPiece>(m)) lastText = testing::PieceOf(m);
      const auto* result = std::get_if<ResultEvent>(&m);
      if (result == nullptr) continue;
      const ResultEvent& e = *result;
      const std::string* answered = e.Find("answered");
      if (e.kind == ResultKind::StepOutcome && answered != nullptr && *answered == "yes" &&
          (e.step == step_id::DIRECT_REQUEST || e.step == step_id::THROUGH_PROXY)) {
        targetAnswered = true;
      }
      if (e.kind != ResultKind::Verdict) continue;
      const VerdictRow* verdict = RowOf(e);
      ASSERT_NE(verdict, nullptr) << row.name << ": " << e.verdict << " has no catalogue row";
      reached.insert(verdict);
      EXPECT_NE(lastText.find(LiteralStart(verdict->headline)), std::string::npos)
          << row.name << ": " << e.verdict << " after " << lastText;
      if (verdict->step != nullptr) {
        EXPECT_EQ(e.step, verdict->step) << row.name;
      }
      EXPECT_TRUE(!e.decides || verdict->decides) << row.name << ": " << e.verdict;
      if (e.decides && targetAnswered) {
        EXPECT_GT(verdict->rank, 0) << row.name << ": " << e.verdict;
      }
    }
  }
  // The networks that want their users to sign in have their own runs (captive_portal_test.cpp),
  // and so have the HTTPS verdicts (https_check_test.cpp) and the path's packet size
  // (path_mtu_test.cpp).
  const std::set<std::string> elsewhere = {
      verdict_id::SIGN_IN_REQUIRED,     verdict_id::SITE_RESPONDING_HTTPS,
      verdict_id::TLS_HANDSHAKE_FAILED, verdict_id::TLS_NAME_MISMATCH,
      verdict_id::TLS_UNKNOWN_ISSUER,   verdict_id::TLS_EXPIRED,
      verdict_id::TLS_NOT_YET_VALID,    verdict_id::CLOCK_OFF,
      verdict_id::LARGE_PACKETS_VANISH};
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (elsewhere.count(row.id)) continue;
    EXPECT_TRUE(reached.count(&row))
        << row.id << (row.state ? row.state : "") << " is reached by no row";
  }
}

INSTANTIATE_TEST_SUITE_P(Verdicts, Sequence, ::testing::ValuesIn(Rows()), [](const auto& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// The configured user name and password go to the proxy as Basic credentials, in each request
// through it; verbose mode shows the request with the value masked, and no piece holds the
// password or its encoding.
TEST(ProxyCredentials, SentToTheProxyAndNeverShown) {
  for (int verbose : {0, 1}) {
    FakePlatform fake;
    TempDir tools;
    Row row;
    row.adapters = {Healthy()};
    row.names = Names();
    row.proxy = Proxy(Kind::Manual, "http://alice:s3cret@proxy.test:%P/");
    row.servers = {{PROXY_IP, 0, {kNoReply, kWeb200}}};
    Prepare(row, fake, tools);
    row.verboseBefore = verbose;
    RecordingTarget target(/*wantsResults=*/true);
    RunRow(row, fake, target);
    const auto sent = fake.connector.Sent(PROXY_IP, PROXY_PORT);
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string& request : sent) {
      EXPECT_NE(request.find("\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"),
                std::string::npos)
          << request;
    }
    const std::string transcript = target.Transcript();
    EXPECT_EQ(transcript.find("s3cret"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("YWxpY2U6czNjcmV0"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("Proxy-Authorization: Basic ***\r\n") != std::string::npos,
              verbose == 1)
        << transcript;
    for (const ResultEvent& e : target.Results()) {
      for (const Finding& f : e.findings) {
        EXPECT_EQ(f.value.find("s3cret"), std::string::npos) << e.step << " " << f.key;
      }
    }
  }
}

// The refusal comes before any probe: no adapter query, no lookup, no connection, no tool.
TEST(RefusedHost, NoProbeRuns) {
  for (const std::string host : {"site.test\r\nFound: everything is fine", "\x1b[31msite.test"}) {
    FakePlatform fake;
    TempDir tools;
    Row row;
    row.adapters = {Healthy()};
    row.names = Names();
    row.servers = {{TARGET_IP, 80, {kWeb200}}};
    Prepare(row, fake, tools);
    bool queried = false;
    fake.adapters.onQuery = [&] { queried = true; };
    RecordingTarget target;
    row.host = host;
    RunRow(row, fake, target);
    EXPECT_FALSE(queried) << host;
    EXPECT_TRUE(fake.resolver.asked.empty()) << host;
    EXPECT_TRUE(fake.connector.Attempts().empty()) << host;
    EXPECT_EQ(target.DoneCount(), 1);
  }
}

// The address probe goes out only once the gateway failed, for the gateway adapter's first
// address on its interface, with three probes at most.
TEST(AddressProbe, AskedForTheGatewayAdapterOnlyWhereTheGatewayFailed) {
  for (const bool gatewayFails : {true, false}) {
    FakePlatform fake;
    TempDir tools;
    Row row;
    row.adapters = {Healthy(3)};
    row.names = Names();
    row.names.erase("reference.test.");
    row.names.erase("reference.test");
    row.servers = {kPathDead};
    row.gatewayPing = gatewayFails ? testing::PING_SILENT : testing::PING_ANSWERED;
    row.links = {{3, View({{"10.0.0.5", 24, ""}}, {{"10.0.0.1", "02-00-00-00-00-01", true}})}};
    row.addressProbe = kProbeQuiet;
    Prepare(row, fake, tools);
    RecordingTarget target;
    RunRow(row, fake, target);
    if (gatewayFails) {
      EXPECT_EQ(tools.ReadFile("arpprobe.args"), "-n 3 -w 1000 eth3 10.0.0.5\n");
    } else {
      EXPECT_FALSE(tools.Exists("arpprobe.args"));
    }
  }
}

// A gateway whose entry never got an answer from the run's earlier requests has failed on the
// link already: the probe starts before its ping, and only once.
TEST(AddressProbe, StartedOnceWhenTheGatewayNeverAnswered) {
  FakePlatform fake;
  TempDir tools;
  Row row;
  row.adapters = {Healthy()};
  row.names = Names();
  row.names.erase("reference.test.");
  row.names.erase("reference.test");
  row.servers = {kPathDead};
  row.gatewayPing = testing::PING_SILENT;
  row.links = {{1, View({{"10.0.0.5", 24, ""}}, {{"10.0.0.1", "", false}})}};
  row.addressProbe = kProbeConflict;
  Prepare(row, fake, tools);
  RecordingTarget target(/*wantsResults=*/true);
  bool conflict = false;
  for (const auto& m : RunRow(row, fake, target, nullptr)) {
    const auto* e = std::get_if<ResultEvent>(&m);
    if (e != nullptr && e->kind == ResultKind::Verdict) {
      conflict = e->verdict == verdict_id::ADDRESS_CONFLICT;
    }
  }
  EXPECT_TRUE(conflict);
  EXPECT_EQ(tools.ReadFile("arpprobe.args"), "-n 3 -w 1000 eth1 10.0.0.5\n");
}

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

// The deciding verdict's id of a run's messages; empty for none.
std::string DecidingVerdict(const std::vector<ReportItem>& messages) {
  for (const auto& m : messages) {
    const auto* e = std::get_if<ResultEvent>(&m);
    if (e != nullptr && e->kind == ResultKind::Verdict && e->decides) return e->verdict;
  }
  return "";
}

// On a line that loses packets, a request or lookup that failed is tried once more before its
// verdict; on a sound line it is not. The loss here is too small to be a verdict of its own.
TEST(LossyLine, AFailedRequestOrLookupIsTriedOnceMore) {
  struct Case {
    const char* what;
    int beyondAnswers;
    std::set<std::string> unanswered;
    const char* verdict;
    long targetConnects;
    long targetLookups;  // -1: not counted (the mail probes look the target up too)
  };
  const Case cases[] = {
      {"lossy: the second request answers", 97, {}, verdict_id::SITE_RESPONDING, 2, -1},
      {"sound: one request, then the path", 100, {}, verdict_id::SITE_CONTROL_OK, 1, -1},
      {"lossy: each lookup twice", 97, {"site.test"}, verdict_id::DNS_NOT_ANSWERING, 0, 4},
      {"sound: each lookup once", 100, {"site.test"}, verdict_id::DNS_NOT_ANSWERING, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Row row;
    row.adapters = {Healthy()};
    row.names = Names();
    row.unanswered = c.unanswered;
    row.series = {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(c.beyondAnswers, 20)}};
    row.servers = {{REFERENCE_IP, 80, {kWeb200}}};
    FakePlatform fake;
    TempDir tools;
    Prepare(row, fake, tools);
    // The first connection gets no answer, a second one the page.
    fake.connector.Script(TARGET_IP, 80, {testing::FakePeer::Unanswered(), kWeb200});
    RecordingTarget target(/*wantsResults=*/true);
    EXPECT_EQ(DecidingVerdict(RunRow(row, fake, target)), c.verdict);
    const auto attempts = fake.connector.Attempts();
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), std::string(TARGET_IP) + ":80"),
              c.targetConnects);
    const auto& asked = fake.resolver.asked;
    if (c.targetLookups >= 0) {
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "site.test"), c.targetLookups);
    }
  }
}

}  // namespace
}  // namespace pelliton

namespace pelliton {
namespace {

// Each request of the line's series waits three idle round trips, 300 ms at least and 1 s at
// most: to the gateway 300 ms; beyond it a few requests with the whole second measure the idle
// round trip first.
TEST(LineSeries, EachRequestWaitsThreeIdleRoundTripsWithinItsBounds) {
  struct Case {
    int idleMs;
    const char* beyondWait;
  };
  for (const Case& c : {Case{20, "-w 300"}, Case{150, "-w 450"}, Case{812, "-w 1000"}}) {
    SCOPED_TRACE(c.idleMs);
    Row row;
    row.adapters = {Healthy()};
    row.names = Names();
    row.servers = {{TARGET_IP, 80, {kWeb200}}};
    row.series = {{"10.0.0.1", Series(100, 1)}, {REFERENCE_IP, Series(100, c.idleMs)}};
    FakePlatform fake;
    TempDir tools;
    Prepare(row, fake, tools);
    RecordingTarget target;
    RunRow(row, fake, target);
    const std::string runs = tools.ReadFile("ping.series");
    EXPECT_NE(runs.find("-n 100 -p 2 -w 300 -i 64 10.0.0.1\n"), std::string::npos) << runs;
    EXPECT_NE(runs.find("-n 3 -p 2 -w 1000 -i 64 127.0.0.3\n"), std::string::npos) << runs;
    EXPECT_NE(runs.find("-n 100 -p 2 " + std::string(c.beyondWait) + " -i 64 127.0.0.3\n"),
              std::string::npos)
        << runs;
  }
}

}  // namespace
}  // namespace pelliton
