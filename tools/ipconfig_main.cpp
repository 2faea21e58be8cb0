// ipconfig /all: the machine's adapters as the adapter source yields them, in adapter blocks:
// beside what the engine reads, each adapter's IPv6 addresses and its link speed where known.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/adapter_source.h"
#include "tool_text.h"

using namespace pelliton;
using namespace pelliton::tools;

namespace {

const char* AdapterKind(uint32_t type) {
  switch (type) {
    case 6:
      return "Ethernet adapter";
    case 71:
      return "Wireless LAN adapter";
    case 23:
      return "PPP adapter";
    default:
      return "Tunnel adapter";
  }
}

// The first value on the label's line, the others below it in the value column.
std::string ListLines(const std::string& label, const std::vector<std::string>& values) {
  std::string text = DottedLabel(label) + (values.empty() ? "" : values[0]) + "\r\n";
  const std::string indent(DottedLabel(label).size(), ' ');
  for (size_t i = 1; i < values.size(); ++i) text += indent + values[i] + "\r\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "/all") != 0 && std::strcmp(argv[1], "-all") != 0)) {
    Print("\r\nUsage: ipconfig /all\r\n");
    return 1;
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string out = "\r\nIP Configuration\r\n\r\n";
  out += DottedLabel("Host Name") + host + "\r\n";

  auto source = MakeLinuxAdapterSource();
  std::vector<AdapterInfo> chain;
  if (source->GetAdaptersInfo(&chain) != ERROR_SUCCESS_STATUS || chain.empty()) {
    out += "\r\nNo network adapter found.\r\n";
    Print(out);
    return 0;
  }
  for (const AdapterInfo& a : chain) {
    out += "\r\n" + std::string(AdapterKind(a.Type)) + " " + a.AdapterName + ":\r\n\r\n";
    out += DottedLabel("Description") + a.Description + "\r\n";
    out += DottedLabel("Physical Address") + a.PhysicalAddress + "\r\n";
    if (a.LinkSpeedMbps > 0) {
      out += DottedLabel("Link Speed") + std::to_string(a.LinkSpeedMbps) + " Mbit/s\r\n";
    }
    out += DottedLabel("DHCP Enabled") + (a.DhcpEnabled ? "Yes" : "No") + "\r\n";
    for (const IpAddrString& ip : a.IpAddressList) {
      out += DottedLabel("IPv4 Address") + ip.IpAddress + "\r\n";
      out += DottedLabel("Subnet Mask") + ip.IpMask + "\r\n";
    }
    // After the IPv4 lines, which the engine's readers know by their place.
    for (const Ipv6AddressInfo& ip : a.Ipv6Addresses) {
      out += DottedLabel(ip.linkLocal ? "Link-local IPv6 Address" : "IPv6 Address") + ip.address +
             "/" + std::to_string(ip.prefixLength) + "\r\n";
    }
    std::vector<std::string> gateways;
    for (const IpAddrString& g : a.GatewayList) gateways.push_back(g.IpAddress);
    out += ListLines("Default Gateway", gateways);
    if (a.DhcpEnabled) out += DottedLabel("DHCP Server") + a.DhcpServer.IpAddress + "\r\n";
    std::vector<IpAddrString> dns;
    std::vector<std::string> servers;
    if (source->GetPerAdapterInfo(a.Index, &dns) == ERROR_SUCCESS_STATUS) {
      for (const IpAddrString& d : dns) servers.push_back(d.IpAddress);
    }
    out += ListLines("DNS Servers", servers);
    if (a.LeaseObtained > 0)
      out += DottedLabel("Lease Obtained") + LongTime(a.LeaseObtained) + "\r\n";
    if (a.LeaseExpires > 0) out += DottedLabel("Lease Expires") + LongTime(a.LeaseExpires) + "\r\n";
  }
  Print(out);
  return 0;
}
