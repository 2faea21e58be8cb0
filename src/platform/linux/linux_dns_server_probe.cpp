// The questions go out through c-ares, one channel per question so that each names a single
// server and c-ares never moves on to another; a thread of the batch's own polls the channels
// until every question has its reply or the caller's wait is over.
#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/dns_server_probe.h"

namespace pelliton {

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
constexpr const char* kResolvedUpstream = "/run/systemd/resolve/resolv.conf";
constexpr size_t kFileCap = 64 * 1024;  // a resolv.conf is a few lines
constexpr size_t kAddressCap = 16;
// A question lost on the way is sent again after a quarter second, then after twice as long
// each time (c-ares doubles it), so one lost packet does not make a server look dead; seven
// tries outlast any wait the caller's rule gives (31.75 s), which is what ends the wait.
constexpr int kResendMs = 250;
constexpr int kTries = 7;
constexpr int kPollSliceMs = 50;

std::optional<std::string> ReadCapped(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kFileCap, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

DnsReplyKind KindOf(int status) {
  switch (status) {
    case ARES_SUCCESS:
      return DnsReplyKind::Addresses;  // until the reply is read
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
      return DnsReplyKind::NoAddress;
    case ARES_ETIMEOUT:
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION:
      return DnsReplyKind::NoAnswer;
    default:
      return DnsReplyKind::Failed;
  }
}

class LinuxDnsBatch final : public DnsBatch {
 public:
  LinuxDnsBatch(std::vector<DnsQuestion> questions, DnsWaitRule wait)
      : questions_(std::move(questions)),
        wait_(std::move(wait)),
        slots_(questions_.size()),
        start_(NowMicros()) {
    for (size_t i = 0; i < questions_.size(); ++i) Start(i);
    thread_ = std::thread([this] { Loop(); });
  }
  ~LinuxDnsBatch() override {
    if (thread_.joinable()) thread_.join();
    for (Slot& slot : slots_) {
      if (slot.channel != nullptr) ares_destroy(slot.channel);
    }
  }

  std::vector<DnsReply> Replies() override {
    if (thread_.joinable()) thread_.join();
    std::vector<DnsReply> replies;
    for (const Slot& slot : slots_) replies.push_back(slot.done ? slot.reply : DnsReply{});
    return replies;
  }

 private:
  struct Slot {
    ares_channel channel = nullptr;
    bool done = false;
    DnsReply reply;
  };
  struct CallbackArg {
    LinuxDnsBatch* batch;
    size_t index;
  };

  void Start(size_t i) {
    Slot& slot = slots_[i];
    const DnsQuestion& q = questions_[i];
    InitLibraryOnce();
    ares_options options{};
    options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_NOCHECKRESP;
    options.timeout = kResendMs;
    options.tries = kTries;
    if (ares_init_options(&slot.channel, &options,
                          ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
      slot.channel = nullptr;
      Finish(i, DnsReplyKind::Failed);
      return;
    }
    ares_addr_port_node server{};
    server.udp_port = q.port;
    server.tcp_port = q.port;
    if (q.server.family == IpAddress::Family::Ipv4) {
      server.family = AF_INET;
      std::memcpy(&server.addr.addr4, q.server.octets.data(), 4);
    } else {
      server.family = AF_INET6;
      std::memcpy(&server.addr.addr6, q.server.octets.data(), 16);
    }
    if (ares_set_servers_ports(slot.channel, &server) != ARES_SUCCESS) {
      Finish(i, DnsReplyKind::Failed);
      return;
    }
    args_.push_back(std::make_unique<CallbackArg>(CallbackArg{this, i}));
    ares_query(slot.channel, q.name.c_str(), ns_c_in, ns_t_a, &LinuxDnsBatch::OnReply,
               args_.back().get());
  }

  static void OnReply(void* arg, int status, int, unsigned char* abuf, int alen) {
    auto* where = static_cast<CallbackArg*>(arg);
    where->batch->Read(where->index, status, abuf, alen);
  }

  void Read(size_t i, int status, const unsigned char* abuf, int alen) {
    if (slots_[i].done) return;
    DnsReplyKind kind = KindOf(status);
    if (kind == DnsReplyKind::NoAnswer) return;  // the wait ended first: left unanswered
    std::vector<IpAddress> addresses;
    if (kind == DnsReplyKind::Addresses) {
      ares_addrttl found[kAddressCap];
      int count = static_cast<int>(kAddressCap);
      const int parsed = ares_parse_a_reply(abuf, alen, nullptr, found, &count);
      if (parsed == ARES_SUCCESS) {
        for (int k = 0; k < count; ++k) {
          Ipv4Address octets;
          std::memcpy(octets.data(), &found[k].ipaddr, 4);
          addresses.push_back(IpAddress::V4(octets));
        }
      }
      if (parsed == ARES_ENODATA || (parsed == ARES_SUCCESS && addresses.empty())) {
        kind = DnsReplyKind::NoAddress;
      } else if (parsed != ARES_SUCCESS) {
        kind = DnsReplyKind::Failed;
      }
    }
    Finish(i, kind, std::move(addresses));
  }

  void Finish(size_t i, DnsReplyKind kind, std::vector<IpAddress> addresses = {}) {
    Slot& slot = slots_[i];
    slot.done = true;
    slot.reply.kind = kind;
    slot.reply.addresses = std::move(addresses);
    slot.reply.micros = std::max<int64_t>(1, NowMicros() - start_);
    if (quickest_ == 0 || slot.reply.micros < quickest_) quickest_ = slot.reply.micros;
  }

  bool AllDone() const {
    return std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.done; });
  }

  // Only this thread touches the channels and the slots until Replies() joins it.
  void Loop() {
    while (!AllDone()) {
      const int64_t left = start_ + wait_(quickest_) - NowMicros();
      if (left <= 0) break;
      std::vector<pollfd> fds;
      std::vector<std::pair<size_t, ares_socket_t>> owners;
      for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].done || slots_[i].channel == nullptr) continue;
        ares_socket_t socks[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(slots_[i].channel, socks, ARES_GETSOCK_MAXNUM);
        for (int k = 0; k < ARES_GETSOCK_MAXNUM; ++k) {
          const bool reads = ARES_GETSOCK_READABLE(bits, k) != 0;
          const bool writes = ARES_GETSOCK_WRITABLE(bits, k) != 0;
          if (!reads && !writes) continue;
          fds.push_back(
              {socks[k], static_cast<short>((reads ? POLLIN : 0) | (writes ? POLLOUT : 0)), 0});
          owners.emplace_back(i, socks[k]);
        }
      }
      const int slice = static_cast<int>(std::min<int64_t>(kPollSliceMs, (left + 999) / 1000));
      poll(fds.data(), fds.size(), slice);
      for (size_t k = 0; k < fds.size(); ++k) {
        const size_t i = owners[k].first;
        if (slots_[i].done) continue;
        const short ready = fds[k].revents;
        const bool readable = (ready & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool writable = (ready & POLLOUT) != 0;
        if (!readable && !writable) continue;
        ares_process_fd(slots_[i].channel, readable ? owners[k].second : ARES_SOCKET_BAD,
                        writable ? owners[k].second : ARES_SOCKET_BAD);
      }
      // A channel with nothing left to wait on (its socket failed) reports through this.
      for (Slot& slot : slots_) {
        if (!slot.done && slot.channel != nullptr) {
          ares_process_fd(slot.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
      }
    }
  }

  const std::vector<DnsQuestion> questions_;
  const DnsWaitRule wait_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<CallbackArg>> args_;
  const int64_t start_;
  int64_t quickest_ = 0;
  std::thread thread_;
};

class LinuxDnsServerProbe final : public DnsServerProbe {
 public:
  ResolverFiles ReadResolverFiles() override {
    return {ReadCapped(kResolvConf), ReadCapped(kResolvedUpstream)};
  }
  std::unique_ptr<DnsBatch> Ask(std::vector<DnsQuestion> questions, DnsWaitRule wait) override {
    return std::make_unique<LinuxDnsBatch>(std::move(questions), std::move(wait));
  }
};

}  // namespace

std::unique_ptr<DnsServerProbe> MakeLinuxDnsServerProbe() {
  return std::make_unique<LinuxDnsServerProbe>();
}

}  // namespace pelliton
