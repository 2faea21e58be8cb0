// RunTroubleshoot: the diagnosis from the inside out (adapters, DHCP, the local stack, the
// gateway, the target's web server directly and through the proxy, DNS, the path beyond the
// gateway, the target's name, a control request, the target's mail and Telnet services).
// Every stop is a "Found:" verdict; every run ends with exactly one completion. Beside the
// text, each step posts result events (began, outcome with what it found, verdict) for the
// front-ends that want them.
#include "diagnose/troubleshooter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/outside_text.h"
#include "core/step_ids.h"
#include "diagnose/captive_portal.h"
#include "diagnose/dns_server_check.h"
#include "diagnose/dns_silence.h"
#include "diagnose/format_text.h"
#include "diagnose/host_text.h"
#include "diagnose/http_get_probe.h"
#include "diagnose/http_status.h"
#include "diagnose/https_check.h"
#include "diagnose/ipv6_path.h"
#include "diagnose/line_quality.h"
#include "diagnose/local_link.h"
#include "diagnose/local_link_check.h"
#include "diagnose/path_mtu.h"
#include "diagnose/path_proof.h"
#include "diagnose/probe_address.h"
#include "diagnose/probe_connection.h"
#include "diagnose/proxy_beside_direct.h"
#include "diagnose/proxy_exceptions.h"
#include "diagnose/proxy_settings.h"
#include "diagnose/ranked_verdict.h"
#include "diagnose/tcp_service_probe.h"
#include "diagnose/verdict_catalogue.h"
#include "diagnose/verdict_report.h"
#include "platform/clock.h"
#include "platform/name_resolver.h"
#include "platform/socket_address.h"
#include "protocol/verdict_ids.h"

namespace pelliton {

namespace {

constexpr const char* kVerboseOn = "give-us-all-trace";
constexpr const char* kVerboseOff = "give-us-no-trace";
constexpr const char* kPath = "index.html";

// Where a step sends the run next.
enum class Next { Go, Mail, End };

// The outcome of one name lookup as the sequence weighs it: the name does not exist, or the DNS
// server gave no answer; an unusable address; an address.
enum class Lookup { NoSuchName, NoAnswer, NoUsableAddress, Resolved };

// What an HTTP probe saw: whether it got an answer, and the status code when the reply's
// status line holds one where the sequence's status test looks.
void NoteAnswer(Findings* found, int32_t answered, const char* result) {
  found->push_back({"answered", answered != 0 ? "yes" : "no"});
  if (answered == 0 || std::strlen(result) < 12) return;
  const std::string status(result + 9, 3);
  for (char c : status) {
    if (c < '0' || c > '9') return;
  }
  found->push_back({"http-status", status});
}

// Whether the reply's status line holds this three-digit code where the status test looks.
bool StatusIs(const char* result, const char* code) {
  return std::strlen(result) >= 12 && std::memcmp(result + 9, code, 3) == 0;
}

// A line break or another control character in the host text would forge lines of the report
// and of the requests; such a text names no host, so it is refused before any probe.
void RefuseHostText(RunContext& context, const std::string& host) {
  context.ReportResult(ResultEvent::Began(step_id::HOST_TEXT));
  VerdictReport(context).End(CatalogueRow(verdict_id::NOT_A_HOST_NAME),
                             StepEnd{.found = {{"host", host}}}, {ShownOutsideText(host)});
}

// The status the refusal of more adapters than the table holds has always carried as its
// finding; scripts may read it.
constexpr char kTooManyAdaptersStatus[] = "122";

class TroubleshootRun {
 public:
  TroubleshootRun(Troubleshooter& checks, RunContext& context, NetworkInfo& network)
      : checks_(checks),
        context_(context),
        network_(network),
        verdicts_(context),
        reference_(ReferenceName(context.platform().settings)) {}

  // The steps in order, each told the host the text names and its web port.
  void Steps(const HostTarget& target) {
    Next next = Adapters();
    if (next == Next::Go) next = ConnectedAdapter();
    if (next == Next::Go) next = Dhcp();
    if (next == Next::Go) next = LocalStack();
    if (next == Next::Go) next = GatewayConfigured(target);
    if (next == Next::Go) next = DirectRequest(target);
    if (next == Next::Go) next = ProxyConfiguration(target);
    if (next == Next::Go) next = DnsConfigured();
    if (next == Next::Go) next = NameResolution();
    if (next == Next::Go) next = TargetName(target);
    if (next == Next::Go) next = ControlRequest(target);
    if (next == Next::Mail) MailServices(target);
  }

 private:
  // The reference site's name without a trailing dot; the lookup adds one.
  static std::string ReferenceName(const Settings& settings) {
    std::string name = settings.referenceHost;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
  }

  // The target's host, with ":port" when not 80, as the report shows it.
  static std::string Shown(const HostTarget& target) {
    return ShownOutsideText(target.Authority());
  }

  void Say(const char* text) { context_.Report(text); }
  void Say(const std::string& text) { context_.Report(text); }

  void Began(const char* step) { context_.ReportResult(ResultEvent::Began(step)); }
  void Ended(const char* step, bool passed, Findings found = {}) {
    context_.ReportResult(ResultEvent::Ended(step, passed, std::move(found)));
  }
  // The check ends with this verdict (the gateway's lets the mail probes follow).
  void End(const VerdictRow& row, const std::optional<StepEnd>& end, const VerdictTexts& texts = {},
           Findings found = {}) {
    verdicts_.End(row, end, texts, std::move(found));
  }

  // *first: the address the probes go to (FindProbeAddress), an unusable one too.
  Lookup Resolve(const std::string& name, std::optional<IpAddress>* first) {
    const ProbeAddress found =
        FindProbeAddress(context_.platform().resolver, context_.platform().connector, name);
    switch (found.outcome) {
      case LookupOutcome::NoSuchName:
        return Lookup::NoSuchName;
      case LookupOutcome::NoAnswer:
        return Lookup::NoAnswer;
      case LookupOutcome::Found:
        break;
    }
    if (!found.address) return Lookup::NoUsableAddress;
    *first = found.address;
    const bool zero =
        found.address->family == IpAddress::Family::Ipv4 && found.address->octets[0] == 0;
    return zero ? Lookup::NoUsableAddress : Lookup::Resolved;
  }

  // The name looked up, and the first address it gave when it gave one.
  static Findings LookupFindings(const std::string& name, const std::optional<IpAddress>& first) {
    Findings found = {{"name", name}};
    if (first) found.push_back({"address", FormatIpAddress(*first)});
    return found;
  }

  Next Adapters() {
    Began(step_id::ADAPTERS);
    Say("Probing Network Adapters... ");
    if (!network_.ReadAdapters()) {
      End(CatalogueRow(verdict_id::ADAPTERS_INFO),
          StepEnd{"failed.\r\n", false, {{"status", kTooManyAdaptersStatus}}});
      return Next::End;
    }
    Say("passed.\r\n");
    Ended(step_id::ADAPTERS, true, {{"count", std::to_string(network_.AdapterCount())}});
    if (network_.AdapterCount() == 0) {
      End(CatalogueRow(verdict_id::NO_DEVICES), kStepEnded);
      return Next::End;
    }
    Say(FormatText("%d adapters are found.\r\n\r\n", static_cast<int>(network_.AdapterCount())));
    if (context_.Verbose()) network_.DumpAdapters();
    return Next::Go;
  }

  Next ConnectedAdapter() {
    Began(step_id::CONNECTED_ADAPTER);
    Say("Probing connected network adapters... ");
    Findings found;
    if (checks_.CheckConnectedAdapter(&found) == 0) {
      End(CatalogueRow(verdict_id::NOT_CONNECTED), StepEnd{"failed.\r\n"});
      return Next::End;
    }
    Say("passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n");
    Ended(step_id::CONNECTED_ADAPTER, true, std::move(found));
    return Next::Go;
  }

  Next Dhcp() {
    Began(step_id::DHCP);
    Say("Probing DHCP configurations... ");
    Findings found;
    const bool passed = checks_.CheckDhcp(&found) != 0;
    Say(passed ? "successful.\r\n\r\n" : "failed.\r\n\r\n");
    Ended(step_id::DHCP, passed, std::move(found));
    return Next::Go;
  }

  // A ping that could not run because the tool is missing ends the run with a verdict that says
  // so: the network was not probed, so it must not be blamed.
  bool ToolMissing(const char* step, Findings found) {
    if (network_.MissingTool().empty()) return false;
    found.push_back({"tool-missing", network_.MissingTool()});
    End(CatalogueRow(verdict_id::TOOL_MISSING),
        StepEnd{"failed.\r\n", false, std::move(found), step},
        {ShownOutsideText(network_.MissingTool()), ShownOutsideText(network_.MissingToolDir())},
        {{"tool", network_.MissingTool()}, {"dir", network_.MissingToolDir()}});
    return true;
  }

  Next LocalStack() {
    Began(step_id::LOCAL_STACK);
    Say("Probing local IP statck... ");
    const Findings found = {{"host", "127.0.0.1"}};
    if (network_.PingHost("127.0.0.1") == 0) {
      if (ToolMissing(step_id::LOCAL_STACK, found)) return Next::End;
      End(CatalogueRow(verdict_id::STACK), StepEnd{"failed.\r\n", false, found});
      return Next::End;
    }
    Say("passed. \r\nLocal IP stack intact! \r\n\r\n");
    Ended(step_id::LOCAL_STACK, true, found);
    return Next::Go;
  }

  Next GatewayConfigured(const HostTarget& target) {
    Began(step_id::GATEWAY_CONFIG);
    Say("Probing the gateway configuration... ");
    Findings found;
    if (checks_.CheckGatewayConfigured(&found) == 0) {
      if (!DhcpNoAnswer(FirstConnectedAdapter(),
                        StepEnd{"failed.\r\n", false, {}, step_id::GATEWAY_CONFIG})) {
        End(CatalogueRow(verdict_id::NO_GATEWAY), StepEnd{"failed.\r\n"});
      }
      return Next::Mail;
    }
    Say("passed.\r\nDefault gateway is configured.\r\n\r\n");
    Ended(step_id::GATEWAY_CONFIG, true, std::move(found));
    // The line is measured beside every later step, for the verdicts that weigh it.
    if (const std::string gateway = network_.DefaultGateway(); !gateway.empty()) {
      line_.emplace(context_, network_, gateway, reference_, target.host);
    }
    return Next::Go;
  }

  Next DirectRequest(const HostTarget& target) {
    // Read once per run: the request through the proxy starts with the direct one.
    proxy_ = ReadProxySettings(context_.platform().proxy);
    if (target.https) return SecureRequest(target, target.webPort, false);
    StartProxyBeside(target);
    Began(step_id::DIRECT_REQUEST);
    dnsServers_ = std::make_unique<DnsServerCheck>(context_, reference_);  // beside the request
    HttpGetExtras extras;
    extras.replyHead = &replyHead_;
    int connectError = 0;
    extras.connectError = &connectError;
    ReplyWatch watch;
    extras.watch = &watch;
    const auto request = [&] {
      return checks_.ProbeHttpGet(target.host.c_str(), target.webPort, kPath,
                                  target.Authority().c_str(), httpResult_, &extras);
    };
    int32_t answered = request();
    if (answered == 0 && LineLosesPackets()) answered = request();
    Findings found = {{"host", target.host}, {"port", std::to_string(target.webPort)}};
    NoteAnswer(&found, answered, httpResult_);
    if (answered == 0) {
      Ended(step_id::DIRECT_REQUEST, false, std::move(found));
      DnsServersFound({});
      // A site that serves HTTPS alone refuses port 80.
      if (connectError == ECONNREFUSED && target.webPort == 80) {
        return SecureRequest(target, 443, true);
      }
      // Took the connection and sent nothing: a reply in full-size packets alone never came.
      if (watch.connected && watch.stalled) {
        const std::optional<PathMtuFinding> path = SearchPath(target, watch);
        if (path && path->kind == PathMtuFinding::Kind::BlackHole) {
          ReportLargePacketsVanish(target, watch, *path);
          return Next::Mail;
        }
      }
      return Next::Go;
    }
    // Reached over IPv6: its line is the one to weigh.
    if (line_ && watch.address && watch.address->family == IpAddress::Family::Ipv6) {
      line_->MeasureOverIpv6(*watch.address);
    }
    return DirectAnswer(target, std::move(found), watch);
  }

  // A proxy that is set and does not except the target: the target through it, at once.
  void StartProxyBeside(const HostTarget& target) {
    if (proxy_.proxyState != PROXY_VALID ||
        ProxyExceptsHost(proxy_.exceptions, target.host, target.webPort)) {
      return;
    }
    beside_ = std::make_unique<ProxyRequestAtOnce>(context_, proxy_.proxyHost,
                                                   static_cast<uint16_t>(proxy_.proxyPort),
                                                   target.Authority(), ProxyAuthorization(proxy_));
  }

  // The home page's status after a 5xx to index.html (0: no answer): the same server failing
  // again is its own fault, not one page's.
  int HomePageStatus(const HostTarget& target) {
    char result[HTTP_RESULT_SIZE];
    ProbeLog quiet(nullptr);
    const HttpProbeOutcome home = ProbeHttpGet(
        context_, target.host.c_str(), target.webPort, "", target.Authority().c_str(), result,
        nullptr, BesideProbeConnectOptions(context_.platform().settings), quiet);
    return home.answered ? StatusCodeIn(result) : 0;
  }

  // What came beside the direct answer, weighed by the catalogue's ranks: the network's
  // sign-in page, the proxy's demand for credentials, a proxy that fails, the site's server
  // error, else the site responds.
  Next DirectAnswer(const HostTarget& target, Findings found, const ReplyWatch& watch) {
    const std::string shown = Shown(target);
    const int status = StatusCodeIn(httpResult_);
    bool serverFault = false;
    if (MeaningOf(status) == StatusMeaning::ServerFault) {
      const int home = HomePageStatus(target);
      found.push_back({"home-http-status", home != 0 ? std::to_string(home) : "none"});
      serverFault = MeaningOf(home) == StatusMeaning::ServerFault;
    }
    std::optional<ProxyJudgement> proxy;
    if (beside_) proxy = JudgeBeside(target, status);
    const PortalFinding portal = FindPortal(target, nullptr);
    // A reply that stalled: packets above some size may vanish on the way.
    std::optional<PathMtuFinding> path;
    if (watch.stalled) path = SearchPath(target, watch);
    const bool blackHole = path && path->kind == PathMtuFinding::Kind::BlackHole;
    const Ipv6Tried ipv6 = TryIpv6(target, watch);
    std::optional<DnsServersJudgement> dns = JudgeDnsServers(target, portal);

    const VerdictRow* deciding = &CatalogueRow(verdict_id::SITE_RESPONDING);
    const auto consider = [&deciding](const VerdictRow& row) {
      if (row.rank < deciding->rank) deciding = &row;
    };
    if (portal.sign == PortalSign::Portal) consider(CatalogueRow(verdict_id::SIGN_IN_REQUIRED));
    if (proxy && proxy->row != nullptr) consider(*proxy->row);
    if (serverFault) consider(CatalogueRow(verdict_id::SERVER_ERROR));
    if (blackHole) consider(CatalogueRow(verdict_id::LARGE_PACKETS_VANISH));
    if (dns && dns->verdict) consider(*dns->verdict->row);
    const std::optional<RankedVerdict> line = line_ ? line_->Verdict(true) : std::nullopt;
    if (line) consider(*line->row);
    const bool signIn = deciding->id == std::string_view(verdict_id::SIGN_IN_REQUIRED);
    const bool vanish = deciding->id == std::string_view(verdict_id::LARGE_PACKETS_VANISH);
    const bool dnsDecides = dns && dns->verdict && deciding == dns->verdict->row;
    const bool lineDecides = line && deciding == line->row;

    // Any reply shows the site's server is there; a page it does not give is named beside that.
    // The blank line before the verdict is the verdict's own where its row leads with one (the
    // line's step comes after one too).
    const bool blankLine = signIn || vanish || dnsDecides || lineDecides || *deciding->lead == '\0';
    Say(FormatText("Probing web host %s... passed.\r\n%s%s", shown.c_str(),
                   PageStatusLine(status, serverFault, shown).c_str(), blankLine ? "\r\n" : ""));
    Ended(step_id::DIRECT_REQUEST, true, std::move(found));
    ReportIpv6(target, ipv6, blankLine);
    if (path && !blackHole) ReportPathSearch(target, watch, *path);
    if (proxy) {
      Began(step_id::PROXY_BESIDE);
      if (deciding == proxy->row) {
        End(*deciding, StepEnd{"", false, proxy->found, step_id::PROXY_BESIDE}, proxy->texts,
            proxy->verdictFound);
        return Next::Mail;
      }
      Ended(step_id::PROXY_BESIDE, proxy->row == nullptr, proxy->found);
    }
    // The line's figures go to its step's events unless its verdict decides.
    if (line_ && !lineDecides) line_->ReportFigures();
    if (lineDecides) {
      if (dns) DnsServersFound(std::move(dns->finding));
      EndWith(*line, "");
      return Next::Mail;
    }
    if (signIn) {
      ReportPortal(portal);
      if (dns) DnsServersFound(std::move(dns->finding));
      return Next::End;
    }
    if (dns) {
      Began(step_id::DNS_SERVERS);
      if (dnsDecides) {
        Say("\r\nProbing each DNS server on its own... ");
        End(*deciding, StepEnd{"failed.\r\n", false, std::move(dns->finding.found)},
            dns->verdict->texts, dns->verdict->found);
        return dns->verdict->nameMissing ? Next::End : Next::Mail;
      }
      Ended(step_id::DNS_SERVERS, !dns->verdict, std::move(dns->finding.found));
    }
    if (vanish) {
      ReportLargePacketsVanish(target, watch, *path);
      return Next::Mail;
    }
    if (deciding->id == std::string_view(verdict_id::SERVER_ERROR)) {
      End(*deciding, kStepEnded, {shown, StatusText(status)},
          {{"host", target.host}, {"http-status", std::to_string(status)}});
      return Next::Mail;
    }
    End(CatalogueRow(verdict_id::SITE_RESPONDING), kStepEnded, {shown}, {{"host", target.host}});
    return Next::Mail;
  }

  // The site answered over IPv4: where this machine has IPv6 too, does the site's IPv6 address
  // take a connection? Tried before the answer is reported; only one that gets no answer at
  // all adds text (ReportIpv6), a line of its own and never a verdict.
  struct Ipv6Tried {
    std::optional<IpAddress> address;  // none: not tried
    Ipv6Answer answer = Ipv6Answer::NotTried;
  };

  Ipv6Tried TryIpv6(const HostTarget& target, const ReplyWatch& watch) {
    Ipv6Tried tried;
    if (target.literal) return tried;
    tried.address = Ipv6AddressToTry(context_, target.host);
    if (!tried.address) return tried;
    const int limitMs = std::clamp(static_cast<int>(3 * watch.connectMicros / 1000), 300, 1000);
    tried.answer = ConnectOverIpv6(context_, *tried.address, target.webPort, limitMs);
    return tried;
  }

  // blankLine: a blank line already follows the web host's line.
  void ReportIpv6(const HostTarget& target, const Ipv6Tried& tried, bool blankLine) {
    if (!tried.address) return;
    Began(step_id::IPV6_PATH);
    const std::string address = FormatIpAddress(*tried.address);
    const bool silent = tried.answer == Ipv6Answer::NoAnswer;
    // On a line that loses packets one lost connection request is no sign of a broken IPv6
    // path: the finding stays in the step, the line's own check speaks for the loss.
    if (silent && !LineLosesPackets()) {
      Say(
          FormatText("%sIPv6 to %s does not work: a connection to its IPv6 address %s got no "
                     "answer, while IPv4 works. Browsers that try IPv6 first wait before they "
                     "fall back to IPv4, so its pages may open slowly.\r\n%s",
                     blankLine ? "" : "\r\n", Shown(target).c_str(), address.c_str(),
                     blankLine ? "\r\n" : ""));
    }
    Ended(step_id::IPV6_PATH, !silent,
          {{"host", target.host}, {"address", address}, {"ipv6", Ipv6AnswerName(tried.answer)}});
  }

  // After the target's reply stalled: do packets above some size vanish on the way? None: the
  // search was not made (no IPv4 address to ping).
  std::optional<PathMtuFinding> SearchPath(const HostTarget& target, const ReplyWatch& watch) {
    const std::optional<IpAddress> address = PathAddress(target);
    if (!address) return std::nullopt;
    const std::string ip = FormatIpAddress(*address);
    const int waitMs = std::clamp(static_cast<int>(3 * watch.connectMicros / 1000), 300, 1000);
    return SearchPathMtu([&](int bytes) { return PingSized(context_, ip, bytes, waitMs); });
  }

  // The target's IPv4 address, as the probes reached it; the ping tool speaks IPv4 alone.
  std::optional<IpAddress> PathAddress(const HostTarget& target) {
    std::optional<IpAddress> address;
    if (target.literal) {
      address = target.address;
    } else {
      address =
          FindProbeAddress(context_.platform().resolver, context_.platform().connector, target.host)
              .address;
    }
    if (!address || address->family != IpAddress::Family::Ipv4) return std::nullopt;
    return address;
  }

  Findings PathFindings(const HostTarget& target, const ReplyWatch& watch,
                        const PathMtuFinding& path) {
    const std::optional<IpAddress> address = PathAddress(target);
    return {{"host", target.host},
            {"address", address ? FormatIpAddress(*address) : std::string()},
            {"path", PathMtuKindName(path.kind)},
            {"stalled-after", std::to_string(watch.bytes)},
            {"echoes", std::to_string(path.echoes)}};
  }

  // A search that found no black hole: its figures go to the result events alone.
  void ReportPathSearch(const HostTarget& target, const ReplyWatch& watch,
                        const PathMtuFinding& path) {
    Began(step_id::PATH_MTU);
    Ended(step_id::PATH_MTU, true, PathFindings(target, watch, path));
  }

  void ReportLargePacketsVanish(const HostTarget& target, const ReplyWatch& watch,
                                const PathMtuFinding& path) {
    Began(step_id::PATH_MTU);
    Findings found = PathFindings(target, watch, path);
    const std::string largest = std::to_string(path.largest);
    found.push_back({"largest-packet", largest});
    const std::string shown = Shown(target);
    Say(FormatText("Probing the path to %s for large packets... ", shown.c_str()));
    End(CatalogueRow(verdict_id::LARGE_PACKETS_VANISH), StepEnd{"failed.\r\n", false, found},
        {shown, largest, largest}, {{"host", target.host}, {"largest-packet", largest}});
  }

  // The target over HTTPS on port. afterRefusal: port 80 refused; a port 443 that takes nothing
  // either then adds nothing, and the sequence goes on as it would have.
  Next SecureRequest(const HostTarget& target, uint16_t port, bool afterRefusal) {
    const HttpsAnswer answer = ProbeHttps(context_, target.host, port, std::string("/") + kPath);
    const TlsOutcome outcome = answer.reply.outcome;
    Findings found = {
        {"host", target.host}, {"port", std::to_string(port)}, {"tls", TlsOutcomeName(outcome)}};
    if (!answer.address.empty()) found.push_back({"address", answer.address});
    const bool reached = outcome != TlsOutcome::NoConnection && outcome != TlsOutcome::NoReply;
    if (afterRefusal && !reached) return Next::Go;
    Began(step_id::SECURE_REQUEST);
    if (!reached) {
      Ended(step_id::SECURE_REQUEST, false, std::move(found));
      return Next::Go;
    }
    HostTarget secure = target;
    secure.https = true;
    secure.webPort = port;
    const std::string shown = Shown(secure);
    Say(FormatText("Probing web host %s over HTTPS... ", shown.c_str()));
    const Findings site = {{"host", target.host}, {"port", std::to_string(port)}};
    // Reached over IPv6: its line is the one to weigh.
    if (IpAddress reachedAt; line_ && ParseIpAddress(answer.address, &reachedAt) &&
                             reachedAt.family == IpAddress::Family::Ipv6) {
      line_->MeasureOverIpv6(reachedAt);
    }
    if (outcome == TlsOutcome::Answered) {
      Say("passed.\r\n\r\n");
      Ended(step_id::SECURE_REQUEST, true, std::move(found));
      replyHead_ = answer.reply.head;
      if (const PortalFinding portal = FindPortal(target, nullptr);
          portal.sign == PortalSign::Portal) {
        ReportPortal(portal);
        return Next::End;
      }
      if (LineRanksBefore(CatalogueRow(verdict_id::SITE_RESPONDING_HTTPS), "")) return Next::Mail;
      End(CatalogueRow(verdict_id::SITE_RESPONDING_HTTPS), kStepEnded, {shown}, site);
      return Next::Mail;
    }
    Say("failed.\r\n");
    Ended(step_id::SECURE_REQUEST, false, std::move(found));
    // A network that wants its users to sign in answers HTTPS with a certificate of its own.
    if (const PortalFinding portal = FindPortal(target, nullptr);
        portal.sign == PortalSign::Portal) {
      ReportPortal(portal);
      return Next::End;
    }
    // Every fault of the secure connection has the same rank (the clock's too).
    if (LineRanksBefore(CatalogueRow(verdict_id::TLS_HANDSHAKE_FAILED), "\r\n")) {
      return Next::Mail;
    }
    switch (outcome) {
      case TlsOutcome::NameMismatch:
        End(CatalogueRow(verdict_id::TLS_NAME_MISMATCH), kStepEnded,
            {shown, ShownOutsideText(target.host)}, site);
        break;
      case TlsOutcome::UnknownIssuer:
        End(CatalogueRow(verdict_id::TLS_UNKNOWN_ISSUER), kStepEnded, {shown}, site);
        break;
      case TlsOutcome::Expired:
      case TlsOutcome::NotYetValid:
        CertificateDates(outcome == TlsOutcome::Expired, shown, site);
        break;
      default:
        End(CatalogueRow(verdict_id::TLS_HANDSHAKE_FAILED), kStepEnded,
            {shown, std::to_string(port)}, site);
        break;
    }
    return Next::Mail;
  }

  // A certificate out of its dates by this computer's clock: the clock is named when the
  // reference site's is far from it the way that explains the dates.
  void CertificateDates(bool expired, const std::string& shown, Findings site) {
    const int64_t now = context_.platform().clock.NowSeconds();
    std::string reply;
    std::optional<int64_t> reference;
    if (QuietHeadRequest(context_, reference_, 80,
                         BuildHttpGetRequest(reference_.c_str(), kPath, nullptr), &reply)) {
      reference = ReplyDate(reply);
    }
    const int64_t ahead = reference ? now - *reference : 0;
    if (reference && (expired ? ahead : -ahead) >= kClockFarOffSeconds) {
      site.push_back({"clock-offset", std::to_string(ahead)});
      End(CatalogueRow(verdict_id::CLOCK_OFF), kStepEnded,
          {SpanText(ahead), shown, expired ? "expired" : "not valid yet",
           ShownOutsideText(reference_), UtcText(*reference), UtcText(now)},
          std::move(site));
      return;
    }
    End(expired ? CatalogueRow(verdict_id::TLS_EXPIRED)
                : CatalogueRow(verdict_id::TLS_NOT_YET_VALID),
        kStepEnded, {shown}, std::move(site));
  }

  // The proxy's part beside a direct answer: its step's findings and, when it fails or wants
  // credentials, the verdict that names it.
  struct ProxyJudgement {
    const VerdictRow* row = nullptr;  // null: it forwards
    Findings found;
    VerdictTexts texts;
    Findings verdictFound;
  };

  ProxyJudgement JudgeBeside(const HostTarget& target, int directStatus) {
    ProxyReply& reply = beside_->Finish();
    const auto port = static_cast<uint16_t>(proxy_.proxyPort);
    const std::string source = ProxySettingSource(proxy_.origin, proxy_.variable);
    ProxyJudgement judged;
    judged.found = {{"host", target.host},
                    {"proxy-host", proxy_.proxyHost},
                    {"proxy-port", std::to_string(port)},
                    {"proxy-source", source}};
    NoteAnswer(&judged.found, reply.outcome.answered ? 1 : 0, reply.result);
    proxyCredentials_ = proxy_.hasCredentials;
    ProxyBeside how = JudgeProxyBeside(directStatus, reply);
    const int status = StatusCodeIn(reply.result);
    if (how == ProxyBeside::NotForwarding && status == 401 && proxyCredentials_ &&
        ProxyRefusedCredentials(target, proxy_.proxyHost, port, reply.head)) {
      how = ProxyBeside::WantsCredentials;
    }
    const std::string server = ShownOutsideText(MaskProxyPassword(proxy_.serverText));
    const Findings named = {{"proxy-host", proxy_.proxyHost},
                            {"proxy-port", std::to_string(port)},
                            {"proxy-source", source}};
    switch (how) {
      case ProxyBeside::Forwards:
        break;
      case ProxyBeside::WantsCredentials:
        judged.row = proxyCredentials_ ? &CatalogueRow(verdict_id::PROXY_AUTH_REFUSED)
                                       : &CatalogueRow(verdict_id::PROXY_AUTH_REQUIRED);
        judged.texts = {ShownProxyHost(proxy_.proxyHost), std::to_string(port)};
        judged.verdictFound = {{"proxy-host", proxy_.proxyHost},
                               {"proxy-port", std::to_string(port)}};
        break;
      case ProxyBeside::NoAnswer:
        judged.row = &CatalogueRow(verdict_id::PROXY_NOT_ANSWERING);
        judged.texts = {server, source, Shown(target)};
        judged.verdictFound = named;
        break;
      case ProxyBeside::NotForwarding:
        judged.row = &CatalogueRow(verdict_id::PROXY_NOT_FORWARDING);
        judged.texts = {server, source, status != 0 ? StatusText(status) : "without an HTTP status",
                        Shown(target)};
        judged.verdictFound = named;
        break;
    }
    return judged;
  }

  Next ProxyConfiguration(const HostTarget& target) {
    Began(step_id::PROXY_CONFIG);
    Say("Probing proxy configuration... ");
    const ProxySettings& proxy = proxy_;
    const char* enabledText = "successful. \r\nHTTP proxy is %senabled! \r\n";
    const std::string server = MaskProxyPassword(proxy.serverText);
    const std::string shownServer = ShownOutsideText(server);
    switch (proxy.proxyState) {
      case PROXY_NOT_READ:
        Ended(step_id::PROXY_CONFIG, true, {{"state", "not-read"}});
        return Next::Go;
      case PROXY_DISABLED:
        Say(FormatText(enabledText, "not "));
        Ended(step_id::PROXY_CONFIG, true, {{"state", "disabled"}});
        return Next::Go;
      case PROXY_SERVER_UNREADABLE:
        End(CatalogueRow(verdict_id::PROXY_UNREADABLE),
            StepEnd{FormatText(enabledText, ""), false, {{"state", "unreadable"}}});
        return Next::End;
      case PROXY_INVALID:
        Say(FormatText(enabledText, ""));
        End(CatalogueRow(verdict_id::PROXY_INVALID),
            StepEnd{FormatText("HTTP proxy is %s! \r\n", shownServer.c_str()),
                    false,
                    {{"state", "invalid"}, {"server", server}}},
            {}, {{"server", server}});
        return Next::End;
      case PROXY_VALID:
        break;
    }
    Say(FormatText(enabledText, ""));
    Say(FormatText("HTTP proxy is %s! \r\n", shownServer.c_str()));
    Say(FormatText("HTTP Proxy configuration is %s : %d\r\n",
                   ShownOutsideText(proxy.proxyHost).c_str(), static_cast<int>(proxy.proxyPort)));
    Ended(step_id::PROXY_CONFIG, true,
          {{"state", "valid"},
           {"server", server},
           {"proxy-host", proxy.proxyHost},
           {"proxy-port", std::to_string(proxy.proxyPort)}});
    return ThroughProxy(target, proxy);
  }

  Next ThroughProxy(const HostTarget& target, const ProxySettings& proxy) {
    Began(step_id::THROUGH_PROXY);
    Say("\r\nProbing host through proxy... ");
    // The connection takes the low 16 bits of the configured port.
    const auto port = static_cast<uint16_t>(proxy.proxyPort);
    proxyAuthorization_ = ProxyAuthorization(proxy);
    proxyCredentials_ = proxy.hasCredentials;
    HttpGetExtras extras = *ProxyExtras();
    extras.replyHead = &replyHead_;
    int32_t answered = 0;
    if (beside_ && beside_->Finish().Conclusive()) {
      // The same request, made beside the direct one: its lines come where its own would.
      ProxyReply& reply = beside_->Finish();
      reply.log.HandOn(context_);
      std::memcpy(httpResult_, reply.result, HTTP_RESULT_SIZE);
      replyHead_ = reply.head;
      answered = reply.outcome.answered ? 1 : 0;
    } else {
      answered = checks_.ProbeHttpGet(proxy.proxyHost.c_str(), port, kPath,
                                      target.Authority().c_str(), httpResult_, &extras);
    }
    Findings found = {{"host", target.host},
                      {"proxy-host", proxy.proxyHost},
                      {"proxy-port", std::to_string(port)}};
    NoteAnswer(&found, answered, httpResult_);
    if (answered == 0) {
      Ended(step_id::THROUGH_PROXY, false, std::move(found));
      proxyMode_ = true;
      proxyHost_ = proxy.proxyHost;
      proxyPort_ = port;
      return Next::Go;
    }
    const StepEnd failed{"failed.\r\n", false, found, step_id::THROUGH_PROXY};
    if (StatusIs(httpResult_, "407")) {
      return ProxyWantsCredentials(proxy.proxyHost, port, failed, Next::End);
    }
    if (StatusIs(httpResult_, "401") && proxyCredentials_ &&
        ProxyRefusedCredentials(target, proxy.proxyHost, port, replyHead_)) {
      return ProxyWantsCredentials(proxy.proxyHost, port, failed, Next::End);
    }
    const bool ok = HttpStatusIs200(httpResult_);
    Say(ok ? "passed. \r\n" : "failed.\r\n");
    Ended(step_id::THROUGH_PROXY, ok, found);
    if (const PortalFinding portal = FindPortal(target, &proxy);
        portal.sign == PortalSign::Portal) {
      ReportPortal(portal);
      return Next::End;
    }
    if (FaultBesideTheAnswer("\r\n")) return Next::End;
    End(ok ? CatalogueRow(verdict_id::VIA_PROXY_OK) : CatalogueRow(verdict_id::VIA_PROXY_BAD),
        kStepEnded, {Shown(target)}, {{"host", target.host}});
    return Next::End;
  }

  // A network that wants its users to sign in first answers for every site: checked once the
  // target answered (directly, or through the proxy when one is given). Says nothing; a Portal
  // finding is the verdict (ReportPortal).
  PortalFinding FindPortal(const HostTarget& target, const ProxySettings* proxy) {
    PortalRoute route;
    route.targetHost = target.host;
    route.targetAuthority = target.Authority();
    route.targetReply = replyHead_;
    if (proxy != nullptr) {
      route.viaProxy = true;
      route.proxyHost = proxy->proxyHost;
      route.proxyPort = static_cast<uint16_t>(proxy->proxyPort);
      route.proxyAuthorization = proxyAuthorization_;
    }
    return LookForPortal(context_, network_, route);
  }

  void ReportPortal(const PortalFinding& finding) {
    Began(step_id::CAPTIVE_PORTAL);
    Say("\r\nProbing for a network sign-in page... ");
    End(CatalogueRow(verdict_id::SIGN_IN_REQUIRED),
        StepEnd{"found.\r\n", false, {{"how", finding.how}, {"portal", finding.portal}}},
        {ShownOutsideText(finding.portal)}, {{"portal", finding.portal}});
  }

  // Where the target answered: the fault of lowest rank found beside the answer, if any, ends
  // the run in place of what the answer says. `lead` goes before its step's piece.
  bool FaultBesideTheAnswer(const char* lead) {
    std::optional<RankedVerdict> first;
    if (line_) first = FirstRanked(std::move(first), line_->Verdict(true));
    // The checks whose verdict does not decide give their figures to the events alone.
    if (line_ && (!first || std::strcmp(first->row->step, step_id::LINE_QUALITY) != 0))
      line_->ReportFigures();
    if (!first) return false;
    EndWith(*first, lead);
    return true;
  }

  // Where the target answered over HTTPS (a fault of its secure connection is an answer too):
  // the line's verdict ends the run where it ranks before `row`, the verdict the answer comes
  // to; otherwise the line's figures go to its step's events. `lead` goes before its step.
  bool LineRanksBefore(const VerdictRow& row, const char* lead) {
    if (!line_) return false;
    const std::optional<RankedVerdict> line = line_->Verdict(true);
    if (line && line->row->rank < row.rank) {
      EndWith(*line, lead);
      return true;
    }
    line_->ReportFigures();
    return false;
  }

  void EndWith(const RankedVerdict& verdict, const char* lead) {
    Began(verdict.row->step != nullptr ? verdict.row->step : verdict.end.step);
    Say(std::string(lead) + verdict.announcement);
    End(*verdict.row, verdict.end, verdict.texts, verdict.found);
  }

  // A lookup or request that failed on a line losing packets is tried once more first.
  bool LineLosesPackets() { return line_ && pelliton::LineLosesPackets(line_->Figures()); }

  // Where the target did not answer: loss beyond the gateway comes before the lookup and web
  // verdicts it can cause. `failed` ends the step that would have come to one.
  bool LineLossDecides(const char* step, const StepEnd& failed) {
    if (!line_) return false;
    std::optional<RankedVerdict> loss = line_->Verdict(false);
    if (!loss) return false;
    Say(failed.result);
    Ended(step, failed.passed, failed.found);
    EndWith(*loss, "\r\n");
    return true;
  }

  // Each DNS server on its own, once the direct request is done (dns_server_check.h): what
  // the servers did, and the verdict it comes to where the target answered. None when no
  // server was asked.
  struct DnsServersJudgement {
    DnsServerFinding finding;
    std::optional<DnsServerVerdict> verdict;
  };
  std::optional<DnsServersJudgement> JudgeDnsServers(const HostTarget& target,
                                                     const PortalFinding& portal) {
    const std::unique_ptr<DnsServerCheck> check = std::move(dnsServers_);
    if (!check || !check->Asked()) return std::nullopt;
    NameResolver& resolver = context_.platform().resolver;
    DnsServersJudgement judged;
    judged.finding = check->Finish(
        PortalAddress(portal.sign == PortalSign::Portal ? portal.portal : "", resolver));
    // The target's address, looked up again only where a server rewrites missing names.
    std::optional<IpAddress> address;
    if (IpAddress literal; judged.finding.rewriting && !ParseIpAddress(target.host, &literal)) {
      address = FindProbeAddress(resolver, context_.platform().connector, target.host).address;
    }
    judged.verdict = JudgeForAnsweringTarget(judged.finding, target.host, address);
    return judged;
  }

  // The servers' findings go to the result events alone: no text, no verdict. Without a
  // finding given, the check still in flight is finished here.
  void DnsServersFound(std::optional<DnsServerFinding> finding) {
    if (!finding) {
      const std::unique_ptr<DnsServerCheck> check = std::move(dnsServers_);
      if (!check || !check->Asked()) return;
      finding = check->Finish(std::nullopt);
    }
    Began(step_id::DNS_SERVERS);
    Ended(step_id::DNS_SERVERS, finding->silent.empty() && !finding->rewriting,
          std::move(finding->found));
  }

  // The proxy's credentials for each request through it, when the setting carries some.
  const HttpGetExtras* ProxyExtras() {
    proxyExtras_.proxyAuthorization =
        proxyAuthorization_.empty() ? nullptr : proxyAuthorization_.c_str();
    return &proxyExtras_;
  }

  // Some proxies (tinyproxy before 1.11.2) refuse credentials with a 401 instead of a 407. A
  // 401 is the proxy's own when the same request without the credentials gets a 407 from the
  // same server; the web site's own 401 comes from another.
  bool ProxyRefusedCredentials(const HostTarget& target, const std::string& host, uint16_t port,
                               const std::string& head) {
    const ReplyHead refused = ParseReplyHead(head);
    if (refused.server.empty()) return false;
    std::string reply;
    if (!QuietHeadRequest(context_, host, port,
                          BuildHttpGetRequest(host.c_str(), kPath, target.Authority().c_str()),
                          &reply)) {
      return false;
    }
    const ReplyHead bare = ParseReplyHead(reply);
    return bare.status == 407 && bare.server == refused.server;
  }

  // A 407: the proxy itself answered, asking for credentials or refusing the ones sent. The
  // password is never shown. `end`: the step that got the answer.
  Next ProxyWantsCredentials(const std::string& host, uint16_t port, const StepEnd& end,
                             Next next) {
    const Findings proxy = {{"proxy-host", host}, {"proxy-port", std::to_string(port)}};
    End(proxyCredentials_ ? CatalogueRow(verdict_id::PROXY_AUTH_REFUSED)
                          : CatalogueRow(verdict_id::PROXY_AUTH_REQUIRED),
        end, {ShownProxyHost(host), std::to_string(port)}, proxy);
    return next;
  }

  // An IPv6 address in brackets, as beside a port.
  static std::string ShownProxyHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + ShownOutsideText(host) + "]"
                                               : ShownOutsideText(host);
  }

  Next DnsConfigured() {
    Began(step_id::DNS_CONFIG);
    Say("\r\nProbing DNS Configuration... ");
    Findings found;
    if (checks_.CheckDnsConfigured(&found) == 0) {
      End(CatalogueRow(verdict_id::NO_DNS), StepEnd{"failed. \r\n"});
      return Next::End;
    }
    Say("passed.\r\nDNS server is configured.\r\n");
    Ended(step_id::DNS_CONFIG, true, std::move(found));
    return Next::Go;
  }

  Next NameResolution() {
    Began(step_id::REFERENCE_NAME);
    Say("\r\nProbing domain name server... ");
    std::optional<IpAddress> first;
    Lookup lookup = Resolve(reference_ + ".", &first);
    if (lookup == Lookup::NoAnswer && LineLosesPackets())
      lookup = Resolve(reference_ + ".", &first);
    Findings found = LookupFindings(reference_, first);
    switch (lookup) {
      case Lookup::NoUsableAddress:
        End(CatalogueRow(verdict_id::DNS_EXCEPTION),
            StepEnd{"", false, std::move(found), step_id::REFERENCE_NAME}, {},
            {{"name", reference_}});
        return Next::End;
      case Lookup::Resolved:
        Say("passed.\r\nIP address of " + reference_ + " is found: " + FormatIpAddress(*first) +
            ".\r\n");
        Ended(step_id::REFERENCE_NAME, true, std::move(found));
        return Next::Go;
      case Lookup::NoSuchName:
      case Lookup::NoAnswer:
        break;
    }
    Say("failed.\r\n");
    Ended(step_id::REFERENCE_NAME, false, std::move(found));
    return PathProbes();
  }

  Next PathProbes() {
    Began(step_id::GATEWAY_PING);
    Say("\r\nProbing default gateway... ");
    LocalLinkCheck link(context_, network_);
    if (!DhcpGotNoAnswerOn(link.Adapter())) link.StartIfGatewayUnanswered();
    Findings gateway;
    network_.ForgetOutput();  // a ping that could not run leaves no summary to weigh
    const bool gatewayAnswered = network_.PingDefaultGateway(&gateway) != 0;
    if (!gatewayAnswered && ToolMissing(step_id::GATEWAY_PING, gateway)) return Next::End;
    if (!gatewayAnswered && !DhcpGotNoAnswerOn(link.Adapter()))
      link.Start();  // beside the TCP check
    // A gateway that ignores every ping may still forward: the path itself is tried first.
    const bool gatewayPinged = !gateway.empty();  // the ping ran: a gateway was found
    if (!gatewayAnswered && gatewayPinged && EveryGatewayEchoLost(network_.Output())) {
      beyondGateway_ = ConnectToSecondHop(context_);
      gateway.push_back({"tcp", TcpAnswerText(*beyondGateway_)});
    }
    const bool gatewayForwards = beyondGateway_ && *beyondGateway_ != TcpAnswer::None;
    if (!gatewayAnswered && !gatewayForwards) {
      const StepEnd failed{"failed.\r\n", false, std::move(gateway), step_id::GATEWAY_PING};
      if (!DhcpNoAnswer(link.Adapter(), failed) && !LinkFaultFound(link, failed)) {
        End(CatalogueRow(verdict_id::GATEWAY_DOWN), failed);
      }
      return Next::End;
    }
    Say(gatewayAnswered ? std::string("passed.\r\n Default gateway is up and running.\r\n")
                        : GatewayForwardsText(context_, *beyondGateway_));
    Ended(step_id::GATEWAY_PING, true, std::move(gateway));
    Began(step_id::SECOND_HOP);
    Say("\r\nProbing the second hop gateway... ");
    Findings hop;
    network_.ForgetOutput();
    bool hopAnswered = network_.ProbeSecondHop(&hop) != 0;
    if (!hopAnswered && network_.MissingTool().empty() && LineLosesPackets()) {
      hop.clear();
      network_.ForgetOutput();
      hopAnswered = network_.ProbeSecondHop(&hop) != 0;
    }
    if (!hopAnswered && ToolMissing(step_id::SECOND_HOP, hop)) return Next::End;
    // A line whose far side ignores pings works if a connection beyond it is taken; the
    // gateway's check may have shown that already.
    if (!hopAnswered && EverySecondHopEchoLost(network_.Output())) {
      if (!beyondGateway_) beyondGateway_ = ConnectToSecondHop(context_);
      hop.push_back({"tcp", TcpAnswerText(*beyondGateway_)});
    }
    const bool lineWorks = beyondGateway_ == TcpAnswer::Accepted;
    if (!hopAnswered && !lineWorks) {
      End(CatalogueRow(verdict_id::SECOND_HOP), StepEnd{"failed.\r\n", false, std::move(hop)});
      return Next::End;
    }
    Say(hopAnswered ? std::string("passed.\r\n  Second hop is up and running.\r\n")
                    : SecondHopWorksText(context_));
    Ended(step_id::SECOND_HOP, true, std::move(hop));
    return Next::Go;
  }

  // The adapter the connected-adapter check found: the first with an address.
  const AdapterRecord* FirstConnectedAdapter() const {
    for (int32_t slot = 0; slot < network_.AdapterCount(); ++slot) {
      const AdapterRecord& a = network_.Adapter(slot);
      if (a.IpAddressCount() > 0 && a.GetIpAddress(0) != "0.0.0.0") return &a;
    }
    return nullptr;
  }

  static bool DhcpGotNoAnswerOn(const AdapterRecord* adapter) {
    return adapter != nullptr && DhcpGotNoAnswer(*adapter);
  }

  // A gateway verdict that DHCP without an answer explains gives way to that one.
  bool DhcpNoAnswer(const AdapterRecord* adapter, const StepEnd& end) {
    if (!DhcpGotNoAnswerOn(adapter)) return false;
    const std::string address = adapter->GetIpAddress(0);
    End(CatalogueRow(verdict_id::DHCP_NO_ANSWER), end,
        {ShownOutsideText(adapter->Name()), ShownOutsideText(address)},
        {{"adapter", adapter->Name()}, {"address", address}});
    return true;
  }

  // The local link's verdict in place of the gateway's, when the link explains the failure.
  bool LinkFaultFound(LocalLinkCheck& link, const StepEnd& end) {
    if (link.Adapter() == nullptr) return false;  // only "0.0.0.0" gateways: nothing was pinged
    const LinkJudgement judged = link.Judge();
    const AdapterRecord& adapter = *link.Adapter();
    const std::string name = ShownOutsideText(adapter.Name());
    const std::string address = ShownOutsideText(link.Address());
    const std::string gateway = ShownOutsideText(link.Gateway());
    switch (judged.fault) {
      case LinkFault::kNone:
        return false;
      case LinkFault::kConflict: {
        const std::string& claimant = judged.claimant;
        End(CatalogueRow(verdict_id::ADDRESS_CONFLICT), end,
            {address, ShownOutsideText(claimant), address},
            {{"adapter", adapter.Name()},
             {"address", link.Address()},
             {"hardware-address", claimant}});
        return true;
      }
      case LinkFault::kMisfit: {
        const bool outside = judged.reason == MisfitReason::kGatewayOutside;
        const std::string why =
            outside ? std::string("but the gateway lies outside that address's network")
                    : FormatText(
                          "but no other device on this link uses that network, while %s "
                          "of another network is there",
                          ShownOutsideText(judged.otherSender).c_str());
        End(CatalogueRow(verdict_id::SETTINGS_MISFIT), end,
            {name, address, ShownOutsideText(adapter.GetIpMask(0)), gateway, why},
            {{"adapter", adapter.Name()},
             {"address", link.Address()},
             {"gateway", link.Gateway()},
             {"reason", outside ? "gateway-outside" : "network-unused"}});
        return true;
      }
      case LinkFault::kGatewayAbsent:
        End(CatalogueRow(verdict_id::GATEWAY_ABSENT), end, {gateway, gateway, name},
            {{"adapter", adapter.Name()}, {"gateway", link.Gateway()}});
        return true;
    }
    return false;
  }

  static const char* TcpAnswerText(TcpAnswer answer) {
    switch (answer) {
      case TcpAnswer::Accepted:
        return "accepted";
      case TcpAnswer::Refused:
        return "refused";
      case TcpAnswer::None:
        break;
    }
    return "no answer";
  }

  Next TargetName(const HostTarget& target) {
    Began(step_id::TARGET_NAME);
    Say(FormatText("\r\nProbing DNS server for host name %s... ",
                   ShownOutsideText(target.host).c_str()));
    // In proxy mode the name that matters is the proxy's, though the target is announced.
    const char* prefix = proxyMode_ ? "proxy " : "";
    const std::string name = proxyMode_ ? proxyHost_ : target.host;
    const std::string shownName = ShownOutsideText(name);
    // An address is what it is: nothing to look up.
    // (A 0.x address is left to the lookup, which refuses it as it always has.)
    if (IpAddress literal; ParseIpAddress(name, &literal) &&
                           (literal.family == IpAddress::Family::Ipv6 || literal.octets[0] != 0)) {
      const std::string address = FormatIpAddress(literal);
      Say("successful. \r\n");
      Say(FormatText("IP address of %s%s is %s.\r\n", prefix, shownName.c_str(), address.c_str()));
      Ended(step_id::TARGET_NAME, true,
            {{"name", name}, {"address", address}, {"proxy", proxyMode_ ? "yes" : "no"}});
      return Next::Go;
    }
    std::optional<IpAddress> first;
    Lookup lookup = Resolve(name, &first);
    if (lookup == Lookup::NoAnswer && LineLosesPackets()) lookup = Resolve(name, &first);
    Findings found = LookupFindings(name, first);
    found.push_back({"proxy", proxyMode_ ? "yes" : "no"});
    const Findings which = {{"name", name}, {"proxy", proxyMode_ ? "yes" : "no"}};
    switch (lookup) {
      case Lookup::NoAnswer: {
        // Not a missing name: the server said nothing about it.
        const std::string server = FirstDnsServer(network_);
        found.push_back({"dns", "no answer"});
        if (LineLossDecides(step_id::TARGET_NAME, StepEnd{"failed.\r\n", false, found})) {
          return Next::End;
        }
        Findings named = which;
        named.push_back({"dns-server", server});
        End(CatalogueRow(verdict_id::DNS_NOT_ANSWERING),
            StepEnd{"failed.\r\n", false, std::move(found)},
            {server.empty() ? "" : ShownOutsideText(server) + " ",
             proxyMode_ ? "the proxy's name " : "", shownName},
            std::move(named));
        return Next::End;
      }
      case Lookup::NoSuchName:
        End(CatalogueRow(verdict_id::NO_NAME), StepEnd{"failed.\r\n", false, std::move(found)},
            {prefix, shownName}, which);
        return Next::End;
      case Lookup::NoUsableAddress:
        End(CatalogueRow(verdict_id::DNS_EXCEPTION),
            StepEnd{"", false, std::move(found), step_id::TARGET_NAME}, {}, which);
        return Next::End;
      case Lookup::Resolved:
        break;
    }
    Say("successful. \r\n");
    Say(FormatText("IP address of %s%s is %s.\r\n", prefix, shownName.c_str(),
                   FormatIpAddress(*first).c_str()));
    Ended(step_id::TARGET_NAME, true, std::move(found));
    return Next::Go;
  }

  Next ControlRequest(const HostTarget& target) {
    Began(step_id::CONTROL_REQUEST);
    Say("\r\nProbing the web server on destination host... ");
    // The reference site, not the target: does the connection (or the proxy) work at all?
    const auto request = [&] {
      return proxyMode_ ? checks_.ProbeHttpGet(proxyHost_.c_str(), proxyPort_, kPath,
                                               reference_.c_str(), httpResult_, ProxyExtras())
                        : checks_.ProbeHttpGet(reference_.c_str(), 80, kPath, nullptr, httpResult_);
    };
    int32_t answered = request();
    if (answered == 0 && LineLosesPackets()) answered = request();
    Findings found = {{"host", reference_}};
    if (proxyMode_) {
      found.push_back({"proxy-host", proxyHost_});
      found.push_back({"proxy-port", std::to_string(proxyPort_)});
    } else {
      found.push_back({"port", "80"});
    }
    NoteAnswer(&found, answered, httpResult_);
    const Findings site = {{"host", target.host}};
    if (answered == 0) {
      const StepEnd failed{"failed. \r\n", false, std::move(found)};
      if (LineLossDecides(step_id::CONTROL_REQUEST, failed)) return Next::Mail;
      if (proxyMode_) {
        End(CatalogueRow(verdict_id::PROXY_BROKEN), failed);
      } else {
        End(CatalogueRow(verdict_id::NETWORK_PROBLEMS), failed, {Shown(target)}, site);
      }
      return Next::Mail;
    }
    const StepEnd passed{"successful.\r\n", true, std::move(found), step_id::CONTROL_REQUEST};
    if (proxyMode_ && StatusIs(httpResult_, "407")) {
      return ProxyWantsCredentials(proxyHost_, proxyPort_, passed, Next::Mail);
    }
    // The target did not answer though the reference site did, which loss can cause too.
    const bool viaProxyOk = proxyMode_ && HttpStatusIs200(httpResult_);
    if (!viaProxyOk && LineLossDecides(step_id::CONTROL_REQUEST, passed)) return Next::Mail;
    const VerdictRow& row = !proxyMode_ ? CatalogueRow(verdict_id::SITE_CONTROL_OK)
                            : HttpStatusIs200(httpResult_)
                                ? CatalogueRow(verdict_id::VIA_PROXY_CONTROL_OK)
                                : CatalogueRow(verdict_id::VIA_PROXY_CONTROL_BAD);
    End(row, passed, {Shown(target)}, site);
    return Next::Mail;
  }

  // One service of the target: its result piece holds a "Found:" that never decides.
  struct Service {
    const char* step;
    uint16_t port;
    const char* announcement;
    const VerdictRow& up;
    const VerdictRow& down;
  };

  // Always on the target, never on the proxy host.
  void MailServices(const HostTarget& target) {
    static constexpr Service kServices[] = {
        {step_id::SMTP, 25, "\r\nProbing SMTP Server... ", CatalogueRow(verdict_id::SMTP, "up"),
         CatalogueRow(verdict_id::SMTP, "down")},
        {step_id::POP, 110, "\r\nProbing POP Server... ", CatalogueRow(verdict_id::POP, "up"),
         CatalogueRow(verdict_id::POP, "down")},
        {step_id::TELNET, 23, "\r\nProbing Telnet Server... ",
         CatalogueRow(verdict_id::TELNET, "up"), CatalogueRow(verdict_id::TELNET, "down")},
    };
    std::vector<uint16_t> ports;
    for (const Service& service : kServices) ports.push_back(service.port);
    // All three at once, each reported in its turn with its own lines, as if run one by one.
    ServiceProbesAtOnce probes(context_, target.host.c_str(), ports);
    size_t index = 0;
    for (const Service& service : kServices) {
      Began(service.step);
      Say(service.announcement);
      const bool up = probes.Finish(index++);
      End(up ? service.up : service.down,
          StepEnd{up ? "passed.\r\n" : "failed.\r\n",
                  up,
                  {{"host", target.host}, {"port", std::to_string(service.port)}}},
          {}, {{"state", up ? "up" : "down"}});
    }
  }

  Troubleshooter& checks_;  // the checks and probes
  RunContext& context_;
  NetworkInfo& network_;
  VerdictReport verdicts_;
  const std::string reference_;  // REFERENCE_HOST without its dot
  char httpResult_[HTTP_RESULT_SIZE] = {};
  bool proxyMode_ = false;          // set only when the request through the proxy got no answer
  std::string proxyAuthorization_;  // the Proxy-Authorization value; empty: none is sent
  bool proxyCredentials_ = false;   // the proxy setting carries a user name
  HttpGetExtras proxyExtras_;
  std::string replyHead_;  // the start of the target's reply, for the sign-in check
  // A connection beyond the gateway, once one was tried because a ping lost every request.
  std::optional<TcpAnswer> beyondGateway_;
  std::string proxyHost_;
  uint16_t proxyPort_ = 0;
  ProxySettings proxy_;  // read with the direct request
  // The target through the proxy, asked beside the direct request; null when none was.
  std::unique_ptr<ProxyRequestAtOnce> beside_;
  std::unique_ptr<DnsServerCheck> dnsServers_;  // from the direct request until it is judged
  // Measures the line from the gateway's configuration on; last, so it ends first.
  std::optional<LineQualityProbe> line_;
};

}  // namespace

void Troubleshooter::RunTroubleshoot(WorkerCommand, const std::string& host,
                                     MessageTarget* window) {
  context_.SetTarget(window);
  network_.BeginCommand();
  const char* target = host.c_str();

  // A keyword run has a step but no verdict.
  for (const auto& [keyword, verbose, text] : {std::tuple{kVerboseOn, 1, "Debug enabled."},
                                               std::tuple{kVerboseOff, 0, "Debug disabled."}}) {
    if (std::strcmp(target, keyword) != 0) continue;
    context_.ReportResult(ResultEvent::Began(step_id::KEYWORD));
    context_.SetVerbose(verbose != 0);
    context_.Report(text);
    context_.ReportResult(
        ResultEvent::Ended(step_id::KEYWORD, true, {{"verbose", std::to_string(verbose)}}));
    RunContext::PostDone(window, 0);
    return;
  }

  // Completes with 0: the window keeps no such text in its history.
  if (HoldsControlCharacter(host)) {
    RefuseHostText(context_, host);
    RunContext::PostDone(window, 0);
    return;
  }

  // Keywords and the refusal above see the text as typed; the probes see the host it names.
  const HostTarget parsed = ParseHostText(host);
  TroubleshootRun run(*this, context_, network_);
  run.Steps(parsed);
  // A host the user really diagnosed (a blank text names none): the window adds the text as
  // typed to its history.
  RunContext::PostDone(window, parsed.host.empty() ? 0 : 1);
}

}  // namespace pelliton
