// One link's IPv4 neighbourhood as the kernel sees it: the link's own addresses and every
// neighbour entry on it, the unanswered ones too. The local-link checks read it to tell a
// gateway that never answered this computer's ARP requests from one that did.
#pragma once

#include <string>
#include <vector>

namespace pelliton {

struct LinkAddress {
  std::string address;  // "10.0.0.2"
  int prefixLength = 0;
  std::string peer;  // the other end of a point-to-point address; empty for any other
  bool operator==(const LinkAddress&) const = default;
};

struct LinkNeighbour {
  std::string address;
  std::string hardwareAddress;  // "aa-bb-cc-dd-ee-ff"; empty while unresolved
  // The device answered (reachable, stale, delay, probe, permanent); false: the kernel's
  // requests are still unanswered or it gave up (incomplete, failed).
  bool answered = false;
  bool operator==(const LinkNeighbour&) const = default;
};

struct LinkView {
  std::vector<LinkAddress> addresses;     // IPv4, the kernel's order
  std::vector<LinkNeighbour> neighbours;  // IPv4
  bool operator==(const LinkView&) const = default;
};

// The link of this interface index in the calling thread's network namespace, over rtnetlink.
// False when netlink cannot be read or no link has the index, with *view empty.
bool ReadLinuxLinkView(unsigned index, LinkView* view);

}  // namespace pelliton
