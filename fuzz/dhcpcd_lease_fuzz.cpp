// dhcpcd's stored DHCPACK: the leased address, the server, the lease time and DNS servers.
//
// Input: one byte; when it is odd the rest is options behind a well-formed 240-byte header
// (so the fuzzer reaches the options at once), otherwise the rest is the whole packet.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/linux/dhcpcd_lease.h"

namespace {

constexpr size_t kOptions = 240;
constexpr int64_t kFileTime = 1'700'000'000;

std::string Dotted(const uint8_t* b) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// Whether text names four bytes somewhere in the packet's options.
bool NamedInOptions(const std::vector<uint8_t>& p, const std::string& text) {
  for (size_t i = kOptions; i + 4 <= p.size(); ++i) {
    if (Dotted(&p[i]) == text) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  fuzz::FuzzInput input(data, size);
  const bool withHeader = (input.TakeByte() & 1) != 0;
  const std::string rest = input.TakeRest();
  std::vector<uint8_t> packet;
  if (withHeader) {
    packet.assign(kOptions, 0);
    packet[0] = 2;  // BOOTREPLY
    packet[16] = 192, packet[17] = 168, packet[18] = 7, packet[19] = 23;
    packet[236] = 99, packet[237] = 130, packet[238] = 83, packet[239] = 99;
  }
  packet.insert(packet.end(), rest.begin(), rest.end());
  packet.shrink_to_fit();  // a read past the packet lands outside its allocation

  const DhcpLease lease = ParseDhcpcdLease(packet, kFileTime);
  const bool cookie = packet.size() >= kOptions && packet[236] == 99 && packet[237] == 130 &&
                      packet[238] == 83 && packet[239] == 99;
  FUZZ_CHECK(lease.found == cookie);
  if (!lease.found) {
    FUZZ_CHECK(lease.address.empty() && lease.server.empty() && lease.dnsServers.empty());
    return 0;
  }
  FUZZ_CHECK(lease.address == Dotted(&packet[16]));
  FUZZ_CHECK(lease.server.empty() || NamedInOptions(packet, lease.server));
  FUZZ_CHECK(lease.dnsServers.size() <= (packet.size() - kOptions) / 4);
  for (const auto& server : lease.dnsServers) FUZZ_CHECK(NamedInOptions(packet, server));
  FUZZ_CHECK(lease.obtained == kFileTime);
  // The lease time is a 32-bit count of seconds.
  if (lease.expires != 0) {
    FUZZ_CHECK(lease.expires >= lease.obtained);
    FUZZ_CHECK(lease.expires - lease.obtained <= int64_t{0xFFFFFFFF});
  }
  return 0;
}
