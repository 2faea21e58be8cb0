// Every verdict a troubleshooting run can come to, one row each: its id (the expert page's
// anchor), the step it ends, its headline and advice, and what it means for the run. The texts
// live here and nowhere else; a check ends through VerdictReport (diagnose/verdict_report.h),
// which posts them. The table is data alone, so the service's tests and the CLI read it without
// the engine.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/step_ids.h"
#include "protocol/verdict_ids.h"

namespace pelliton {

// The report's piece for a verdict is lead + headline, then "\r\n\r\n" + advice when there is
// advice, then tail. Headline and advice are printf-like: each %s or %d takes the next of the
// texts the check passes.
struct VerdictRow {
  const char* id = nullptr;        // a verdict_id::
  const char* step = nullptr;      // the step it ends; null: several can, the check names its own
  const char* lead = "\r\n";       // before the headline: mostly a blank line
  const char* headline = nullptr;  // the whole "Found:" line, trailing blanks and all
  const char* advice = "";
  const char* tail = "";
  // The first deciding verdict of a run settles it; the mail and Telnet findings never do.
  bool decides = true;
  // Among the verdicts that can decide where the target answered, the lower decides first; 0
  // for the others.
  int rank = 0;
  // The run reached the site (the JSON's target_answers); a verdict that can come either way
  // says which in its event's target-answered finding.
  bool targetAnswers = false;
  // The CLI's status when this verdict decides: 0 only for a verdict that says the target
  // answers and names no fault, 1 for every verdict that names one.
  int exitStatus = 1;
  // The step's result word opens the verdict's piece, and the step's outcome follows it (the
  // mail findings: "passed.\r\nFound: ...").
  bool inResultPiece = false;
  const char* state = nullptr;  // which of a finding's two rows: "up" or "down"
};

// Ranks where the target answered: the network's own page and the proxy's demand for
// credentials come first; then the faults found beside the answer, a cause before what it can
// cause (loss makes lookups and pages fail; a slow line is the mildest finding); what the
// site's answer says comes last.
inline constexpr int kRankSignIn = 1;
inline constexpr int kRankProxyAuth = 2;
inline constexpr int kRankGatewayLoss = 3;
inline constexpr int kRankLineLoss = 4;
inline constexpr int kRankDnsServer = 5;  // a server that gives no answer or rewrites missing names
inline constexpr int kRankBrokenProxy = 6;
inline constexpr int kRankTlsFault = 7;
inline constexpr int kRankPathMtu = 8;
inline constexpr int kRankServerError = 9;
inline constexpr int kRankSlowLine = 10;
inline constexpr int kRankSiteAnswer = 11;

// clang-format off
inline constexpr VerdictRow kVerdictCatalogue[] = {
    // Found in what was typed, before any probe.
    {.id = verdict_id::NOT_A_HOST_NAME, .step = step_id::HOST_TEXT,
     .headline = "Found: \"%s\" is not a host name.",
     .advice = "It holds a line break, a tab or another control character (shown here as \\xNN). \r\nType just the web site's name, for example www.example.com, and try again."},
    // On this computer.
    {.id = verdict_id::ADAPTERS_INFO, .step = step_id::ADAPTERS,
     .headline = "Found: Error in getting adapters info"},
    {.id = verdict_id::NO_DEVICES, .step = step_id::ADAPTERS,
     .headline = "Found: It appears no Network Devices are present or enabled. Please enabled the device in the Control Panel->Network Connections."},
    {.id = verdict_id::NOT_CONNECTED, .step = step_id::CONNECTED_ADAPTER,
     .headline = "Found: None of the network interfaces are connected."},
    // A ping that could not run: the network was not probed, so it must not be blamed.
    {.id = verdict_id::TOOL_MISSING,
     .headline = "Found: the console tool %s was not found in %s.",
     .advice = "The network was not tested: Pelliton needs this tool to probe it. \r\nReinstall Pelliton, or set ToolDir (PELLITON_TOOL_DIR) to the folder that holds its console tools."},
    {.id = verdict_id::STACK, .step = step_id::LOCAL_STACK,
     .headline = "Found: PC networking stack is not responding.",
     .advice = "Reboot your PC and try again. \r\nIf you still experience the problem, call your local IT support."},
    {.id = verdict_id::NO_GATEWAY, .step = step_id::GATEWAY_CONFIG,
     .headline = "Found: Default Gateway is not configured.  ",
     .advice = "If static IP is configured, please configure default gateway.  \r\nIf Dynamic IP is configured, restart the device.  \r\nOtherwise restart the local router/DSL/Cable modem."},
    // The target answered directly.
    {.id = verdict_id::SITE_RESPONDING, .step = step_id::DIRECT_REQUEST, .lead = "",
     .headline = "Found: The website http://%s is responding.  ",
     .advice = "The Web application may have experienced some difficulties. \r\nPlease try to click the refresh button. \r\nContact the web site admin if the problem persists",
     .rank = kRankSiteAnswer, .targetAnswers = true, .exitStatus = 0},
    // The proxy setting, and the target through the proxy.
    {.id = verdict_id::PROXY_UNREADABLE, .step = step_id::PROXY_CONFIG,
     .headline = "Found: Error retrieving the proxy info! ",
     .tail = "\r\n"},
    {.id = verdict_id::PROXY_INVALID, .step = step_id::PROXY_CONFIG,
     .headline = "Found: HTTP Proxy configuration is invalid.",
     .tail = "\r\n"},
    {.id = verdict_id::VIA_PROXY_OK, .step = step_id::THROUGH_PROXY,
     .headline = "Found: The website http://%s is responding through proxy.",
     .advice = "The Web application may have experienced some difficulties temporarily.\r\nPlease try to click the refresh button.\r\nContact the web site admin if the problem persists",
     .rank = kRankSiteAnswer, .targetAnswers = true, .exitStatus = 0},
    {.id = verdict_id::VIA_PROXY_BAD, .step = step_id::THROUGH_PROXY, .lead = "",
     .headline = "Found: The website http://%s is not responding correctly through proxy.",
     .advice = "The proxy or the web application may have experienced some difficulties.\r\nContact the proxy or web site admin if the problem persists",
     .rank = kRankSiteAnswer},
    // Where the target answered, before what its answer says.
    {.id = verdict_id::SIGN_IN_REQUIRED, .step = step_id::CAPTIVE_PORTAL,
     .headline = "Found: This network requires you to sign in before it lets you reach the Internet.",
     .advice = "Its sign-in page is %s \r\nOpen that page in your web browser, sign in or accept the network's terms, and try again.",
     .rank = kRankSignIn},
    {.id = verdict_id::PROXY_AUTH_REQUIRED,
     .headline = "Found: The proxy at %s:%d requires authentication.",
     .advice = "No user name and password are configured for it. \r\nEnter the ones your proxy admin gave you in the proxy settings \r\n(or as http://user:password@host:port/ in http_proxy) and try again.",
     .rank = kRankProxyAuth},
    {.id = verdict_id::PROXY_AUTH_REFUSED,
     .headline = "Found: The proxy at %s:%d refused the user name and password configured.",
     .advice = "Check the user name and password in the proxy settings and try again. \r\nIf they are right, ask your proxy admin whether your account may use the proxy.",
     .rank = kRankProxyAuth},
    // Beside a direct answer: the site's server fails, or the proxy set beside it does (its
    // server text shown masked, where the setting was read, and the site).
    {.id = verdict_id::SERVER_ERROR, .step = step_id::DIRECT_REQUEST, .lead = "",
     .headline = "Found: The web server of http://%s has a problem: it answered %s.",
     .advice = "This computer and the network work: the site's own server answered with an error, to the page asked for and to its home page. \r\nTry again later; if the problem persists, tell the web site's admin.",
     .rank = kRankServerError, .targetAnswers = true},
    {.id = verdict_id::PROXY_NOT_ANSWERING, .step = step_id::PROXY_BESIDE, .lead = "",
     .headline = "Found: The proxy %s set in %s does not answer.",
     .advice = "The website http://%s answers directly, but browsers and programs that use this proxy setting fail to reach it. \r\nIf this network needs no proxy, remove the setting; otherwise ask your proxy admin to fix the proxy.",
     .rank = kRankBrokenProxy, .targetAnswers = true},
    {.id = verdict_id::PROXY_NOT_FORWARDING, .step = step_id::PROXY_BESIDE, .lead = "",
     .headline = "Found: The proxy %s set in %s does not pass requests on: it answered %s.",
     .advice = "The website http://%s answers directly, but browsers and programs that use this proxy setting fail to reach it. \r\nIf this network needs no proxy, remove the setting; otherwise ask your proxy admin to fix the proxy.",
     .rank = kRankBrokenProxy, .targetAnswers = true},
    // Each DNS server on its own, where the target answered: the server list (one text, "DNS
    // server A" or "DNS servers A and B") and the seconds a lookup waits; the server, the
    // missing name and the address it gave; the target, the server and the target's address.
    {.id = verdict_id::DNS_SERVER_SILENT, .step = step_id::DNS_SERVERS,
     .headline = "Found: No answer from the %s, though another DNS server answers.",
     .advice = "Each lookup that asks it first waits %s before it asks the next DNS server, so web sites open slowly and some programs give up. \r\nRemove it from the network settings (or from the router's DHCP settings), or restart the device it belongs to. \r\nIf the network hands it out and you cannot change that, call your Internet Service Provider or IT support.",
     .rank = kRankDnsServer, .targetAnswers = true},
    {.id = verdict_id::DNS_REWRITES_MISSING, .step = step_id::DNS_SERVERS,
     .headline = "Found: The DNS server %s answers for names that do not exist.",
     .advice = "Asked for %s, a name that cannot exist, it gave the address %s instead of saying that there is no such name. \r\nA mistyped address then opens a page of its own (often advertising) instead of an error, and programs that look for missing names are misled. \r\nSwitch this off in your provider's account settings if it offers that (DNS error redirection, search assistance), or set another DNS server in the network settings.",
     .rank = kRankDnsServer, .targetAnswers = true},
    {.id = verdict_id::DNS_NAME_REWRITTEN, .step = step_id::DNS_SERVERS,
     .headline = "Found: DNS name of %s does not exist; the DNS server %s answers for missing names.",
     .advice = "The page that answered at %s is the DNS server's own address for names that do not exist, not the web site. \r\nCheck the name for a typing error and try again. \r\nTo see missing names as errors, switch this off in your provider's account settings or set another DNS server in the network settings.",
     .rank = kRankDnsServer},
    // Between this computer and the Internet.
    {.id = verdict_id::NO_DNS, .step = step_id::DNS_CONFIG,
     .headline = "Found: DNS Servers are not configured.  ",
     .advice = "Please check out network device configuration in the Control Panel."},
    {.id = verdict_id::DNS_EXCEPTION,
     .headline = "Found: SocketException caught in DNS query!"},
    {.id = verdict_id::GATEWAY_DOWN, .step = step_id::GATEWAY_PING,
     .headline = "Found: Default gateway is not responding.  ",
     .advice = "Your local gateway (DSL/Cable router) is not responding. \r\nReboot it, wait a few minutes and try again. \r\nIf you still experience the problem, call your local IT support."},
    {.id = verdict_id::SECOND_HOP, .step = step_id::SECOND_HOP,
     .headline = "Found: Your local connection to the Internet is not working. ",
     .advice = "Reboot your DSL/cable modem, wait a few minutes and try again. \r\nIf you still experience the problem, call your Internet Service Provider for support."},
    // The server (with its blank when named), "the proxy's name " or nothing, the name.
    {.id = verdict_id::DNS_NOT_ANSWERING, .step = step_id::TARGET_NAME,
     .headline = "Found: The DNS server %sis not answering.",
     .advice = "The connection to the Internet works, but the DNS server gave no answer for %s%s: it did not answer in time, refused the question or failed. \r\nRestart your DSL/cable router, or set another DNS server in the network settings. \r\nIf you still experience the problem, call your Internet Service Provider for support.",
     .tail = "\r\n"},
    {.id = verdict_id::NO_NAME, .step = step_id::TARGET_NAME,
     .headline = "Found: DNS name of %s%s does not exist!",
     .tail = "\r\n"},
    // The reference site, when the target did not answer.
    {.id = verdict_id::PROXY_BROKEN, .step = step_id::CONTROL_REQUEST,
     .headline = "Found: The  proxy is not working correctly. ",
     .advice = "Please check the proxy configuration and \r\ncontact the web site admin or try at a later time."},
    {.id = verdict_id::NETWORK_PROBLEMS, .step = step_id::CONTROL_REQUEST,
     .headline = "Found: The website %s is not responding. ",
     .advice = "The network may be experience problems."},
    {.id = verdict_id::VIA_PROXY_CONTROL_OK, .step = step_id::CONTROL_REQUEST,
     .headline = "Found: The website %s is responding. ",
     .advice = "If you experience application problems on this web site,\r\nplease contact the web site or try at a later time.",
     .tail = "\r\n", .targetAnswers = true, .exitStatus = 0},
    {.id = verdict_id::VIA_PROXY_CONTROL_BAD, .step = step_id::CONTROL_REQUEST,
     .headline = "Found: The website %s is not responding. ",
     .advice = "The proxy or the web server may be down.  \r\nPlease contact the proxy admin or try at a later time.",
     .tail = "\r\n"},
    {.id = verdict_id::SITE_CONTROL_OK, .step = step_id::CONTROL_REQUEST,
     .headline = "Found: The website http://%s is not responding.  ",
     .advice = "The Web application may have experienced some difficulties \r\nif you see connection problems to the web site. \r\nPlease try to click the refresh button. \r\nContact the web site admin if the problem persists",
     .tail = "\r\n"},
    // The line's loss and delay: where the target answered, by rank; where it did not, the
    // loss beyond the router alone, before the lookup and web verdicts that loss can cause
    // (its event's target-answered finding then says no).
    {.id = verdict_id::GATEWAY_LOSS, .step = step_id::LINE_QUALITY,
     .headline = "Found: The link between this computer and your router loses %s of its packets.",
     .advice = "%s of %s echo requests to your router %s got no answer, and as many or more to the Internet beyond it. \r\nOn Wi-Fi, move closer to the router or away from what disturbs its signal; on a cable, plug it in firmly or try another cable or port. \r\nIf you still experience the problem, restart the router.",
     .rank = kRankGatewayLoss, .targetAnswers = true},
    {.id = verdict_id::LINE_LOSS, .step = step_id::LINE_QUALITY,
     .headline = "Found: The line beyond your router loses %s of its packets.",
     .advice = "%s of %s echo requests to %s, beyond your router, got no answer. \r\nWeb pages load slowly or fail, and name lookups time out. \r\nRestart your DSL/cable modem; if you still experience the problem, call your Internet Service Provider: the fault is on their line.",
     .rank = kRankLineLoss, .targetAnswers = true},
    {.id = verdict_id::SLOW_LINE, .step = step_id::LINE_QUALITY,
     .headline = "Found: The line is slow: a round trip to %s takes %s ms.",
     .advice = "An idle line answers in well under 300 ms; every web page waits that long for each of its exchanges. \r\nOn a satellite or mobile link this may be how it is; otherwise restart your DSL/cable modem, and if it stays so, call your Internet Service Provider.",
     .rank = kRankSlowLine, .targetAnswers = true},
    // The target over HTTPS: its answer, or what failed in its secure connection.
    {.id = verdict_id::SITE_RESPONDING_HTTPS, .step = step_id::SECURE_REQUEST, .lead = "",
     .headline = "Found: The website https://%s is responding.  ",
     .advice = "The Web application may have experienced some difficulties. \r\nPlease try to click the refresh button. \r\nContact the web site admin if the problem persists",
     .rank = kRankSiteAnswer, .targetAnswers = true, .exitStatus = 0},
    {.id = verdict_id::TLS_HANDSHAKE_FAILED, .step = step_id::SECURE_REQUEST,
     .headline = "Found: The secure connection (HTTPS) to %s could not be set up.",
     .advice = "The web server took the connection on port %d, but the TLS handshake with it failed: it may not speak HTTPS there, or it offers only protocol versions or ciphers that this computer refuses. \r\nTry the address with http:// instead. \r\nContact the web site admin if the problem persists.",
     .rank = kRankTlsFault},
    {.id = verdict_id::TLS_NAME_MISMATCH, .step = step_id::SECURE_REQUEST,
     .headline = "Found: The certificate of %s is made out to another name.",
     .advice = "The server answered with a certificate that does not name %s, so browsers warn before they show the page. \r\nCheck the address you typed (with and without \"www.\"). \r\nIf it is right, the web site admin must install the site's own certificate.",
     .rank = kRankTlsFault},
    {.id = verdict_id::TLS_UNKNOWN_ISSUER, .step = step_id::SECURE_REQUEST,
     .headline = "Found: The certificate of %s comes from an issuer this computer does not trust.",
     .advice = "Either the site uses a certificate of its own making, or something between this computer and the site answers in its place with its own certificate: a company proxy that inspects traffic, security software, or a network that wants you to sign in first. \r\nOn a hotel's or a cafe's network, open any http:// web site in your browser to reach its sign-in page. \r\nAt work, ask your IT support whether HTTPS traffic is inspected; otherwise contact the web site admin.",
     .rank = kRankTlsFault},
    {.id = verdict_id::TLS_EXPIRED, .step = step_id::SECURE_REQUEST,
     .headline = "Found: The certificate of %s has expired.",
     .advice = "Browsers warn before they show the page until the web site admin renews the certificate. \r\nIf the date and time of this computer are wrong, set them right and try again; otherwise contact the web site admin.",
     .rank = kRankTlsFault},
    {.id = verdict_id::TLS_NOT_YET_VALID, .step = step_id::SECURE_REQUEST,
     .headline = "Found: The certificate of %s is not valid yet.",
     .advice = "Its start date is still to come by this computer's clock, so browsers warn before they show the page. \r\nIf the date and time of this computer are wrong, set them right and try again; otherwise contact the web site admin.",
     .rank = kRankTlsFault},
    // How far off, the certificate's name, "expired" or "not valid yet", the reference site,
    // its time and this computer's.
    {.id = verdict_id::CLOCK_OFF, .step = step_id::SECURE_REQUEST,
     .headline = "Found: This computer's clock is off by about %s.",
     .advice = "The certificate of %s looks %s only because of it: %s says it is %s, while this computer's clock says %s. \r\nSet the date and time (or let the computer set them itself) and try again.",
     .rank = kRankTlsFault},
    // The target as shown, the largest packet that passes, that size again.
    {.id = verdict_id::LARGE_PACKETS_VANISH, .step = step_id::PATH_MTU,
     .headline = "Found: On the way to %s, packets larger than about %d bytes vanish.",
     .advice = "Small pages load and large ones stall: the path drops packets above that size without sending back the notice that would make the server send smaller ones. \r\nSet the MTU of your router's Internet connection (or of this computer's network connection) to %d or lower, or check the VPN or tunnel in use. \r\nIf that does not help, ask your Internet Service Provider to fix the path's MTU or to clamp the TCP segment size (MSS) on your line.",
     .rank = kRankPathMtu},
    // The local link, in place of the gateway verdict it explains (these decide only in runs
    // whose gateway check failed, so never where the target answered: no rank). DHCP can end
    // the gateway's configuration or its ping; the check names its step.
    {.id = verdict_id::DHCP_NO_ANSWER,
     .headline = "Found: No DHCP server answered on %s, so this computer uses an address it gave itself (%s).",
     .advice = "An address the computer gives itself reaches nothing beyond this link. \r\nCheck that the router is on and its DHCP server is enabled, and check the cable or the Wi-Fi connection. \r\nThen renew the lease (disconnect and connect again, or restart the computer) and try again."},
    // The address, its mask, the gateway, and why they do not fit.
    {.id = verdict_id::SETTINGS_MISFIT, .step = step_id::GATEWAY_PING,
     .headline = "Found: The address settings of %s do not fit the network it is connected to.",
     .advice = "This computer has the address %s (mask %s) and the gateway %s, %s. \r\nIf the settings were typed in by hand, enter the address, mask and gateway this network uses (ask its admin), \r\nor set the adapter to get them automatically (DHCP), and try again."},
    {.id = verdict_id::GATEWAY_ABSENT, .step = step_id::GATEWAY_PING,
     .headline = "Found: No device answers at the gateway's address %s on this link.",
     .advice = "This computer asked for %s on %s and nothing answered: no device on this link holds that address. \r\nCheck the cable or the Wi-Fi network this computer is connected to, and check that the router is on. \r\nIf the gateway was typed in by hand, check it against the router's address."},
    {.id = verdict_id::ADDRESS_CONFLICT, .step = step_id::GATEWAY_PING,
     .headline = "Found: Another device on this network uses the address %s of this computer.",
     .advice = "The device with the hardware address %s answered for %s, so what the router sends to this computer may go to it instead. \r\nGive one of the two devices another address, or set both to get their addresses automatically (DHCP), \r\nthen connect again and try again."},
    // The target's services after the web checks.
    {.id = verdict_id::SMTP, .step = step_id::SMTP, .lead = "",
     .headline = "Found: SMTP server is up and running.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "up"},
    {.id = verdict_id::SMTP, .step = step_id::SMTP, .lead = "",
     .headline = "Found: SMTP server is down.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "down"},
    {.id = verdict_id::POP, .step = step_id::POP, .lead = "",
     .headline = "Found: POP server is up and running.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "up"},
    {.id = verdict_id::POP, .step = step_id::POP, .lead = "",
     .headline = "Found: POP server is down.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "down"},
    {.id = verdict_id::TELNET, .step = step_id::TELNET, .lead = "",
     .headline = "Found: Telnet server is up and running.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "up"},
    {.id = verdict_id::TELNET, .step = step_id::TELNET, .lead = "",
     .headline = "Found: Telnet server is down.",
     .tail = "\r\n", .decides = false, .inResultPiece = true, .state = "down"},
};
// clang-format on

// The row of a verdict (of its "up" or "down" row for a finding that has two), looked up while
// compiling: an id without a row does not build.
consteval const VerdictRow& CatalogueRow(std::string_view id, std::string_view state = {}) {
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (id == row.id && state == (row.state != nullptr ? row.state : "")) return row;
  }
  throw "no such verdict in the catalogue";
}

// The first row of an id that came from a result event; null when the catalogue has none.
constexpr const VerdictRow* FindVerdict(std::string_view id) {
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (id == row.id) return &row;
  }
  return nullptr;
}

// The conversions (%s, %d) of one of a row's texts: how many texts the check passes for it.
constexpr size_t ConversionCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) ++count;
  }
  return count;
}

}  // namespace pelliton
