// The target asked over HTTPS: a pasted https:// address, or a site whose port 80 refuses while
// 443 may take connections. The platform's TLS probe checks the certificate against the system's
// store; a certificate judged expired or not yet valid is weighed against the reference site's
// clock (the Date of its plain HTTP answer), since a computer whose clock is far off sees every
// certificate so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tls_probe.h"

namespace pelliton {

class RunContext;

struct HttpsAnswer {
  TlsReply reply;
  std::string address;  // the address probed, as text; empty when the name gave none
};

// One HTTPS GET of path on host:port within the probes' connect and total limits; reports
// nothing. A name goes to the address the other probes would use.
HttpsAnswer ProbeHttps(RunContext& context, const std::string& host, uint16_t port,
                       const std::string& path);

// The outcome as the step's "tls" finding gives it: "answered", "no-connection", ...
const char* TlsOutcomeName(TlsOutcome outcome);

// An HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970 UTC.
std::optional<int64_t> ParseHttpDate(std::string_view text);
// The Date header of a reply's head, as ParseHttpDate reads it.
std::optional<int64_t> ReplyDate(std::string_view head);

// A clock this far from the reference site's is named as the cause of a certificate's dates:
// a certificate is valid for months, so a few minutes' drift never makes one look so.
inline constexpr int64_t kClockFarOffSeconds = 24 * 3600;

// How far apart two times are, in the largest whole unit that fits: "2 years", "3 days",
// "1 hour", "5 minutes".
std::string SpanText(int64_t seconds);
// "2027-01-03 08:41 UTC".
std::string UtcText(int64_t seconds);

}  // namespace pelliton
