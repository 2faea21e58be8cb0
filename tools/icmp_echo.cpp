#include "icmp_echo.h"

#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace pelliton::tools {

namespace {

using Clock = std::chrono::steady_clock;

uint16_t Checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (length % 2 == 1) sum += data[length - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Skips an IPv4 header when the packet starts with one.
const uint8_t* SkipIpHeader(const uint8_t* p, size_t* length) {
  if (*length >= sizeof(iphdr) && (p[0] >> 4) == 4) {
    size_t header = (p[0] & 0x0F) * 4u;
    if (header >= sizeof(iphdr) && header <= *length) {
      *length -= header;
      return p + header;
    }
  }
  return p;
}

}  // namespace

bool IcmpEcho::Open() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ < 0) {
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw_ = true;
  }
  if (fd_ < 0) return false;
  id_ = static_cast<uint16_t>(getpid());
  int on = 1;
  // Without IP_RECVERR a router's time-exceeded answer never reaches a datagram socket.
  setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  return true;
}

IcmpEcho::~IcmpEcho() {
  if (fd_ >= 0) close(fd_);
}

bool IcmpEcho::SetTtl(int ttl) {
  return setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

bool IcmpEcho::SetDontFragment() {
  // PROBE rather than DO: DO would refuse a size above the path MTU the kernel cached from an
  // earlier notice, so a later probe would never reach the path.
  int probe = IP_PMTUDISC_PROBE;
  return setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe) == 0;
}

bool IcmpEcho::Send(const in_addr& to, uint16_t sequence, EchoOutcome* failure) {
  std::vector<uint8_t> bytes(sizeof(icmphdr) + dataBytes_);
  uint8_t* packet = bytes.data();
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(id_);
  header.un.echo.sequence = htons(sequence);
  std::memcpy(packet, &header, sizeof header);
  for (size_t i = 0; i < dataBytes_; ++i) packet[sizeof(icmphdr) + i] = 'a' + (i % 23);
  header.checksum = htons(Checksum(packet, bytes.size()));  // the kernel redoes it for dgram
  std::memcpy(packet, &header, sizeof header);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = to;
  // sendmsg rather than sendto: its header takes the address as it is.
  iovec out{packet, bytes.size()};
  msghdr request{};
  request.msg_name = &address;
  request.msg_namelen = sizeof address;
  request.msg_iov = &out;
  request.msg_iovlen = 1;
  if (sendmsg(fd_, &request, 0) >= 0) return true;
  // Larger than this machine's own link with the don't-fragment bit set.
  *failure = errno == EMSGSIZE ? EchoOutcome::kTooBig : EchoOutcome::kLocalError;
  return false;
}

EchoResult IcmpEcho::Ping(const in_addr& to, uint16_t sequence, int waitMs) {
  EchoResult result;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  if (!Send(to, sequence, &result.outcome)) return result;
  for (;;) {
    const std::optional<EchoAnswer> answer = Receive(deadline);
    if (!answer) return result;
    if (answer->sequence != sequence) continue;
    result = answer->result;
    if (result.outcome == EchoOutcome::kReply) {
      result.micros =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }
    return result;
  }
}

std::optional<EchoAnswer> IcmpEcho::Receive(Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
    pollfd p{fd_, POLLIN, 0};
    int ready = ppoll(&p, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;

    uint8_t buffer[1500];
    uint8_t control[512];
    sockaddr_in peer{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    if (p.revents & POLLERR) {
      // An ICMP error about one of our requests, or a local failure to send it.
      ssize_t n = recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (n < 0) continue;
      size_t length = static_cast<size_t>(n);
      const uint8_t* original = SkipIpHeader(buffer, &length);
      if (length < sizeof(icmphdr)) continue;
      icmphdr sent;
      std::memcpy(&sent, original, sizeof sent);
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        EchoAnswer answer;
        answer.sequence = ntohs(sent.un.echo.sequence);
        if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
          // The offender's address follows the error (SO_EE_OFFENDER).
          sockaddr_in offender;
          std::memcpy(&offender, CMSG_DATA(c) + sizeof error, sizeof offender);
          answer.result.from = offender.sin_addr;
          answer.result.outcome = error.ee_type == ICMP_TIME_EXCEEDED ? EchoOutcome::kTtlExpired
                                                                      : EchoOutcome::kUnreachable;
          if (error.ee_type == ICMP_DEST_UNREACH && error.ee_code == ICMP_FRAG_NEEDED) {
            answer.result.outcome = EchoOutcome::kTooBig;
            answer.result.mtu = static_cast<int>(error.ee_info);
          }
        } else if (error.ee_errno == EMSGSIZE) {
          answer.result.outcome = EchoOutcome::kTooBig;
          answer.result.mtu = static_cast<int>(error.ee_info);
        } else {
          answer.result.outcome = EchoOutcome::kLocalError;
        }
        return answer;
      }
      continue;
    }

    ssize_t n = recvmsg(fd_, &message, MSG_DONTWAIT);
    if (n < 0) continue;
    size_t length = static_cast<size_t>(n);
    const uint8_t* icmp = buffer;
    int ttl = 0;
    if (raw_) {
      if (length >= sizeof(iphdr)) {
        iphdr ip;
        std::memcpy(&ip, buffer, sizeof ip);
        ttl = ip.ttl;
      }
      icmp = SkipIpHeader(buffer, &length);
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
        std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
      }
    }
    if (length < sizeof(icmphdr)) continue;
    icmphdr answer;
    std::memcpy(&answer, icmp, sizeof answer);
    if (answer.type == ICMP_ECHOREPLY) {
      // A raw socket sees every ICMP packet of the host: only ours count.
      if (raw_ && ntohs(answer.un.echo.id) != id_) continue;
      EchoAnswer reply;
      reply.sequence = ntohs(answer.un.echo.sequence);
      reply.result.outcome = EchoOutcome::kReply;
      reply.result.from = peer.sin_addr;
      reply.result.ttl = ttl;
      return reply;
    }
    if (raw_ && (answer.type == ICMP_TIME_EXCEEDED || answer.type == ICMP_DEST_UNREACH)) {
      // The router quotes our request: its IP header, then the first 8 bytes of our ICMP.
      size_t inner = length - sizeof(icmphdr);
      const uint8_t* quoted = SkipIpHeader(icmp + sizeof(icmphdr), &inner);
      if (inner < sizeof(icmphdr)) continue;
      icmphdr ours;
      std::memcpy(&ours, quoted, sizeof ours);
      if (ours.type != ICMP_ECHO || ntohs(ours.un.echo.id) != id_) continue;
      EchoAnswer error;
      error.sequence = ntohs(ours.un.echo.sequence);
      error.result.from = peer.sin_addr;
      error.result.outcome =
          answer.type == ICMP_TIME_EXCEEDED ? EchoOutcome::kTtlExpired : EchoOutcome::kUnreachable;
      if (answer.type == ICMP_DEST_UNREACH && answer.code == ICMP_FRAG_NEEDED) {
        error.result.outcome = EchoOutcome::kTooBig;
        error.result.mtu = ntohs(answer.un.frag.mtu);
      }
      return error;
    }
  }
}

}  // namespace pelliton::tools
