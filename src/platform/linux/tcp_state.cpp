#include "platform/linux/tcp_state.h"

// The kernel's own header: the C library's tcp_info stops before the fields read here.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pelliton {

bool ReadTcpSample(int fd, TcpSample* sample) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // Older kernels fill less of the structure; what they leave out reads as 0.
  *sample = {};
  sample->rttMicros = info.tcpi_rtt;
  sample->minRttMicros = info.tcpi_min_rtt;
  sample->busyMicros = static_cast<int64_t>(info.tcpi_busy_time);
  sample->rwndLimitedMicros = static_cast<int64_t>(info.tcpi_rwnd_limited);
  sample->sndbufLimitedMicros = static_cast<int64_t>(info.tcpi_sndbuf_limited);
  sample->retransmits = info.tcpi_total_retrans;
  sample->segmentsOut = info.tcpi_segs_out;
  sample->deliveryRate = static_cast<int64_t>(info.tcpi_delivery_rate);
  sample->peerWindow = info.tcpi_snd_wnd;
  return true;
}

}  // namespace pelliton
