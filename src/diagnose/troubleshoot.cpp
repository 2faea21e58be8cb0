// RunTroubleshoot: the diagnosis from the inside out (adapters, DHCP, the local stack, the
// gateway, the target's web server directly and through the proxy, DNS, the path beyond the
// gateway, the target's name, a control request, the target's mail and Telnet services).
// Every stop is a "Found:" verdict; every run ends with exactly one completion.
#include <cstring>
#include <vector>

#include "diagnose/format_text.h"
#include "diagnose/http_get_probe.h"
#include "diagnose/proxy_settings.h"
#include "platform/name_resolver.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

namespace {

constexpr const char* kVerboseOn = "give-us-all-trace";
constexpr const char* kVerboseOff = "give-us-no-trace";
constexpr const char* kPath = "index.html";

// Where a step sends the run next.
enum class Next { Go, Mail, End };

// The outcome of one name lookup as the sequence weighs it.
enum class Lookup { Unresolved, NoUsableAddress, Resolved };

class TroubleshootRun {
 public:
  TroubleshootRun(ProbeEngine& engine, const char* target)
      : e_(engine), target_(target), reference_(ReferenceName(engine.platform.settings)) {}

  void Run() {
    Next next = Adapters();
    if (next == Next::Go) next = ConnectedAdapter();
    if (next == Next::Go) next = Dhcp();
    if (next == Next::Go) next = LocalStack();
    if (next == Next::Go) next = GatewayConfigured();
    if (next == Next::Go) next = DirectRequest();
    if (next == Next::Go) next = ProxyConfiguration();
    if (next == Next::Go) next = DnsConfigured();
    if (next == Next::Go) next = NameResolution();
    if (next == Next::Go) next = TargetName();
    if (next == Next::Go) next = ControlRequest();
    if (next == Next::Mail) MailServices();
  }

 private:
  // The reference site's name without a trailing dot; the lookup adds one.
  static std::string ReferenceName(const Settings& settings) {
    std::string name = settings.referenceHost;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
  }

  void Say(const char* text) { e_.Report(text); }
  void Say(const std::string& text) { e_.Report(text); }

  Lookup Resolve(const std::string& name, Ipv4Address* first) {
    std::vector<Ipv4Address> found;
    int error = 0;
    if (!e_.platform.resolver.ResolveIpv4(name, &found, &error)) return Lookup::Unresolved;
    if (found.empty() || found.front()[0] == 0) return Lookup::NoUsableAddress;
    *first = found.front();
    return Lookup::Resolved;
  }

  static std::string Octets(const char* format, const Ipv4Address& a) {
    return FormatText(format, int{a[0]}, int{a[1]}, int{a[2]}, int{a[3]});
  }

  Next Adapters() {
    for (auto& record : e_.adapters) record.Reset();
    Say("Probing Network Adapters... ");
    uint32_t used = 0;
    uint32_t status =
        FillAdapterTable(e_.adapters, sizeof(AdapterTable), &used, e_.platform.adapters);
    if (status != 0) {
      Say("failed.\r\n");
      Say("\r\nFound: Error in getting adapters info");
      return Next::End;
    }
    Say("passed.\r\n");
    e_.adapterCount = static_cast<int32_t>(used / sizeof(AdapterRecord));
    if (e_.adapterCount == 0) {
      Say("\r\nFound: It appears no Network Devices are present or enabled. Please enabled the "
          "device in the Control Panel->Network Connections.");
      return Next::End;
    }
    Say(FormatText("%d adapters are found.\r\n\r\n", static_cast<int>(e_.adapterCount)));
    if (g_verbose) e_.DumpAdapters();
    return Next::Go;
  }

  Next ConnectedAdapter() {
    Say("Probing connected network adapters... ");
    if (e_.CheckConnectedAdapter() == 0) {
      Say("failed.\r\n");
      Say("\r\nFound: None of the network interfaces are connected.");
      return Next::End;
    }
    Say("passed. \r\nAt lease one Adpater is connected - OK!\r\n\r\n");
    return Next::Go;
  }

  Next Dhcp() {
    Say("Probing DHCP configurations... ");
    Say(e_.CheckDhcp() != 0 ? "successful.\r\n\r\n" : "failed.\r\n\r\n");
    return Next::Go;
  }

  Next LocalStack() {
    Say("Probing local IP statck... ");
    if (e_.PingHost("127.0.0.1") == 0) {
      Say("failed.\r\n");
      Say("\r\nFound: PC networking stack is not responding.\r\n\r\nReboot your PC and try "
          "again. \r\nIf you still experience the problem, call your local IT support.");
      return Next::End;
    }
    Say("passed. \r\nLocal IP stack intact! \r\n\r\n");
    return Next::Go;
  }

  Next GatewayConfigured() {
    Say("Probing the gateway configuration... ");
    if (e_.CheckGatewayConfigured() == 0) {
      Say("failed.\r\n");
      Say("\r\nFound: Default Gateway is not configured.  \r\n\r\nIf static IP is configured, "
          "please configure default gateway.  \r\nIf Dynamic IP is configured, restart the "
          "device.  \r\nOtherwise restart the local router/DSL/Cable modem.");
      return Next::Mail;
    }
    Say("passed.\r\nDefault gateway is configured.\r\n\r\n");
    return Next::Go;
  }

  Next DirectRequest() {
    if (e_.ProbeHttpGet(target_, 80, kPath, nullptr, httpResult_) == 0) return Next::Go;
    // Any reply counts here, whatever its status: the site's server is there.
    Say(FormatText("Probing web host %s... passed.\r\n\r\n", target_));
    Say(
        FormatText("Found: The website http://%s is responding.  \r\n\r\nThe Web application "
                   "may have experienced some difficulties. \r\nPlease try to click the refresh "
                   "button. \r\nContact the web site admin if the problem persists",
                   target_));
    return Next::Mail;
  }

  Next ProxyConfiguration() {
    Say("Probing proxy configuration... ");
    ProxySettings proxy = ReadProxySettings(e_.platform.proxy);
    const char* enabledText = "successful. \r\nHTTP proxy is %senabled! \r\n";
    switch (proxy.proxyState) {
      case PROXY_NOT_READ:
        return Next::Go;
      case PROXY_DISABLED:
        Say(FormatText(enabledText, "not "));
        return Next::Go;
      case PROXY_SERVER_UNREADABLE:
        Say(FormatText(enabledText, ""));
        Say("\r\nFound: Error retrieving the proxy info! \r\n");
        return Next::End;
      case PROXY_INVALID:
        Say(FormatText(enabledText, ""));
        Say(FormatText("HTTP proxy is %s! \r\n", MaskProxyPassword(proxy.serverText).c_str()));
        Say("\r\nFound: HTTP Proxy configuration is invalid.\r\n");
        return Next::End;
      case PROXY_VALID:
        break;
    }
    Say(FormatText(enabledText, ""));
    Say(FormatText("HTTP proxy is %s! \r\n", MaskProxyPassword(proxy.serverText).c_str()));
    Say(FormatText("HTTP Proxy configuration is %s : %d\r\n", proxy.proxyHost.c_str(),
                   static_cast<int>(proxy.proxyPort)));
    return ThroughProxy(proxy);
  }

  Next ThroughProxy(const ProxySettings& proxy) {
    Say("\r\nProbing host through proxy... ");
    // The connection takes the low 16 bits of the configured port.
    const auto port = static_cast<uint16_t>(proxy.proxyPort);
    if (e_.ProbeHttpGet(proxy.proxyHost.c_str(), port, kPath, target_, httpResult_) == 0) {
      proxyMode_ = true;
      proxyHost_ = proxy.proxyHost;
      proxyPort_ = port;
      return Next::Go;
    }
    if (HttpStatusIs200(httpResult_)) {
      Say("passed. \r\n");
      Say(
          FormatText("\r\nFound: The website http://%s is responding through proxy.\r\n\r\nThe "
                     "Web application may have experienced some difficulties temporarily.\r\n"
                     "Please try to click the refresh button.\r\nContact the web site admin if "
                     "the problem persists",
                     target_));
    } else {
      Say("failed.\r\n");
      Say(
          FormatText("Found: The website http://%s is not responding correctly through "
                     "proxy.\r\n\r\nThe proxy or the web application may have experienced some "
                     "difficulties.\r\nContact the proxy or web site admin if the problem "
                     "persists",
                     target_));
    }
    return Next::End;
  }

  Next DnsConfigured() {
    Say("\r\nProbing DNS Configuration... ");
    if (e_.CheckDnsConfigured() == 0) {
      Say("failed. \r\n");
      Say("\r\nFound: DNS Servers are not configured.  \r\n\r\nPlease check out network device "
          "configuration in the Control Panel.");
      return Next::End;
    }
    Say("passed.\r\nDNS server is configured.\r\n");
    return Next::Go;
  }

  Next NameResolution() {
    Say("\r\nProbing domain name server... ");
    Ipv4Address first{};
    switch (Resolve(reference_ + ".", &first)) {
      case Lookup::NoUsableAddress:
        Say("\r\nFound: SocketException caught in DNS query!");
        return Next::End;
      case Lookup::Resolved:
        Say("passed.\r\nIP address of " + reference_ +
            Octets(" is found: %d.%d.%d.%d.\r\n", first));
        return Next::Go;
      case Lookup::Unresolved:
        break;
    }
    Say("failed.\r\n");
    return PathProbes();
  }

  Next PathProbes() {
    Say("\r\nProbing default gateway... ");
    if (e_.PingDefaultGateway() == 0) {
      Say("failed.\r\n");
      Say("\r\nFound: Default gateway is not responding.  \r\n\r\nYour local gateway (DSL/Cable "
          "router) is not responding. \r\nReboot it, wait a few minutes and try again. \r\nIf "
          "you still experience the problem, call your local IT support.");
      return Next::End;
    }
    Say("passed.\r\n Default gateway is up and running.\r\n");
    Say("\r\nProbing the second hop gateway... ");
    if (e_.ProbeSecondHop() == 0) {
      Say("failed.\r\n");
      Say("\r\nFound: Your local connection to the Internet is not working. \r\n\r\nReboot your "
          "DSL/cable modem, wait a few minutes and try again. \r\nIf you still experience the "
          "problem, call your Internet Service Provider for support.");
      return Next::End;
    }
    Say("passed.\r\n  Second hop is up and running.\r\n");
    return Next::Go;
  }

  Next TargetName() {
    Say(FormatText("\r\nProbing DNS server for host name %s... ", target_));
    // In proxy mode the name that matters is the proxy's, though the target is announced.
    const char* prefix = proxyMode_ ? "proxy " : "";
    const std::string name = proxyMode_ ? proxyHost_ : std::string(target_);
    Ipv4Address first{};
    switch (Resolve(name, &first)) {
      case Lookup::Unresolved:
        Say("failed.\r\n");
        Say(FormatText("\r\nFound: DNS name of %s%s does not exist!\r\n", prefix, name.c_str()));
        return Next::End;
      case Lookup::NoUsableAddress:
        Say("\r\nFound: SocketException caught in DNS query!");
        return Next::End;
      case Lookup::Resolved:
        break;
    }
    Say("successful. \r\n");
    Say(FormatText("IP address of %s%s is ", prefix, name.c_str()) +
        Octets("%d.%d.%d.%d.\r\n", first));
    return Next::Go;
  }

  Next ControlRequest() {
    Say("\r\nProbing the web server on destination host... ");
    // The reference site, not the target: does the connection (or the proxy) work at all?
    int32_t answered = proxyMode_
                           ? e_.ProbeHttpGet(proxyHost_.c_str(), proxyPort_, kPath,
                                             reference_.c_str(), httpResult_)
                           : e_.ProbeHttpGet(reference_.c_str(), 80, kPath, nullptr, httpResult_);
    if (answered == 0) {
      Say("failed. \r\n");
      if (proxyMode_) {
        Say("\r\nFound: The  proxy is not working correctly. \r\n\r\nPlease check the proxy "
            "configuration and \r\ncontact the web site admin or try at a later time.");
      } else {
        Say(
            FormatText("\r\nFound: The website %s is not responding. \r\n\r\nThe network may be "
                       "experience problems.",
                       target_));
      }
      return Next::Mail;
    }
    Say("successful.\r\n");
    if (proxyMode_ && HttpStatusIs200(httpResult_)) {
      Say(
          FormatText("\r\nFound: The website %s is responding. \r\n\r\nIf you experience "
                     "application problems on this web site,\r\nplease contact the web site or "
                     "try at a later time.\r\n",
                     target_));
    } else if (proxyMode_) {
      Say(
          FormatText("\r\nFound: The website %s is not responding. \r\n\r\nThe proxy or the web "
                     "server may be down.  \r\nPlease contact the proxy admin or try at a later "
                     "time.\r\n",
                     target_));
    } else {
      Say(
          FormatText("\r\nFound: The website http://%s is not responding.  \r\n\r\nThe Web "
                     "application may have experienced some difficulties \r\nif you see "
                     "connection problems to the web site. \r\nPlease try to click the refresh "
                     "button. \r\nContact the web site admin if the problem persists\r\n",
                     target_));
    }
    return Next::Mail;
  }

  // Always on the target, never on the proxy host.
  void MailServices() {
    Say("\r\nProbing SMTP Server... ");
    Say(e_.ProbeTcpService(target_, 25) != 0
            ? "passed.\r\nFound: SMTP server is up and running.\r\n"
            : "failed.\r\nFound: SMTP server is down.\r\n");
    Say("\r\nProbing POP Server... ");
    Say(e_.ProbeTcpService(target_, 110) != 0
            ? "passed.\r\nFound: POP server is up and running.\r\n"
            : "failed.\r\nFound: POP server is down.\r\n");
    Say("\r\nProbing Telnet Server... ");
    Say(e_.ProbeTcpService(target_, 23) != 0
            ? "passed.\r\nFound: Telnet server is up and running.\r\n"
            : "failed.\r\nFound: Telnet server is down.\r\n");
  }

  ProbeEngine& e_;
  const char* target_;           // the host text as typed, never changed
  const std::string reference_;  // REFERENCE_HOST without its dot
  char httpResult_[HTTP_RESULT_SIZE] = {};
  bool proxyMode_ = false;  // set only when the request through the proxy got no answer
  std::string proxyHost_;
  uint16_t proxyPort_ = 0;
};

}  // namespace

void ProbeEngine::RunTroubleshoot(WorkerCommand, const std::string& host, MessageTarget* window) {
  targetWindow = window;
  std::memset(textBuffer, 0, sizeof textBuffer);
  const char* target = host.c_str();

  if (std::strcmp(target, kVerboseOn) == 0) {
    g_verbose = 1;
    Report("Debug enabled.");
    PostDone(window, 0);
    return;
  }
  if (std::strcmp(target, kVerboseOff) == 0) {
    g_verbose = 0;
    Report("Debug disabled.");
    PostDone(window, 0);
    return;
  }

  TroubleshootRun(*this, target).Run();
  // A host the user really diagnosed: the window adds it to its history.
  PostDone(window, target[0] != '\0' ? 1 : 0);
}

}  // namespace pelliton
