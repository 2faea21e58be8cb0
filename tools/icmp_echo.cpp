#include "icmp_echo.h"

#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

EchoHost EchoHost::V4(const in_addr& a) {
  EchoHost host;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr = a;
  std::memcpy(&host.address, &v4, sizeof v4);
  return host;
}

std::string EchoHost::Text() const {
  char text[NI_MAXHOST] = {};
  const socklen_t length = family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text, sizeof text, nullptr,
                  0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return text;
}

bool IcmpEcho::Open(int family) {
  family_ = family;
  const int protocol = family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (fd_ < 0) {
    fd_ = socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    raw_ = true;
  }
  if (fd_ < 0) return false;
  id_ = static_cast<uint16_t>(getpid());
  int on = 1;
  // Without IP_RECVERR a router's time-exceeded answer never reaches a datagram socket.
  if (family == AF_INET6) {
    setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
  } else {
    setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  }
  return true;
}

IcmpEcho::~IcmpEcho() {
  if (fd_ >= 0) close(fd_);
}

bool IcmpEcho::SetTtl(int ttl) {
  if (family_ == AF_INET6)
    return setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0;
  return setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

bool IcmpEcho::SetDontFragment() {
  // PROBE rather than DO: DO would refuse a size above the path MTU the kernel cached from an
  // earlier notice, so a later probe would never reach the path.
  if (family_ == AF_INET6) {
    int probe6 = IPV6_PMTUDISC_PROBE;
    return setsockopt(fd_, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &probe6, sizeof probe6) == 0;
  }
  int probe = IP_PMTUDISC_PROBE;
  return setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe) == 0;
}

bool IcmpEcho::Send(const EchoHost& to, uint16_t sequence, EchoOutcome* failure) {
  std::vector<uint8_t> bytes(sizeof(icmphdr) + dataBytes_);
  uint8_t* packet = bytes.data();
  icmphdr header{};
  // ICMPv6's echo header has the same layout; its checksum covers the IPv6 addresses too,
  // which the kernel fills in for both kinds of socket.
  header.type = family_ == AF_INET6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
  header.un.echo.id = htons(id_);
  header.un.echo.sequence = htons(sequence);
  std::memcpy(packet, &header, sizeof header);
  for (size_t i = 0; i < dataBytes_; ++i) packet[sizeof(icmphdr) + i] = 'a' + (i % 23);
  if (family_ != AF_INET6) {
    header.checksum = htons(Checksum(packet, bytes.size()));  // the kernel redoes it for dgram
    std::memcpy(packet, &header, sizeof header);
  }

  sockaddr_storage address = to.address;
  // sendmsg rather than sendto: its header takes the address as it is.
  iovec out{packet, bytes.size()};
  msghdr request{};
  request.msg_name = &address;
  request.msg_namelen = family_ == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  request.msg_iov = &out;
  request.msg_iovlen = 1;
  if (sendmsg(fd_, &request, 0) >= 0) return true;
  // Larger than this machine's own link with the don't-fragment bit set.
  *failure = errno == EMSGSIZE ? EchoOutcome::kTooBig : EchoOutcome::kLocalError;
  return false;
}

EchoResult IcmpEcho::Ping(const EchoHost& to, uint16_t sequence, int waitMs) {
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
    sockaddr_storage peer{};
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
      if (auto answer = ReadError(&message, static_cast<size_t>(n), buffer)) return answer;
      continue;
    }

    ssize_t n = recvmsg(fd_, &message, MSG_DONTWAIT);
    if (n < 0) continue;
    if (auto answer = ReadAnswer(message, static_cast<size_t>(n), buffer)) return answer;
  }
}

std::optional<EchoAnswer> IcmpEcho::ReadError(msghdr* message, size_t length,
                                              const uint8_t* buffer) {
  const bool v6 = family_ == AF_INET6;
  // The request as sent: an IPv4 one may come with its IP header, an IPv6 one never does.
  const uint8_t* original = v6 ? buffer : SkipIpHeader(buffer, &length);
  if (length < sizeof(icmphdr)) return std::nullopt;
  icmphdr sent;
  std::memcpy(&sent, original, sizeof sent);
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
    const bool error4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
    const bool error6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
    if (!(v6 ? error6 : error4)) continue;
    sock_extended_err error;
    std::memcpy(&error, CMSG_DATA(c), sizeof error);
    EchoAnswer answer;
    answer.sequence = ntohs(sent.un.echo.sequence);
    if (error.ee_origin == (v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP)) {
      // The offender's address follows the error (SO_EE_OFFENDER).
      const size_t offender = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      std::memcpy(&answer.result.from.address, CMSG_DATA(c) + sizeof error, offender);
      const bool expired = error.ee_type == (v6 ? ICMP6_TIME_EXCEEDED : ICMP_TIME_EXCEEDED);
      answer.result.outcome = expired ? EchoOutcome::kTtlExpired : EchoOutcome::kUnreachable;
      const bool tooBig =
          v6 ? error.ee_type == ICMP6_PACKET_TOO_BIG
             : error.ee_type == ICMP_DEST_UNREACH && error.ee_code == ICMP_FRAG_NEEDED;
      if (tooBig) {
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
  return std::nullopt;
}

std::optional<EchoAnswer> IcmpEcho::ReadAnswer(const msghdr& message, size_t length,
                                               uint8_t* buffer) {
  const bool v6 = family_ == AF_INET6;
  const uint8_t* icmp = buffer;
  int ttl = 0;
  // A raw IPv4 socket hands over the IP header too; an IPv6 one never does.
  if (raw_ && !v6) {
    if (length >= sizeof(iphdr)) {
      iphdr ip;
      std::memcpy(&ip, buffer, sizeof ip);
      ttl = ip.ttl;
    }
    icmp = SkipIpHeader(buffer, &length);
  }
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
      std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
  }
  if (length < sizeof(icmphdr)) return std::nullopt;
  icmphdr answer;
  std::memcpy(&answer, icmp, sizeof answer);
  EchoHost peer;
  std::memcpy(&peer.address, message.msg_name,
              std::min<size_t>(message.msg_namelen, sizeof peer.address));
  if (answer.type == (v6 ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY)) {
    // A raw socket sees every ICMP packet of the host: only ours count.
    if (raw_ && ntohs(answer.un.echo.id) != id_) return std::nullopt;
    EchoAnswer reply;
    reply.sequence = ntohs(answer.un.echo.sequence);
    reply.result.outcome = EchoOutcome::kReply;
    reply.result.from = peer;
    reply.result.ttl = ttl;
    return reply;
  }
  if (!raw_) return std::nullopt;
  const bool expired = answer.type == (v6 ? ICMP6_TIME_EXCEEDED : ICMP_TIME_EXCEEDED);
  const bool unreachable = answer.type == (v6 ? ICMP6_DST_UNREACH : ICMP_DEST_UNREACH);
  const bool tooBig =
      v6 ? answer.type == ICMP6_PACKET_TOO_BIG : unreachable && answer.code == ICMP_FRAG_NEEDED;
  if (!expired && !unreachable && !tooBig) return std::nullopt;
  // The router quotes our request: its IP header, then the first 8 bytes of our ICMP.
  size_t inner = length - sizeof(icmphdr);
  const uint8_t* quoted = icmp + sizeof(icmphdr);
  if (v6) {
    if (inner < sizeof(ip6_hdr)) return std::nullopt;
    quoted += sizeof(ip6_hdr);
    inner -= sizeof(ip6_hdr);
  } else {
    quoted = SkipIpHeader(quoted, &inner);
  }
  if (inner < sizeof(icmphdr)) return std::nullopt;
  icmphdr ours;
  std::memcpy(&ours, quoted, sizeof ours);
  if (ours.type != (v6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO) || ntohs(ours.un.echo.id) != id_) {
    return std::nullopt;
  }
  EchoAnswer error;
  error.sequence = ntohs(ours.un.echo.sequence);
  error.result.from = peer;
  error.result.outcome = expired ? EchoOutcome::kTtlExpired : EchoOutcome::kUnreachable;
  if (tooBig) {
    error.result.outcome = EchoOutcome::kTooBig;
    uint32_t mtu = 0;
    std::memcpy(&mtu, icmp + 4, sizeof mtu);
    error.result.mtu = v6 ? static_cast<int>(ntohl(mtu)) : ntohs(answer.un.frag.mtu);
  }
  return error;
}

}  // namespace pelliton::tools
