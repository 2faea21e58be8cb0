#include "platform/linux/dhcpcd_lease.h"

#include <cstdio>
#include <string>

namespace pelliton {

DhcpLease ParseDhcpcdLease(const std::vector<uint8_t>& p, int64_t fileTime) {
  constexpr size_t YIADDR = 16, COOKIE = 236, OPTIONS = 240;
  DhcpLease lease;
  if (p.size() < OPTIONS || p[COOKIE] != 99 || p[COOKIE + 1] != 130 || p[COOKIE + 2] != 83 ||
      p[COOKIE + 3] != 99) {
    return lease;
  }
  auto ipText = [](const uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::string(text);
  };
  lease.address = ipText(&p[YIADDR]);
  long long leaseTime = -1;
  size_t i = OPTIONS;
  while (i < p.size()) {
    const uint8_t code = p[i];
    if (code == 255) break;
    if (code == 0) {
      ++i;
      continue;
    }
    if (i + 1 >= p.size()) break;
    const size_t length = p[i + 1];
    const uint8_t* data = &p[i + 2];
    if (i + 2 + length > p.size()) break;  // a cut-off option is not read
    if (code == 54 && length == 4) lease.server = ipText(data);
    if (code == 51 && length == 4) {
      leaseTime = (int64_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    }
    if (code == 6) {
      for (size_t k = 0; k + 4 <= length; k += 4) lease.dnsServers.push_back(ipText(data + k));
    }
    if (code == 114) lease.captivePortal.assign(reinterpret_cast<const char*>(data), length);
    i += 2 + length;
  }
  lease.found = true;
  lease.obtained = fileTime;
  if (leaseTime >= 0 && fileTime > 0) lease.expires = fileTime + leaseTime;
  return lease;
}

}  // namespace pelliton
