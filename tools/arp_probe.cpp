#include "arp_probe.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace pelliton::tools {

namespace {

using Clock = std::chrono::steady_clock;

// An Ethernet/IPv4 ARP packet after its link header.
struct [[gnu::packed]] ArpPacket {
  uint16_t hardwareType;
  uint16_t protocolType;
  uint8_t hardwareLength;
  uint8_t protocolLength;
  uint16_t operation;
  uint8_t senderMac[6];
  uint32_t senderAddress;
  uint8_t targetMac[6];
  uint32_t targetAddress;
};
static_assert(sizeof(ArpPacket) == 28);

bool SendProbe(int fd, unsigned index, const Mac& ownMac, uint32_t address) {
  ArpPacket probe{};
  probe.hardwareType = htons(ARPHRD_ETHER);
  probe.protocolType = htons(ETH_P_IP);
  probe.hardwareLength = 6;
  probe.protocolLength = 4;
  probe.operation = htons(ARPOP_REQUEST);
  std::memcpy(probe.senderMac, ownMac.data(), 6);
  probe.senderAddress = 0;  // a probe: the sender claims nothing
  probe.targetAddress = address;
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = static_cast<int>(index);
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xff, 6);
  return sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(sizeof probe);
}

void Note(const ArpPacket& p, const Mac& ownMac, uint32_t address, ProbeHearing* hearing) {
  Mac sender;
  std::memcpy(sender.data(), p.senderMac, 6);
  if (sender == ownMac) return;
  // Any packet of another device that sends from the address holds it too (RFC 5227, 2.1.1).
  if (p.senderAddress == address) {
    auto& claimants = hearing->claimants;
    if (claimants.size() < kMaxClaimants &&
        std::find(claimants.begin(), claimants.end(), sender) == claimants.end()) {
      claimants.push_back(sender);
    }
    return;
  }
  if (p.senderAddress == 0) return;  // another device's own probe
  auto& heard = hearing->heard;
  if (heard.size() < kMaxHeard && std::none_of(heard.begin(), heard.end(), [&](const auto& h) {
        return h.first == p.senderAddress;
      })) {
    heard.emplace_back(p.senderAddress, sender);
  }
}

}  // namespace

bool ArpProbe::Open() {
  fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
  return fd_ >= 0;
}

ArpProbe::~ArpProbe() {
  if (fd_ >= 0) close(fd_);
}

bool ArpProbe::Run(unsigned index, const Mac& ownMac, uint32_t address, int count, int waitMs,
                   ProbeHearing* hearing) {
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = static_cast<int>(index);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
  const Clock::time_point start = Clock::now();
  const auto window = std::chrono::milliseconds(waitMs);
  // The probes go out at even steps over the first part of the window, so that the last one
  // still has time for its answer.
  const auto step = window / (count + 1);
  Clock::time_point nextProbe = start;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= start + window) break;
    if (hearing->sent < count && now >= nextProbe) {
      if (!SendProbe(fd_, index, ownMac, address)) return false;
      ++hearing->sent;
      nextProbe += step;
      continue;
    }
    const Clock::time_point until =
        hearing->sent < count ? std::min(nextProbe, start + window) : start + window;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 1))) <= 0) continue;
    uint8_t buffer[64];  // an ARP packet is 28 bytes; a longer frame is cut, never overrun
    sockaddr_ll from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < static_cast<ssize_t>(sizeof(ArpPacket)) || from.sll_pkttype == PACKET_OUTGOING) {
      continue;
    }
    ArpPacket packet;
    std::memcpy(&packet, buffer, sizeof packet);
    if (packet.hardwareType != htons(ARPHRD_ETHER) || packet.protocolType != htons(ETH_P_IP) ||
        packet.hardwareLength != 6 || packet.protocolLength != 4) {
      continue;
    }
    Note(packet, ownMac, address, hearing);
  }
  return true;
}

std::string MacText(const Mac& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

}  // namespace pelliton::tools
