// Where a transfer goes, and what the verbose report says of it before and after.
#include "speed/test_site.h"

#include <cinttypes>
#include <cstdio>

#include "core/outside_text.h"
#include "speed/address_split.h"
#include "speed/speed_tests.h"

namespace pelliton {

bool SpeedTests::OpenTestSite(char* address, TestSite* site) {
  char* serverName = nullptr;
  char* objectName = nullptr;
  if (!SplitAddress(address, &serverName, &objectName)) return false;
  // The address is the service's reply: outside text.
  *site = {serverName, objectName, ShownOutsideText(serverName), ShownOutsideText(objectName)};
  if (context_.Verbose()) {
    char line[SPEED_LINE_SIZE];
    std::snprintf(line, sizeof line, "lpServerName: %s\r\nuri: %s\r\n", site->shownServer.c_str(),
                  site->shownObject.c_str());
    context_.Report(line);
  }
  return true;
}

void SpeedTests::ReportTransferTotals(const TestSite& site, int64_t bytes, int64_t micros,
                                      double kbps) {
  if (!context_.Verbose()) return;
  char line[SPEED_LINE_SIZE];
  std::snprintf(line, sizeof line,
                "\r\n%s\r\n%s\r\nTotal bytes %" PRId64
                ", \r\nTotal time of program execution =%" PRId64 " useconds,speed=%fkbps\r\n",
                site.shownServer.c_str(), site.shownObject.c_str(), bytes, micros, kbps);
  context_.Report(line);
}

}  // namespace pelliton
