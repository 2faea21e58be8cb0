#include <linux/neighbour.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/link_view.h"
#include "platform/linux/netlink_tables.h"

namespace pelliton {

bool ReadLinuxLinkView(unsigned index, LinkView* view) {
  *view = LinkView();
  NetlinkTables tables;
  if (!ReadNetlinkTables(&tables, true)) return false;
  if (std::none_of(tables.links.begin(), tables.links.end(),
                   [index](const NetLink& l) { return l.index == index; })) {
    return false;
  }
  for (const NetAddress& a : tables.addresses) {
    if (a.family != AF_INET || a.index != index) continue;
    view->addresses.push_back(
        {AddressText(AF_INET, a.bytes), a.prefixLength, AddressText(AF_INET, a.peer)});
  }
  for (const NetNeighbour& n : tables.neighbours) {
    if (n.family != AF_INET || n.index != index) continue;
    // NUD_NONE and NUD_NOARP say nothing of an answer; incomplete and failed say none came.
    const bool answered =
        (n.state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0 &&
        !n.hardwareAddress.empty();
    view->neighbours.push_back({AddressText(AF_INET, n.address),
                                HardwareAddressText(n.hardwareAddress, /*upperCase=*/false),
                                answered});
  }
  return true;
}

}  // namespace pelliton
