// RFC 5227 probes for one of this machine's own addresses on an Ethernet link, over a packet
// socket: each asks who has the address with 0.0.0.0 as its sender, so that no neighbour
// learns anything from it, and any other device that answers for the address holds it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelliton::tools {

using Mac = std::array<uint8_t, 6>;

// What the link said while the probes were out.
struct ProbeHearing {
  int sent = 0;
  std::vector<Mac> claimants;  // other devices that answered for the address, each once
  // Senders of other ARP packets on the link (address, hardware address), each address once:
  // which networks the link carries.
  std::vector<std::pair<uint32_t, Mac>> heard;
};

// The most of each the hearing keeps: a busy link cannot grow it.
inline constexpr size_t kMaxClaimants = 4;
inline constexpr size_t kMaxHeard = 16;

class ArpProbe {
 public:
  // Opens the packet socket; call before privileges are dropped. False when it cannot be had
  // (the tool lacks cap_net_raw).
  bool Open();
  ~ArpProbe();
  // Sends `count` probes for `address` (network order) from `ownMac` on interface `index`,
  // spread over waitMs, and listens until waitMs has passed.
  bool Run(unsigned index, const Mac& ownMac, uint32_t address, int count, int waitMs,
           ProbeHearing* hearing);

 private:
  int fd_ = -1;
};

// "aa-bb-cc-dd-ee-ff".
std::string MacText(const Mac& mac);

}  // namespace pelliton::tools
