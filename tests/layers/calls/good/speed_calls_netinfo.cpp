// Speed-test code that asks the network information for a ping: the way the layers allow.
#include "netinfo/network_info.h"

namespace {

int PingTheGateway(pelliton::NetworkInfo& network) {
  return network.PingDefaultGateway();
}

}  // namespace

int main() {
  // Taking the address is enough for the linker to look the call up; nothing runs.
  int (*volatile probe)(pelliton::NetworkInfo&) = &PingTheGateway;
  return probe == nullptr ? 1 : 0;
}
