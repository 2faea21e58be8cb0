// The ShowConfig command (three console tools under their headings, and for the front-ends that
// take results the same configuration as data) and the compact adapter dump of the
// troubleshooting run.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/outside_text.h"
#include "core/step_ids.h"
#include "netinfo/network_info.h"
#include "platform/adapter_source.h"

namespace pelliton {

namespace {

struct ConfigTool {
  const char* step;
  const char* commandLine;
  const char* heading;
  const char* errorText;
};

constexpr ConfigTool kConfigTools[] = {
    {step_id::IPCONFIG, "ipconfig /all", "\r\n IP Config: \r\n", "Error in calling ipconfig."},
    {step_id::ROUTE_TABLE, "route PRINT", "\r\n Route Configuration: \r\n",
     "Error in calling route."},
    {step_id::ARP_TABLE, "arp -a", "\r\nARP Database: \r\n", "Error in calling arp."},
};

// Appends one formatted line at *end of buffer (size bytes) only when the whole line fits with
// its terminator; once a line does not fit, nothing more is appended (full is set), so the text
// ends at its last whole line and stays terminated.
void AppendLine(char* buffer, size_t size, size_t* end, bool* full, const char* format, ...) {
  if (*full) return;
  char line[kDumpTextSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= size - *end) {
    *full = true;
    return;
  }
  std::memcpy(buffer + *end, line, static_cast<size_t>(n) + 1);
  *end += static_cast<size_t>(n);
}

// What the tools show, read from the same sources: every adapter, then the kernel's tables.
NetworkConfig ReadNetworkConfig(Platform& platform) {
  NetworkConfig config;
  std::vector<AdapterInfo> chain;
  config.adaptersRead = platform.adapters.GetAdaptersInfo(&chain) == ERROR_SUCCESS_STATUS;
  for (const AdapterInfo& a : chain) {
    ConfigAdapter adapter;
    adapter.name = a.AdapterName;
    adapter.description = a.Description;
    adapter.type = a.Type;
    adapter.hardwareAddress = a.PhysicalAddress;
    adapter.dhcpEnabled = a.DhcpEnabled != 0;
    if (adapter.dhcpEnabled) adapter.dhcpServer = a.DhcpServer.IpAddress;
    adapter.leaseObtained = a.LeaseObtained;
    adapter.leaseExpires = a.LeaseExpires;
    for (const IpAddrString& ip : a.IpAddressList) {
      if (!ip.IpAddress.empty()) adapter.addresses.emplace_back(ip.IpAddress, ip.IpMask);
    }
    for (const IpAddrString& g : a.GatewayList) {
      if (!g.IpAddress.empty()) adapter.gateways.push_back(g.IpAddress);
    }
    std::vector<IpAddrString> dns;
    if (platform.adapters.GetPerAdapterInfo(a.Index, &dns) == ERROR_SUCCESS_STATUS) {
      for (const IpAddrString& d : dns) {
        if (!d.IpAddress.empty()) adapter.dnsServers.push_back(d.IpAddress);
      }
    }
    config.adapters.push_back(std::move(adapter));
  }
  config.tablesRead = platform.adapters.ReadNetworkTables(&config.tables);
  return config;
}

}  // namespace

void NetworkInfo::RunShowConfig(WorkerCommand, const std::string&, MessageTarget* window) {
  context_.SetTarget(window);
  BeginCommand();
  for (const ConfigTool& tool : kConfigTools) {
    context_.ReportResult(ResultEvent::Began(tool.step));
    const bool ran = RunConsoleCommand(tool.commandLine) == 1;
    Findings found = {{"command", tool.commandLine}};
    if (!ran && !missingTool_.empty()) found.push_back({"tool-missing", missingTool_});
    context_.ReportResult(ResultEvent::Ended(tool.step, ran, std::move(found)));
    if (ran) {
      context_.Report(tool.heading);
      context_.Report(ShownOutsideText(Output(), OutsideLines::Kept));
    } else if (!missingTool_.empty()) {
      // A broken install says so, on a line of its own: the error text without its full stop,
      // then which tool is missing from where.
      const std::string error(tool.errorText, std::strlen(tool.errorText) - 1);
      context_.Report(error + ": " + MissingToolText() + ".\r\n");
    } else {
      context_.Report(tool.errorText);
    }
  }
  // Read only for a front-end that takes it: the dialog's ShowConfig stays as it was.
  if (context_.WantsResults()) {
    context_.ReportResult(
        ResultEvent::Configuration(step_id::CONFIG, ReadNetworkConfig(context_.platform())));
  }
  RunContext::PostDone(window, 0);
}

int32_t NetworkInfo::DumpAdapters() {
  ++statsCounter_;
  if (AdapterCount() <= 0) return 1;
  // The text already in the buffer stays; the blocks go directly after it.
  size_t end = strnlen(dumpText_, sizeof dumpText_);
  if (end == sizeof dumpText_) end = sizeof dumpText_ - 1;
  dumpText_[end] = '\0';
  bool full = false;
  for (int32_t slot = 0; slot < AdapterCount(); ++slot) {
    const AdapterRecord& record = adapters_[slot];
    const size_t blockStart = end;
    const size_t n = sizeof dumpText_;
    AppendLine(dumpText_, n, &end, &full, "  stats %d, \r\n", statsCounter_);
    AppendLine(dumpText_, n, &end, &full, "  Adapter %s, \r\n",
               ShownOutsideText(record.GetDescription()).c_str());
    AppendLine(dumpText_, n, &end, &full, "    numIPAddrs %d, \r\n",
               static_cast<int>(record.IpAddressCount()));
    for (uint32_t k = 0; k < record.IpAddressCount(); ++k) {
      AppendLine(dumpText_, n, &end, &full, "    IPAddrs %s, \r\n",
                 ShownOutsideText(record.GetIpAddress(k)).c_str());
    }
    AppendLine(dumpText_, n, &end, &full, "    SubNet %s, \r\n",
               ShownOutsideText(record.GetIpMask(0)).c_str());
    AppendLine(dumpText_, n, &end, &full, "    Gateway %s, \r\n",
               ShownOutsideText(record.GetGateway(0)).c_str());
    AppendLine(dumpText_, n, &end, &full, "    DNS %s, \r\n",
               ShownOutsideText(record.GetDnsServer(0)).c_str());
    // A block that found no room at all is not reported as an empty piece.
    if (context_.Verbose() && end > blockStart) context_.Report(dumpText_ + blockStart);
  }
  return 1;
}

}  // namespace pelliton
