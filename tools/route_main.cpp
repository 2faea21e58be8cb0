// route PRINT: the interface list and the IPv4 and IPv6 routing tables, read over netlink.
#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "platform/linux/netlink_tables.h"
#include "tool_text.h"

using namespace pelliton;
using namespace pelliton::tools;

namespace {

const std::string RULE(75, '=');
constexpr size_t kDestinationWidth = 25;  // the IPv6 table's destination column

std::string HardwareBlanks(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02x ", b);
    text += part;
  }
  return text;
}

bool Shown(const NetRoute& r) {
  if (r.table != RT_TABLE_MAIN && r.table != RT_TABLE_LOCAL) return false;
  return r.type == RTN_UNICAST || r.type == RTN_LOCAL || r.type == RTN_BROADCAST;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc == 2 ? argv[1] : "";
  std::transform(command.begin(), command.end(), command.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (command != "PRINT") {
    Print("\r\nUsage: route PRINT\r\n");
    return 1;
  }
  NetlinkTables tables;
  if (!ReadNetlinkTables(&tables, false)) {
    Print("route: the routing table cannot be read.\r\n");
    return 1;
  }
  std::map<uint32_t, std::string> firstIpv4;
  for (const NetAddress& a : tables.addresses) {
    if (a.family == AF_INET && !firstIpv4.count(a.index)) {
      firstIpv4[a.index] = AddressText(AF_INET, a.bytes);
    }
  }

  std::string out = RULE + "\r\nInterface List\r\n";
  for (const NetLink& l : tables.links) {
    char index[16];
    std::snprintf(index, sizeof index, "%3u", l.index);
    std::string hw = HardwareBlanks(l.hardwareAddress);
    std::string middle = "..." + hw;
    while (middle.size() < 29) middle += '.';
    out += std::string(index) + middle + l.name + "\r\n";
  }
  out += RULE + "\r\n\r\nIPv4 Route Table\r\n" + RULE + "\r\nActive Routes:\r\n";
  out += "Network Destination        Netmask          Gateway       Interface  Metric\r\n";
  bool any = false;
  for (const NetRoute& r : tables.routes) {
    if (r.family != AF_INET || !Shown(r)) continue;
    std::string destination =
        r.destination.size() == 4 ? AddressText(AF_INET, r.destination) : "0.0.0.0";
    for (const NetNextHop& hop : r.nextHops) {
      std::string gateway = hop.gateway.size() == 4 ? AddressText(AF_INET, hop.gateway) : "On-link";
      std::string local = firstIpv4.count(hop.index) ? firstIpv4[hop.index] : "";
      out += Pad(destination, 17, true) + Pad(PrefixMaskText(r.prefixLength), 17, true) +
             Pad(gateway, 17, true) + Pad(local, 16, true) +
             Pad(std::to_string(r.metric), 8, true) + "\r\n";
      any = true;
    }
  }
  if (!any) out += "  None\r\n";
  out += RULE + "\r\n\r\nIPv6 Route Table\r\n" + RULE + "\r\nActive Routes:\r\n";
  out += " If Metric Network Destination      Gateway\r\n";
  any = false;
  for (const NetRoute& r : tables.routes) {
    if (r.family != AF_INET6 || !Shown(r)) continue;
    std::string destination =
        (r.destination.size() == 16 ? AddressText(AF_INET6, r.destination) : "::") + "/" +
        std::to_string(r.prefixLength);
    for (const NetNextHop& hop : r.nextHops) {
      std::string gateway =
          hop.gateway.size() == 16 ? AddressText(AF_INET6, hop.gateway) : "On-link";
      // A destination that fills its column puts the gateway on a line of its own, under the
      // column, instead of running into it.
      const std::string lead =
          Pad(std::to_string(hop.index), 3, true) + Pad(std::to_string(r.metric), 7, true) + " ";
      out +=
          lead + (destination.size() < kDestinationWidth
                      ? Pad(destination, kDestinationWidth)
                      : destination + "\r\n" + std::string(lead.size() + kDestinationWidth, ' '));
      out += gateway + "\r\n";
      any = true;
    }
  }
  if (!any) out += "  None\r\n";
  out += RULE + "\r\n";
  Print(out);
  return 0;
}
