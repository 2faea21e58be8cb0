// dhclient's lease database: the last lease block for an interface.
//
// Input: one byte that picks the interface asked for, then the file's text.
#include <arpa/inet.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/linux/dhclient_leases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  fuzz::FuzzInput input(data, size);
  static const char* const kInterfaces[] = {"eth0", "wlan0", "enp0s3", ""};
  const std::string interfaceName = kInterfaces[input.TakeByte() % 4];
  const std::string text = input.TakeRest();

  const DhcpLease lease = ParseDhclientLeases(text, interfaceName);
  if (!lease.found) {
    // Nothing half-read leaks out of a file without a finished block.
    FUZZ_CHECK(lease.address.empty() && lease.server.empty() && lease.dnsServers.empty());
    FUZZ_CHECK(lease.obtained == 0 && lease.expires == 0);
    return 0;
  }
  FUZZ_CHECK(text.find("lease") != std::string::npos);
  FUZZ_CHECK(text.find('{') != std::string::npos && text.find('}') != std::string::npos);
  // Every value is a word of the file.
  FUZZ_CHECK(text.find(lease.address) != std::string::npos);
  FUZZ_CHECK(text.find(lease.server) != std::string::npos);
  for (const auto& server : lease.dnsServers) {
    FUZZ_CHECK(!server.empty());
    FUZZ_CHECK(server.find_first_of(", ") == std::string::npos);
    FUZZ_CHECK(text.find(server) != std::string::npos);
  }
  // A lease is obtained before it expires; a lease time is never negative.
  if (lease.obtained != 0) FUZZ_CHECK(lease.obtained <= lease.expires);
  return 0;
}
