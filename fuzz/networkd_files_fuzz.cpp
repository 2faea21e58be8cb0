// systemd-networkd's files: a DHCP lease, a link's state and a .network file, all KEY=VALUE
// text.
//
// Input: five bytes of file time (seconds, below 2^40), then the file's text, which every
// parser reads.
#include <arpa/inet.h>

#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/linux/networkd_lease_files.h"

namespace {

bool IsIpv4(const std::string& text) {
  in_addr a;
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  fuzz::FuzzInput input(data, size);
  int64_t fileTime = 0;
  for (int i = 0; i < 5; ++i) fileTime = (fileTime << 8) | input.TakeByte();
  const std::string text = input.TakeRest();

  const DhcpLease lease = ParseNetworkdLease(text, fileTime);
  if (lease.found) {
    FUZZ_CHECK(IsIpv4(lease.address));
    FUZZ_CHECK(lease.server.empty() || IsIpv4(lease.server));
    FUZZ_CHECK(lease.obtained == fileTime);
    FUZZ_CHECK(lease.expires == 0 || lease.expires >= lease.obtained);
    for (const auto& server : lease.dnsServers) {
      FUZZ_CHECK(!server.empty() && text.find(server) != std::string::npos);
    }
  } else {
    FUZZ_CHECK(lease.address.empty() && lease.dnsServers.empty() && lease.expires == 0);
  }

  const NetworkdLinkState state = ParseNetworkdLinkState(text);
  if (!state.found) FUZZ_CHECK(state.leaseFile.empty() && state.networkFile.empty());
  if (state.found) FUZZ_CHECK(text.find('=') != std::string::npos);
  for (const auto& server : state.dnsServers) FUZZ_CHECK(IsIpv4(server));
  FUZZ_CHECK(text.find(state.leaseFile) != std::string::npos);
  FUZZ_CHECK(text.find(state.networkFile) != std::string::npos);

  if (NetworkFileWantsDhcp4(text)) {
    FUZZ_CHECK(text.find("[Network]") != std::string::npos);
    FUZZ_CHECK(text.find("DHCP") != std::string::npos);
  }
  return 0;
}
