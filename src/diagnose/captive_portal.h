// Does the network want its users to sign in first (a captive portal)? A hotel's or a café's
// network answers every web request with its own sign-in page until then, so a target that
// "answers" proves nothing. Asked only once the target's web request got an answer; every
// request here is read-only (a GET, never a form) and has the probes' limits.
//
// In order: the captive-portal API that the DHCP lease names (RFC 8910's option 114, asked as
// RFC 8908 describes; only http:// addresses, the probes speak no TLS), then the known-answer
// check (PortalCheckUrl, which answers 204 with no body), and where that check's host is this
// machine itself (the built-in default) the target's own answer: a redirect to another host or
// 511 Network Authentication Required.
#pragma once

#include <cstdint>
#include <string>

namespace pelliton {

class NetworkInfo;
class RunContext;

enum class PortalSign {
  NoJudgement,  // nothing to go by: the old sequence decides
  NoPortal,     // the network lets the request through
  Portal,       // the network wants its users to sign in
};

struct PortalFinding {
  PortalSign sign = PortalSign::NoJudgement;
  // Where to sign in, for a Portal: the redirect's target or the API's page when that is an
  // http:// or https:// address (cut to 300 bytes and "...", never inside a UTF-8 character),
  // else who answered.
  std::string portal;
  std::string how;  // "api", "known-answer" or "target-answer"
};

// The parts of a reply's head the checks read.
struct ReplyHead {
  int status = 0;  // 0: no HTTP status line
  std::string location;
  std::string server;  // the Server header
  bool hasContentLength = false;
  size_t contentLength = 0;
  size_t bodyStart = 0;  // where the body begins in the reply; 0 while the head is not complete
};
ReplyHead ParseReplyHead(const std::string& reply);

// An http:// address taken apart; false for any other form.
struct HttpAddress {
  std::string host;  // an IPv6 address without its brackets
  uint16_t port = 80;
  std::string path = "/";  // with the query
  std::string Authority() const;
};
bool ParseHttpAddress(const std::string& text, HttpAddress* address);

// The known-answer check's reply: 204 no portal; 200, a redirect or 511 a portal, at the
// redirect's target (a path taken on askedAuthority) or else at answeredBy; anything else no
// judgement.
PortalFinding JudgeKnownAnswer(const ReplyHead& head, const std::string& answeredBy,
                               const std::string& askedAuthority);
// The target's own reply (host as probed): a redirect to another host or 511 is a portal.
PortalFinding JudgeTargetAnswer(const ReplyHead& head, const std::string& targetHost,
                                const std::string& answeredBy);
// The captive-portal API's reply: {"captive": true|false, "user-portal-url": "..."}.
PortalFinding JudgeApiAnswer(const ReplyHead& head, const std::string& body,
                             const std::string& apiHost);

// How the target's request went out, so that the known-answer check goes the same way.
struct PortalRoute {
  std::string targetHost;       // as probed
  std::string targetAuthority;  // host[:port] as the request named it
  std::string targetReply;      // the start of the target's reply
  bool viaProxy = false;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  std::string proxyAuthorization;  // empty: none
};

// The checks in order; reports nothing (no verbose line, no failure line).
PortalFinding LookForPortal(RunContext& context, const NetworkInfo& network,
                            const PortalRoute& route);

// One request to host:port (an address, or a name's first IPv4 address) within the probes'
// limits, reporting nothing; *reply gets the reply up to the end of its head. False when no
// reply came.
bool QuietHeadRequest(RunContext& context, const std::string& host, uint16_t port,
                      const std::string& request, std::string* reply);

}  // namespace pelliton
