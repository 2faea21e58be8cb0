// What each finding of the engine is, for the --json document: the engine gives every finding
// as text under a key with hyphens; the document gives it as the type this table names, under
// the key in snake_case. A check that adds a finding adds its row here and to the schema's
// "findings"; a unit test fails on a finding of the engine that has no row.
#pragma once

#include <string>
#include <string_view>

namespace pelliton {

enum class FindingType {
  kText,
  kInteger,  // decimal digits; null in the document when the engine's text is no number
  kBoolean,  // "yes" or "no"; null when it is neither
};

struct FindingTyping {
  std::string_view key;  // as the engine names it
  FindingType type;
};

// clang-format off
inline constexpr FindingTyping kFindingTypes[] = {
    {"adapter", FindingType::kText},        {"address", FindingType::kText},
    {"answered", FindingType::kBoolean},    {"command", FindingType::kText},
    {"count", FindingType::kInteger},       {"dhcp-server", FindingType::kText},
    {"dir", FindingType::kText},            {"dns", FindingType::kText},
    {"dns-server", FindingType::kText},     {"dns-servers", FindingType::kInteger},
    {"download-site", FindingType::kText},  {"gateway", FindingType::kText},
    {"host", FindingType::kText},           {"how", FindingType::kText},
    {"http-status", FindingType::kInteger}, {"name", FindingType::kText},
    {"port", FindingType::kInteger},        {"portal", FindingType::kText},
    {"proxy", FindingType::kBoolean},       {"proxy-host", FindingType::kText},
    {"proxy-port", FindingType::kInteger},  {"server", FindingType::kText},
    {"state", FindingType::kText},          {"status", FindingType::kInteger},
    {"tcp", FindingType::kText},            {"tool", FindingType::kText},
    {"tool-missing", FindingType::kText},   {"upload-site", FindingType::kText},
    {"verbose", FindingType::kInteger},
    // The line's quality.
    {"beyond", FindingType::kText},           {"beyond-answers", FindingType::kInteger},
    {"beyond-echoes", FindingType::kInteger}, {"beyond-ms", FindingType::kInteger},
    {"gateway-answers", FindingType::kInteger}, {"gateway-echoes", FindingType::kInteger},
    {"gateway-ms", FindingType::kInteger},    {"line", FindingType::kText},
    {"target-answered", FindingType::kBoolean},
    // The target over HTTPS: how its secure connection went, and this computer's clock.
    {"tls", FindingType::kText},            {"clock-offset", FindingType::kInteger},
    // The search for the largest packet that passes, after the target's reply stalled.
    {"path", FindingType::kText},           {"largest-packet", FindingType::kInteger},
    {"stalled-after", FindingType::kInteger}, {"echoes", FindingType::kInteger},
    // The target's IPv6 address beside its working IPv4 one.
    {"ipv6", FindingType::kText},
    // the home page after a server error, where a proxy beside the direct request was set
    {"home-http-status", FindingType::kInteger}, {"proxy-source", FindingType::kText},
    // The local link's verdicts: another device's hardware address, why settings do not fit.
    {"hardware-address", FindingType::kText}, {"reason", FindingType::kText},
    // Each DNS server on its own: where its list came from, the wait, the servers by what they did.
    {"source", FindingType::kText},         {"wait-ms", FindingType::kInteger},
    {"answering", FindingType::kText},      {"silent", FindingType::kText},
    {"failing", FindingType::kText},        {"rewriting", FindingType::kText},
    {"rewritten-to", FindingType::kText},   {"portal-answers", FindingType::kText},
    {"lookup-wait-seconds", FindingType::kInteger},
};
// clang-format on

// The row of an engine key; null when the table has none.
const FindingTyping* FindingTypeOf(std::string_view key);

// "http-status" -> "http_status": the document's key for an engine key.
std::string FindingJsonKey(std::string_view key);

}  // namespace pelliton
