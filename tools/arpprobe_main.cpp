// arpprobe [-n COUNT] [-w MS] INTERFACE ADDRESS: whether another device on the link holds one
// of this machine's own addresses, by RFC 5227 probes (sender 0.0.0.0, at most three a run),
// and which other senders the link carried meanwhile. Only an address the kernel shows on the
// named interface is probed. The packet socket is opened first and every privilege dropped
// before the command line is read.
#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arp_probe.h"
#include "platform/linux/netlink_tables.h"
#include "privileges.h"
#include "tool_text.h"

using namespace pelliton::tools;

namespace {

constexpr int kMaxCount = 3;  // a diagnosis, not a claim of the address: a few probes do
constexpr int kDefaultWaitMs = 1000;
constexpr int kMaxWaitMs = 3000;
constexpr const char* kUsage =
    "\r\nUsage: arpprobe [-n count] [-w timeout] interface address\r\n\r\n"
    "Options:\r\n"
    "    -n count       Number of probes to send, 1 to 3.\r\n"
    "    -w timeout     Milliseconds to listen for answers, 1 to 3000.\r\n";

struct Options {
  int count = kMaxCount;
  int waitMs = kDefaultWaitMs;
  const char* interface = nullptr;
  const char* address = nullptr;
};

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-n" || a == "-w") && i + 1 < argc) {
      const bool count = a == "-n";
      const int high = count ? kMaxCount : kMaxWaitMs;
      if (!ParseNumber(argv[++i], 1, high, count ? &options->count : &options->waitMs)) {
        std::printf("Bad value for option %s, valid range is from 1 to %d.\r\n", a.c_str(), high);
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::printf("Bad option %s.\r\n", a.c_str());
      return false;
    } else if (options->interface == nullptr) {
      options->interface = argv[i];
    } else if (options->address == nullptr) {
      options->address = argv[i];
    } else {
      std::printf("Bad parameter %s.\r\n", a.c_str());
      return false;
    }
  }
  return options->address != nullptr;
}

// The interface's index and hardware address when the kernel shows `address` on it.
enum class Holder { kYes, kNoSuchInterface, kNotItsAddress, kNotEthernet, kUnreadable };

Holder FindHolder(const std::string& interface, uint32_t address, unsigned* index, Mac* mac) {
  pelliton::NetlinkTables tables;
  if (!pelliton::ReadNetlinkTables(&tables, false)) return Holder::kUnreadable;
  auto link = std::find_if(tables.links.begin(), tables.links.end(),
                           [&](const pelliton::NetLink& l) { return l.name == interface; });
  if (link == tables.links.end()) return Holder::kNoSuchInterface;
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &address, 4);
  const bool held =
      std::any_of(tables.addresses.begin(), tables.addresses.end(), [&](const auto& a) {
        return a.family == AF_INET && a.index == link->index && a.bytes == bytes;
      });
  if (!held) return Holder::kNotItsAddress;
  *index = link->index;
  if (link->arpType != ARPHRD_ETHER || link->hardwareAddress.size() != 6) {
    return Holder::kNotEthernet;
  }
  std::copy(link->hardwareAddress.begin(), link->hardwareAddress.end(), mac->begin());
  return Holder::kYes;
}

std::string Text(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ArpProbe probe;
  const bool opened = probe.Open();
  if (!DropPrivileges()) {
    std::fputs("ARPPROBE: could not drop privileges.\r\n", stdout);
    return 2;
  }
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stdout);
    return 2;
  }
  in_addr address{};
  if (inet_pton(AF_INET, options.address, &address) != 1) {
    std::printf("ARPPROBE: %s is not an IPv4 address.\r\n", options.address);
    return 2;
  }
  unsigned index = 0;
  Mac mac{};
  const Holder holder = FindHolder(options.interface, address.s_addr, &index, &mac);
  switch (holder) {
    case Holder::kYes:
    case Holder::kNotEthernet:
      break;
    case Holder::kNoSuchInterface:
      std::printf("ARPPROBE: there is no interface %s.\r\n", options.interface);
      return 2;
    case Holder::kNotItsAddress:
      // Probing someone else's address would only find its owner: refused.
      std::printf("ARPPROBE: %s is not an address of %s; only its own addresses are probed.\r\n",
                  options.address, options.interface);
      return 2;
    case Holder::kUnreadable:
      std::fputs("ARPPROBE: the kernel's address table could not be read.\r\n", stdout);
      return 2;
  }
  if (!opened) {
    std::fputs("ARPPROBE: no packet socket allowed (the tool needs cap_net_raw).\r\n", stdout);
    return 2;
  }
  if (holder == Holder::kNotEthernet) {
    std::printf("ARPPROBE: %s is not an Ethernet link.\r\n", options.interface);
    return 2;
  }

  const std::string shown = Text(address.s_addr);
  Print("\r\nProbing " + shown + " on " + options.interface + " with " +
        std::to_string(options.count) + " ARP probes:\r\n");
  std::fflush(stdout);
  ProbeHearing hearing;
  if (!probe.Run(index, mac, address.s_addr, options.count, options.waitMs, &hearing)) {
    std::printf("ARPPROBE: the probe could not be sent on %s.\r\n", options.interface);
    return 2;
  }
  for (const Mac& claimant : hearing.claimants) {
    Print("Reply from " + shown + " at " + MacText(claimant) +
          ": another device uses this address.\r\n");
  }
  for (const auto& [sender, senderMac] : hearing.heard) {
    Print("Heard " + Text(sender) + " at " + MacText(senderMac) + ".\r\n");
  }
  char summary[80];
  std::snprintf(summary, sizeof summary, "\r\nProbes: Sent = %d, Conflicts = %zu\r\n", hearing.sent,
                hearing.claimants.size());
  Print(summary);
  return hearing.claimants.empty() ? 0 : 1;
}
