// Where a transfer goes, and what the verbose report says of it before and after.
#include "speed/test_site.h"

#include <cinttypes>
#include <cstdio>

#include "speed/address_split.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

bool ProbeEngine::OpenTestSite(char* address, TestSite* site) {
  char* serverName = nullptr;
  char* objectName = nullptr;
  if (!SplitAddress(address, &serverName, &objectName)) return false;
  // The address is the service's reply: outside text.
  *site = {serverName, objectName, ShownOutsideText(serverName), ShownOutsideText(objectName)};
  if (g_verbose) {
    std::snprintf(textBuffer, sizeof textBuffer, "lpServerName: %s\r\nuri: %s\r\n",
                  site->shownServer.c_str(), site->shownObject.c_str());
    Report(textBuffer);
  }
  return true;
}

void ProbeEngine::ReportTransferTotals(const TestSite& site, int64_t bytes, int64_t micros,
                                       double kbps) {
  if (!g_verbose) return;
  std::snprintf(textBuffer, sizeof textBuffer,
                "\r\n%s\r\n%s\r\nTotal bytes %" PRId64
                ", \r\nTotal time of program execution =%" PRId64 " useconds,speed=%fkbps\r\n",
                site.shownServer.c_str(), site.shownObject.c_str(), bytes, micros, kbps);
  Report(textBuffer);
}

}  // namespace pelliton
