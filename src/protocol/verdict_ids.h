// The verdicts a troubleshooting run can come to, by stable identifier. Each one is the id of
// the section on the service's expert page that explains it, so a front-end can link straight
// to the advice; a test checks that the page has every one of them.
#pragma once

#include <array>

namespace pelliton::verdict_id {

// Found in what was typed, before any probe.
inline constexpr const char* NOT_A_HOST_NAME = "not-a-host-name";  // it holds a control character
// Found on this computer.
inline constexpr const char* ADAPTERS_INFO = "adapters-info";  // the adapter list was refused
inline constexpr const char* NO_DEVICES = "no-devices";
inline constexpr const char* NOT_CONNECTED = "not-connected";
inline constexpr const char* STACK = "stack";            // 127.0.0.1 did not answer
inline constexpr const char* NO_GATEWAY = "no-gateway";  // the mail probes still follow
inline constexpr const char* NO_DNS = "no-dns";
// A console tool the probes need is not installed where it is looked for: nothing was probed.
inline constexpr const char* TOOL_MISSING = "tool-missing";
// Between this computer and the Internet.
inline constexpr const char* GATEWAY_DOWN = "gateway-down";
inline constexpr const char* SECOND_HOP = "second-hop";
inline constexpr const char* DNS_EXCEPTION = "dns-exception";  // a lookup gave a 0.x address
inline constexpr const char* NO_NAME = "no-name";              // the target's or the proxy's
// The path works, but the DNS server gave no answer (a time-out, a refusal, a server failure).
inline constexpr const char* DNS_NOT_ANSWERING = "dns-not-answering";
// Each DNS server on its own, where the target answered: one gives no answer beside another
// that does; one answers for names that do not exist; the target's own name is such a one.
inline constexpr const char* DNS_SERVER_SILENT = "dns-server-silent";
inline constexpr const char* DNS_REWRITES_MISSING = "dns-rewrites-missing";
inline constexpr const char* DNS_NAME_REWRITTEN = "dns-name-rewritten";
// The web site.
inline constexpr const char* SITE_RESPONDING = "site-responding";    // answered directly
inline constexpr const char* SITE_CONTROL_OK = "site-control-ok";    // the reference site answered
inline constexpr const char* NETWORK_PROBLEMS = "network-problems";  // neither answered
// The proxy.
inline constexpr const char* PROXY_UNREADABLE = "proxy-unreadable";
inline constexpr const char* PROXY_INVALID = "proxy-invalid";
inline constexpr const char* VIA_PROXY_OK = "via-proxy-ok";    // the target, status 200
inline constexpr const char* VIA_PROXY_BAD = "via-proxy-bad";  // the target, another status
inline constexpr const char* PROXY_BROKEN = "proxy-broken";    // not even the reference site
inline constexpr const char* VIA_PROXY_CONTROL_OK = "via-proxy-control-ok";
inline constexpr const char* VIA_PROXY_CONTROL_BAD = "via-proxy-control-bad";
// The network wants its users to sign in (a captive portal) before it lets anything through.
inline constexpr const char* SIGN_IN_REQUIRED = "sign-in-required";
// The proxy answered 407: no credentials are configured, or it refused those configured.
inline constexpr const char* PROXY_AUTH_REQUIRED = "proxy-auth-required";
inline constexpr const char* PROXY_AUTH_REFUSED = "proxy-auth-refused";
// The line's loss and delay, measured beside the other probes.
inline constexpr const char* GATEWAY_LOSS = "gateway-loss";  // the link to the router
inline constexpr const char* LINE_LOSS = "line-loss";        // the line beyond the router
inline constexpr const char* SLOW_LINE = "slow-line";        // an idle round trip of 300 ms or more
// The target answered directly, but its server answered index.html and its home page with a
// 5xx; or the configured proxy beside it gave no answer, or an answer of its own.
inline constexpr const char* SERVER_ERROR = "server-error";
inline constexpr const char* PROXY_NOT_ANSWERING = "proxy-not-answering";
inline constexpr const char* PROXY_NOT_FORWARDING = "proxy-not-forwarding";
// The local link, in place of a gateway verdict it explains: DHCP got no answer, address
// settings of another network, nothing holds the gateway's address, another device uses ours.
inline constexpr const char* DHCP_NO_ANSWER = "dhcp-no-answer";
inline constexpr const char* SETTINGS_MISFIT = "settings-misfit";
inline constexpr const char* GATEWAY_ABSENT = "gateway-absent";
inline constexpr const char* ADDRESS_CONFLICT = "address-conflict";
// The target's services after the web checks: findings that never decide a run.
inline constexpr const char* SMTP = "smtp";
inline constexpr const char* POP = "pop";
inline constexpr const char* TELNET = "telnet";
// The target over HTTPS: it answered, or its secure connection or certificate failed.
inline constexpr const char* SITE_RESPONDING_HTTPS = "site-responding-https";
inline constexpr const char* TLS_HANDSHAKE_FAILED = "tls-handshake-failed";
inline constexpr const char* TLS_NAME_MISMATCH = "tls-name-mismatch";
inline constexpr const char* TLS_UNKNOWN_ISSUER = "tls-unknown-issuer";
inline constexpr const char* TLS_EXPIRED = "tls-expired";
inline constexpr const char* TLS_NOT_YET_VALID = "tls-not-yet-valid";
inline constexpr const char* CLOCK_OFF = "clock-off";  // a certificate's dates, by a wrong clock
// Packets above some size vanish on the way without a "too big" notice: large replies stall.
inline constexpr const char* LARGE_PACKETS_VANISH = "large-packets-vanish";

inline constexpr std::array ALL = {
    NOT_A_HOST_NAME,
    ADAPTERS_INFO,
    NO_DEVICES,
    NOT_CONNECTED,
    STACK,
    NO_GATEWAY,
    NO_DNS,
    TOOL_MISSING,
    GATEWAY_DOWN,
    SECOND_HOP,
    DNS_EXCEPTION,
    NO_NAME,
    SITE_RESPONDING,
    SITE_CONTROL_OK,
    NETWORK_PROBLEMS,
    PROXY_UNREADABLE,
    PROXY_INVALID,
    VIA_PROXY_OK,
    VIA_PROXY_BAD,
    PROXY_BROKEN,
    VIA_PROXY_CONTROL_OK,
    VIA_PROXY_CONTROL_BAD,
    SIGN_IN_REQUIRED,
    PROXY_AUTH_REQUIRED,
    PROXY_AUTH_REFUSED,
    DNS_NOT_ANSWERING,
    // The line's quality.
    GATEWAY_LOSS,
    LINE_LOSS,
    SLOW_LINE,
    // the site's server error, the proxy beside a working direct path
    SERVER_ERROR,
    PROXY_NOT_ANSWERING,
    PROXY_NOT_FORWARDING,
    // The local link.
    DHCP_NO_ANSWER,
    SETTINGS_MISFIT,
    GATEWAY_ABSENT,
    ADDRESS_CONFLICT,
    // Each DNS server on its own.
    DNS_SERVER_SILENT,
    DNS_REWRITES_MISSING,
    DNS_NAME_REWRITTEN,
    SMTP,
    POP,
    TELNET,
    // The target over HTTPS.
    SITE_RESPONDING_HTTPS,
    TLS_HANDSHAKE_FAILED,
    TLS_NAME_MISMATCH,
    TLS_UNKNOWN_ISSUER,
    TLS_EXPIRED,
    TLS_NOT_YET_VALID,
    CLOCK_OFF,
    // The path's packet size.
    LARGE_PACKETS_VANISH,
};

}  // namespace pelliton::verdict_id
