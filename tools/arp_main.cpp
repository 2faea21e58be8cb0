// arp -a: the IPv4 neighbour table, one block per interface.
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/linux/netlink_tables.h"
#include "tool_text.h"

using namespace pelliton;
using namespace pelliton::tools;

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "-a") != 0) {
    Print("\r\nUsage: arp -a\r\n");
    return 1;
  }
  NetlinkTables tables;
  if (!ReadNetlinkTables(&tables, true)) {
    Print("arp: the neighbour table cannot be read.\r\n");
    return 1;
  }
  // The loopback interface has no neighbours worth listing.
  std::map<uint32_t, bool> loopback;
  for (const NetLink& l : tables.links) loopback[l.index] = l.arpType == ARPHRD_LOOPBACK;
  std::map<uint32_t, std::string> firstIpv4;
  for (const NetAddress& a : tables.addresses) {
    if (a.family == AF_INET && !loopback[a.index] && !firstIpv4.count(a.index)) {
      firstIpv4[a.index] = AddressText(AF_INET, a.bytes);
    }
  }
  std::string out;
  for (const auto& [index, local] : firstIpv4) {
    std::string rows;
    for (const NetNeighbour& n : tables.neighbours) {
      if (n.family != AF_INET || n.index != index || n.hardwareAddress.empty()) continue;
      if (n.state & (NUD_FAILED | NUD_INCOMPLETE)) continue;
      const bool fixed = (n.state & (NUD_PERMANENT | NUD_NOARP)) != 0;
      rows += "  " + Pad(AddressText(AF_INET, n.address), 22) +
              Pad(HardwareAddressText(n.hardwareAddress, /*upperCase=*/false), 22) +
              (fixed ? "static" : "dynamic") + "\r\n";
    }
    if (rows.empty()) continue;
    char title[80];
    std::snprintf(title, sizeof title, "\r\nInterface: %s --- 0x%x\r\n", local.c_str(), index);
    out += title;
    out += "  Internet Address      Physical Address      Type\r\n" + rows;
  }
  if (out.empty()) out = "No ARP Entries Found.\r\n";
  Print(out);
  return 0;
}
