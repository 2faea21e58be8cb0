// The steps of the commands, by stable identifier, as result events name them, and the ways a
// speed figure is measured.
#pragma once

namespace pelliton::step_id {

// The troubleshooting run, in its order.
inline constexpr const char* KEYWORD = "keyword";      // the verbose keywords: no probe runs
inline constexpr const char* HOST_TEXT = "host-text";  // only when the text is refused
inline constexpr const char* ADAPTERS = "adapters";
inline constexpr const char* CONNECTED_ADAPTER = "connected-adapter";
inline constexpr const char* DHCP = "dhcp";
inline constexpr const char* LOCAL_STACK = "local-stack";
inline constexpr const char* GATEWAY_CONFIG = "gateway-config";
inline constexpr const char* DIRECT_REQUEST = "direct-request";  // the target on port 80
inline constexpr const char* PROXY_CONFIG = "proxy-config";
inline constexpr const char* THROUGH_PROXY = "through-proxy";  // the target through the proxy
// The target through the proxy, asked beside the direct request (only when a proxy is set
// and the target is not among its exceptions; it reports its outcome once the direct one has
// answered).
inline constexpr const char* PROXY_BESIDE = "proxy-beside-direct";
// Only when the network wants its users to sign in: after the request that answered.
inline constexpr const char* CAPTIVE_PORTAL = "captive-portal";
inline constexpr const char* DNS_CONFIG = "dns-config";
// The line's loss and round trip, measured beside the steps from the gateway's configuration on;
// reported where a verdict weighs it.
inline constexpr const char* LINE_QUALITY = "line-quality";
// Each configured DNS server asked on its own, beside the direct request (its findings always;
// a verdict only where the target answered).
inline constexpr const char* DNS_SERVERS = "dns-servers";
inline constexpr const char* REFERENCE_NAME = "reference-name";  // looking up the reference site
inline constexpr const char* GATEWAY_PING = "gateway-ping";
inline constexpr const char* SECOND_HOP = "second-hop";
inline constexpr const char* TARGET_NAME = "target-name";          // the proxy's name in proxy mode
inline constexpr const char* CONTROL_REQUEST = "control-request";  // the reference site
inline constexpr const char* SMTP = "smtp";
inline constexpr const char* POP = "pop";
inline constexpr const char* TELNET = "telnet";
// The target over HTTPS: a pasted https:// address, or port 443 where port 80 refused.
inline constexpr const char* SECURE_REQUEST = "secure-request";
// Only after the target's reply stalled: don't-fragment pings for the largest packet that passes.
inline constexpr const char* PATH_MTU = "path-mtu";
// Once the target answered over IPv4, on a machine with IPv6: its IPv6 address on the web port.
inline constexpr const char* IPV6_PATH = "ipv6-path";

// ShowConfig: its three console tools, then the configuration as data.
inline constexpr const char* IPCONFIG = "ipconfig";
inline constexpr const char* ROUTE_TABLE = "route";
inline constexpr const char* ARP_TABLE = "arp";
inline constexpr const char* CONFIG = "config";

// The speed tests.
inline constexpr const char* TEST_SITES = "test-sites";  // asking the service for its sites
inline constexpr const char* DOWNLOAD = "download";
inline constexpr const char* UPLOAD = "upload";

}  // namespace pelliton::step_id

namespace pelliton::speed_method {

// Parallel streams' reply bodies, counted from the moment their rate settled to the first
// stream's end.
inline constexpr const char* DOWNLOAD_STREAM = "download-stream";
// Parallel streamed POST bodies, as the service's receipts count them after the rate settled.
inline constexpr const char* UPLOAD_STREAM = "upload-stream";
// A GET carrying one large filler header, timed until the reply begins: only a rough probe,
// for a site that does not take a streamed body.
inline constexpr const char* UPLOAD_HEADER = "upload-header";

}  // namespace pelliton::speed_method
