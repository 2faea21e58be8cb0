#include "diagnose/local_link.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>

namespace pelliton {

namespace {

constexpr const char* kSummary = "Probes: Sent = ";

std::optional<uint32_t> Parse(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

bool IsLinkLocal(uint32_t a) {
  return (a >> 16) == ((169u << 8) | 254u);
}

struct Network {
  uint32_t base;
  uint32_t mask;
  bool Holds(uint32_t a) const { return (a & mask) == base; }
};

}  // namespace

bool DhcpGotNoAnswer(const AdapterRecord& adapter) {
  if (adapter.IsDhcpEnabled() != 0 && adapter.GetDhcpServer() == "255.255.255.255") return true;
  const std::optional<uint32_t> first = Parse(adapter.GetIpAddress(0));
  return first && IsLinkLocal(*first);
}

ProbeReport ReadProbeReport(const std::string& output, const std::string& address) {
  ProbeReport report;
  if (output.find(kSummary) == std::string::npos) return report;
  report.ran = true;
  std::istringstream lines(output);
  std::string line;
  const std::string reply = "Reply from " + address + " at ";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(reply, 0) == 0 && report.claimant.empty()) {
      const size_t end = line.find(':', reply.size());
      if (end != std::string::npos) report.claimant = line.substr(reply.size(), end - reply.size());
    } else if (line.rfind("Heard ", 0) == 0) {
      const size_t end = line.find(' ', 6);
      if (end != std::string::npos) report.heard.push_back(line.substr(6, end - 6));
    }
  }
  return report;
}

LinkJudgement JudgeGatewayLink(const std::string& gateway, const LinkView& view,
                               const ProbeReport& probe) {
  LinkJudgement judged;
  if (!probe.claimant.empty()) {
    judged.fault = LinkFault::kConflict;
    judged.claimant = probe.claimant;
    return judged;
  }
  const std::optional<uint32_t> gatewayAddress = Parse(gateway);
  if (!gatewayAddress) return judged;

  // The networks this link's addresses say it carries; a /32 or a point-to-point address names
  // none, and its gateway is on the link by the route alone.
  std::vector<Network> networks;
  bool onLinkOnly = false;
  for (const LinkAddress& a : view.addresses) {
    const std::optional<uint32_t> own = Parse(a.address);
    if (!own || IsLinkLocal(*own)) continue;
    if (!a.peer.empty() || a.prefixLength >= 32 || a.prefixLength <= 0) {
      onLinkOnly = true;
      continue;
    }
    const uint32_t mask = ~uint32_t{0} << (32 - a.prefixLength);
    networks.push_back({*own & mask, mask});
  }
  auto ours = [&](uint32_t a) {
    return std::any_of(networks.begin(), networks.end(),
                       [a](const Network& n) { return n.Holds(a); });
  };
  if (!networks.empty() && !onLinkOnly && !ours(*gatewayAddress)) {
    judged.fault = LinkFault::kMisfit;
    judged.reason = MisfitReason::kGatewayOutside;
    return judged;
  }

  // Who is on the link: the neighbours that answered, and the senders the probe heard.
  std::vector<uint32_t> seen;
  for (const LinkNeighbour& n : view.neighbours) {
    if (const std::optional<uint32_t> a = Parse(n.address); a && n.answered) seen.push_back(*a);
  }
  for (const std::string& text : probe.heard) {
    if (const std::optional<uint32_t> a = Parse(text)) seen.push_back(*a);
  }
  const bool networkUsed = std::any_of(seen.begin(), seen.end(), ours);
  auto other = std::find_if(seen.begin(), seen.end(), [&](uint32_t a) {
    return !ours(a) && !IsLinkLocal(a) && a != 0 && a != *gatewayAddress;
  });
  if (!networks.empty() && !networkUsed && other != seen.end()) {
    judged.fault = LinkFault::kMisfit;
    judged.reason = MisfitReason::kNetworkUnused;
    in_addr shown{htonl(*other)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &shown, text, sizeof text);
    judged.otherSender = text;
    return judged;
  }

  auto entry = std::find_if(view.neighbours.begin(), view.neighbours.end(),
                            [&](const LinkNeighbour& n) { return n.address == gateway; });
  if (entry != view.neighbours.end() && !entry->answered) judged.fault = LinkFault::kGatewayAbsent;
  return judged;
}

}  // namespace pelliton
