#include "diagnose/captive_portal.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/run_context.h"
#include "diagnose/host_text.h"
#include "diagnose/probe_connection.h"
#include "netinfo/network_info.h"
#include "platform/connector.h"
#include "platform/name_resolver.h"
#include "platform/settings.h"
#include "platform/socket_address.h"

namespace pelliton {

namespace {

// The most of a reply read: a head and a small JSON document, many times over.
constexpr size_t kReplyCap = 16 * 1024;
// A sign-in address longer than this is cut where it is shown.
constexpr size_t kShownAddressMax = 300;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Text from the lease, a setting or a reply that goes into a request line.
bool FitsInARequest(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

// At most kShownAddressMax bytes, never ending inside a UTF-8 character.
std::string Cut(const std::string& text) {
  if (text.size() <= kShownAddressMax) return text;
  size_t end = kShownAddressMax;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
    --end;
  }
  return text.substr(0, end) + "...";
}

// "scheme:" at the start, as RFC 3986 writes it: the address is absolute.
bool HasScheme(const std::string& address) {
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  return std::all_of(address.begin(), address.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Where to sign in, as the verdict names it: a web page (http:// or https://), cut to its
// length; any other address (javascript:, file:, data:) is nothing to send a user to, and the
// host that answered is named instead.
std::string SignInPage(const std::string& address, const std::string& answeredBy) {
  const std::string scheme = Lower(address.substr(0, 8));
  if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) return answeredBy;
  return Cut(address);
}

// The address a Location names: absolute as given, a path against the address asked.
std::string Resolved(const std::string& location, const std::string& askedAuthority) {
  if (HasScheme(location)) return location;
  if (location.rfind("//", 0) == 0) return "http:" + location;
  return "http://" + askedAuthority + (location.rfind('/', 0) == 0 ? "" : "/") + location;
}

std::string AnsweredBy(const IpAddress& address) {
  const std::string text = FormatIpAddress(address);
  return "http://" + (address.family == IpAddress::Family::Ipv6 ? "[" + text + "]" : text) + "/";
}

bool IsLoopback(const IpAddress& a) {
  if (a.family == IpAddress::Family::Ipv4) return a.octets[0] == 127;
  static const std::array<uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
  return a.octets == kV6Loopback;
}

bool NamesThisMachine(const std::string& host) {
  const std::string name = Lower(host);
  return name == "localhost" ||
         (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
}

// The first address of host: itself when it is one, else its first IPv4 address.
bool AddressOf(RunContext& context, const std::string& host, IpAddress* address) {
  if (ParseIpAddress(host, address)) return true;
  std::vector<Ipv4Address> found;
  int error = 0;
  if (!context.platform().resolver.ResolveIpv4(host, &found, &error) || found.empty() ||
      found.front()[0] == 0) {
    return false;
  }
  *address = IpAddress::V4(found.front());
  return true;
}

// One GET and its reply, read until the peer closes, the cap, the head's end (headOnly) or
// the body's announced length, within the probes' limits. False when no reply came.
bool QuietGet(RunContext& context, const IpAddress& to, uint16_t port, const std::string& request,
              bool headOnly, std::string* reply) {
  const Settings& settings = context.platform().settings;
  ConnectOptions options = ProbeConnectOptions(settings);
  options.readCap = kReplyCap;
  int error = 0;
  std::unique_ptr<Connection> connection =
      context.platform().connector.Open(to.family, options, &error);
  if (connection == nullptr || connection->Connect(SocketAddress{to, port}) != 0) return false;
  if (!connection->Send(request.data(), request.size(), settings.receiveTimeoutMs).ok) return false;
  reply->clear();
  char buffer[4096];
  for (;;) {
    const ReceiveResult received =
        connection->Receive(buffer, sizeof buffer, settings.receiveTimeoutMs);
    if (received.status != ReceiveStatus::Data) break;
    reply->append(buffer, received.bytes);
    const ReplyHead head = ParseReplyHead(*reply);
    if (head.bodyStart == 0) continue;
    if (headOnly) break;
    if (head.hasContentLength && reply->size() - head.bodyStart >= head.contentLength) break;
  }
  return !reply->empty();
}

std::string Request(const HttpAddress& address, bool absolute, const std::string& accept,
                    const std::string& proxyAuthorization) {
  const std::string authority = address.Authority();
  std::string request = "GET " + (absolute ? "http://" + authority : "") + address.path +
                        " HTTP/1.0\r\nHost: " + authority + "\r\nAccept: " + accept +
                        "\r\nConnection: close\r\n";
  if (!proxyAuthorization.empty()) request += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
  return request + "\r\n";
}

// The lease's captive-portal API, asked directly: it lives on the network itself.
PortalFinding AskApi(RunContext& context, const std::string& uri) {
  HttpAddress api;
  IpAddress to;
  if (!ParseHttpAddress(uri, &api) || !AddressOf(context, api.host, &to)) return {};
  std::string reply;
  if (!QuietGet(context, to, api.port, Request(api, false, "application/captive+json", ""), false,
                &reply)) {
    return {};
  }
  const ReplyHead head = ParseReplyHead(reply);
  if (head.bodyStart == 0) return {};
  return JudgeApiAnswer(head, reply.substr(head.bodyStart), api.Authority());
}

}  // namespace

std::string HttpAddress::Authority() const {
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 80) text += ":" + std::to_string(port);
  return text;
}

bool ParseHttpAddress(const std::string& text, HttpAddress* address) {
  constexpr char kScheme[] = "http://";
  if (Lower(text.substr(0, sizeof kScheme - 1)) != kScheme || !FitsInARequest(text)) return false;
  const size_t start = sizeof kScheme - 1;
  const size_t end = text.find_first_of("/?#", start);
  const std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
  if (authority.find('@') != std::string::npos) return false;
  const HostTarget target = ParseHostText(authority);
  if (target.host.empty() || target.host.find_first_of("[]") != std::string::npos ||
      (target.host.find(':') != std::string::npos && !target.literal)) {
    return false;
  }
  address->host = target.host;
  address->port = target.webPort;
  std::string path = end == std::string::npos ? "/" : text.substr(end);
  path = path.substr(0, path.find('#'));
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  address->path = path;
  return true;
}

ReplyHead ParseReplyHead(const std::string& reply) {
  ReplyHead head;
  size_t lineEnd = reply.find('\n');
  const std::string statusLine = reply.substr(0, lineEnd);
  if (statusLine.size() >= 12 && statusLine.compare(0, 5, "HTTP/") == 0) {
    const size_t blank = statusLine.find(' ');
    if (blank != std::string::npos && blank + 4 <= statusLine.size() &&
        std::all_of(statusLine.begin() + blank + 1, statusLine.begin() + blank + 4,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      head.status = std::stoi(statusLine.substr(blank + 1, 3));
    }
  }
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 1;
    lineEnd = reply.find('\n', start);
    if (lineEnd == std::string::npos) break;
    std::string line = reply.substr(start, lineEnd - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      head.bodyStart = lineEnd + 1;
      break;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    if (name == "location") head.location = value;
    if (name == "server") head.server = value;
    if (name == "content-length" && !value.empty() && value.size() <= 9 &&
        std::all_of(value.begin(), value.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      head.hasContentLength = true;
      head.contentLength = std::stoul(value);
    }
  }
  return head;
}

PortalFinding JudgeKnownAnswer(const ReplyHead& head, const std::string& answeredBy,
                               const std::string& askedAuthority) {
  PortalFinding finding;
  finding.how = "known-answer";
  if (head.status == 204) {
    finding.sign = PortalSign::NoPortal;
  } else if (head.status == 200 || head.status == 511) {
    finding.sign = PortalSign::Portal;
    finding.portal = answeredBy;
  } else if (IsRedirect(head.status)) {
    finding.sign = PortalSign::Portal;
    finding.portal = head.location.empty()
                         ? answeredBy
                         : SignInPage(Resolved(head.location, askedAuthority), answeredBy);
  }
  return finding;
}

PortalFinding JudgeTargetAnswer(const ReplyHead& head, const std::string& targetHost,
                                const std::string& answeredBy) {
  PortalFinding finding;
  finding.how = "target-answer";
  if (head.status == 511) {
    finding.sign = PortalSign::Portal;
    finding.portal = answeredBy;
  } else if (IsRedirect(head.status) && !head.location.empty()) {
    // A site that sends its visitors elsewhere on itself (another path, https) is no portal.
    HttpAddress to;
    std::string location = head.location;
    const size_t scheme = location.find("://");
    if (scheme == std::string::npos) return finding;
    location = "http" + location.substr(scheme);
    if (ParseHttpAddress(location, &to) && Lower(to.host) != Lower(targetHost)) {
      finding.sign = PortalSign::Portal;
      finding.portal = SignInPage(head.location, answeredBy);
    }
  }
  return finding;
}

PortalFinding JudgeApiAnswer(const ReplyHead& head, const std::string& body,
                             const std::string& apiHost) {
  PortalFinding finding;
  finding.how = "api";
  if (head.status != 200) return finding;
  const nlohmann::json state = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object()) return finding;
  const auto captive = state.find("captive");
  if (captive == state.end() || !captive->is_boolean()) return finding;
  if (!captive->get<bool>()) {
    finding.sign = PortalSign::NoPortal;
    return finding;
  }
  finding.sign = PortalSign::Portal;
  const auto page = state.find("user-portal-url");
  const std::string answeredBy = "http://" + apiHost + "/";
  finding.portal = page != state.end() && page->is_string()
                       ? SignInPage(page->get<std::string>(), answeredBy)
                       : answeredBy;
  return finding;
}

bool QuietHeadRequest(RunContext& context, const std::string& host, uint16_t port,
                      const std::string& request, std::string* reply) {
  IpAddress to;
  return AddressOf(context, host, &to) && QuietGet(context, to, port, request, true, reply);
}

PortalFinding LookForPortal(RunContext& context, const NetworkInfo& network,
                            const PortalRoute& route) {
  for (int32_t i = 0; i < network.AdapterCount(); ++i) {
    const std::string& uri = network.Adapter(i).CaptivePortal();
    if (uri.empty()) continue;
    const PortalFinding asked = AskApi(context, uri);
    if (asked.sign != PortalSign::NoJudgement) return asked;
  }

  // Without a check of its own to ask, the target's answer is all there is.
  const PortalFinding byTarget = JudgeTargetAnswer(
      ParseReplyHead(route.targetReply), route.targetHost, "http://" + route.targetAuthority + "/");
  HttpAddress check;
  if (!ParseHttpAddress(context.platform().settings.PortalCheckAddress(), &check)) return byTarget;
  if (NamesThisMachine(check.host)) return byTarget;
  IpAddress checkAddress;
  const bool literal = ParseIpAddress(check.host, &checkAddress);
  if (literal && IsLoopback(checkAddress)) return byTarget;

  IpAddress to;
  uint16_t port = check.port;
  if (route.viaProxy) {
    // The proxy looks the check's host up; this machine may have no DNS of its own for it.
    if (!AddressOf(context, route.proxyHost, &to)) return {};
    port = route.proxyPort;
  } else {
    if (!AddressOf(context, check.host, &to)) return {};
    if (IsLoopback(to)) return byTarget;
  }
  std::string reply;
  const std::string request = Request(check, route.viaProxy, "*/*", route.proxyAuthorization);
  if (!QuietGet(context, to, port, request, true, &reply)) return {};
  const ReplyHead head = ParseReplyHead(reply);
  // Through a proxy, the host that answered is the check's as the proxy found it.
  return JudgeKnownAnswer(head,
                          route.viaProxy ? "http://" + check.Authority() + "/" : AnsweredBy(to),
                          check.Authority());
}

}  // namespace pelliton
