// Each DNS server on its own. The system's lookup asks the configured servers in turn and
// hides which one answered; this service reads the resolver's configuration files as they are
// and sends questions straight to one server each, all at once, in the background, so the
// caller can go on with other probes and collect the replies later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket_address.h"

namespace pelliton {

// The resolver's configuration as files hold it; nullopt where a file cannot be read.
struct ResolverFiles {
  std::optional<std::string> resolvConf;  // /etc/resolv.conf
  // /run/systemd/resolve/resolv.conf: the upstream servers systemd-resolved itself asks.
  std::optional<std::string> resolvedUpstream;
};

// One question: the IPv4 addresses (A records) of a name, asked of one server.
struct DnsQuestion {
  IpAddress server;
  uint16_t port = 53;
  std::string name;
};

enum class DnsReplyKind {
  Addresses,  // the server gave at least one address
  NoAddress,  // the name does not exist, or has no IPv4 address
  Failed,     // a refusal, a server failure, a broken reply, or nothing listening: a quick "no"
  NoAnswer,   // nothing came back within the wait
};

struct DnsReply {
  DnsReplyKind kind = DnsReplyKind::NoAnswer;
  std::vector<IpAddress> addresses;  // for Addresses, in the reply's order, at most 16
  int64_t micros = 0;                // from sending to the reply; 0 for NoAnswer
};

// How long the whole batch waits, in microseconds from its start, given the quickest reply so
// far (0 before any came): each reply that comes may lengthen the wait.
using DnsWaitRule = std::function<int64_t(int64_t quickestMicros)>;

// The questions in flight.
class DnsBatch {
 public:
  virtual ~DnsBatch() = default;
  // Blocks until every question has its reply or the wait is over; one reply per question, in
  // the questions' order. Called once.
  virtual std::vector<DnsReply> Replies() = 0;
};

class DnsServerProbe {
 public:
  virtual ~DnsServerProbe() = default;
  virtual ResolverFiles ReadResolverFiles() = 0;
  // Sends every question at once and returns at once. The rule must give a bounded wait.
  virtual std::unique_ptr<DnsBatch> Ask(std::vector<DnsQuestion> questions, DnsWaitRule wait) = 0;
};

// c-ares over UDP (TCP when a reply is truncated), one channel per question.
std::unique_ptr<DnsServerProbe> MakeLinuxDnsServerProbe();

}  // namespace pelliton
