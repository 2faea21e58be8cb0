// Many HTTP download clients in one process, for the capacity benchmark: CLIENTS connections
// to HOST:PORT, each sending one GET of PATH and reading the answer, at most RATE bytes per
// second each (0: as fast as it comes), spread over THREADS event loops (epoll). Bytes are
// counted from WARMUP seconds after the start for SECONDS seconds; then it prints one line:
//   clients=N connected=N ended_early=N total_gbit=G min_mbit=.. p10_mbit=.. median_mbit=..
//   p90_mbit=.. max_mbit=.. below_90pct=N
// (per-client figures over the window; below_90pct counts clients under 90 % of RATE). A client
// with a bounded rate reads into a receive buffer of five 10 ms ticks of its rate (32 KiB at
// least).
//
//   load_client HOST PORT PATH CLIENTS RATE THREADS WARMUP SECONDS
// A PATH that ends in "{n}" has it replaced by the client's number divided by four.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
  int fd = -1;
  bool sent = false;
  bool connected = false;
  bool ended = false;              // the server closed (or reset) the connection
  bool armed = true;               // registered for input
  double tokens = 0;               // bytes it may read now, when the rate is bounded
  unsigned long long counted = 0;  // bytes inside the window
  std::string request;             // its own request, when PATH numbers the clients
};

struct Shared {
  sockaddr_in address{};
  std::string request;
  double rate = 0;  // bytes per second per client, 0: unbounded
  Clock::time_point windowStart;
  Clock::time_point windowEnd;
};

constexpr auto kTick = std::chrono::milliseconds(10);

void Run(const Shared& shared, std::vector<Client>& clients) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    Client& c = clients[i];
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) continue;
    if (shared.rate > 0) {
      // A slow client's kernel keeps its receive window small. Left to loopback's autotuning
      // (128 KiB and up, 64 KiB segments), 5000 held clients behind a proxy held 2.1 GB of
      // socket memory in this one kernel, past its pressure mark (net.ipv4.tcp_mem, 1.5 GB
      // here): the proxy's sockets dropped segments and waited 200 ms to send them again, and
      // most clients fell below their rate. Five ticks of the rate, at least 32 KiB (the
      // kernel doubles it).
      const int bytes = std::max(32 * 1024, static_cast<int>(shared.rate * 0.05));
      setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    connect(c.fd, reinterpret_cast<const sockaddr*>(&shared.address), sizeof shared.address);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u64 = i;
    epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
    c.tokens = shared.rate * 0.01;
  }
  std::vector<char> buffer(1 << 18);
  std::vector<epoll_event> events(1024);
  auto nextTick = Clock::now() + kTick;
  while (Clock::now() < shared.windowEnd) {
    const auto now = Clock::now();
    if (shared.rate > 0 && now >= nextTick) {
      // Refill every bucket for one tick (at most two ticks' worth held) and re-arm the ones
      // that had run dry.
      nextTick += kTick;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        c.tokens = std::min(c.tokens + shared.rate * 0.01, shared.rate * 0.02);
        if (!c.armed && !c.ended && c.fd >= 0) {
          epoll_event event{};
          event.events = EPOLLIN;
          event.data.u64 = i;
          epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
          c.armed = true;
        }
      }
    }
    const int wait = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count());
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()),
                             shared.rate > 0 ? std::max(wait, 0) : 10);
    for (int k = 0; k < n; ++k) {
      Client& c = clients[events[k].data.u64];
      if (!c.sent && (events[k].events & EPOLLOUT)) {
        c.connected = true;
        const std::string& request = c.request.empty() ? shared.request : c.request;
        c.sent = send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) > 0;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = events[k].data.u64;
        epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
        continue;
      }
      if (!(events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      std::size_t want = buffer.size();
      if (shared.rate > 0)
        want = static_cast<std::size_t>(
            std::max(0.0, std::min<double>(c.tokens, static_cast<double>(buffer.size()))));
      if (want > 0) {
        const ssize_t got = read(c.fd, buffer.data(), want);
        if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
          c.ended = true;
          epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
          continue;
        }
        if (got > 0) {
          c.tokens -= static_cast<double>(got);
          const auto at = Clock::now();
          if (at >= shared.windowStart && at < shared.windowEnd)
            c.counted += static_cast<unsigned long long>(got);
        }
      }
      if (shared.rate > 0 && c.tokens < 1) {
        epoll_event event{};
        event.events = 0;
        event.data.u64 = events[k].data.u64;
        epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
        c.armed = false;
      }
    }
  }
  for (Client& c : clients)
    if (c.fd >= 0) close(c.fd);
  close(epoll);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s HOST PORT PATH CLIENTS RATE THREADS WARMUP SECONDS\n", argv[0]);
    return 2;
  }
  Shared shared;
  shared.address.sin_family = AF_INET;
  shared.address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  inet_pton(AF_INET, argv[1], &shared.address.sin_addr);
  shared.request = std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[1] + ":" + argv[2] +
                   "\r\nConnection: close\r\n\r\n";
  const std::size_t clients = std::strtoul(argv[4], nullptr, 10);
  shared.rate = std::atof(argv[5]);
  const std::size_t threads = std::max<std::size_t>(1, std::strtoul(argv[6], nullptr, 10));
  const double warmup = std::atof(argv[7]);
  const double seconds = std::atof(argv[8]);
  const auto start = Clock::now();
  shared.windowStart =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  shared.windowEnd = shared.windowStart + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));

  std::vector<std::vector<Client>> shares(threads);
  // A PATH ending in "{n}" numbers the clients four by four, as the download test's streams
  // share their test's number: the service then keeps each test's samples apart.
  const std::string path = argv[3];
  const bool numbered = path.size() >= 3 && path.compare(path.size() - 3, 3, "{n}") == 0;
  for (std::size_t i = 0; i < clients; ++i) {
    shares[i % threads].emplace_back();
    if (numbered) {
      shares[i % threads].back().request =
          "GET " + path.substr(0, path.size() - 3) + std::to_string(i / 4) +
          " HTTP/1.1\r\nHost: " + argv[1] + ":" + argv[2] + "\r\nConnection: close\r\n\r\n";
    }
  }
  std::vector<std::thread> running;
  for (auto& share : shares) running.emplace_back([&shared, &share] { Run(shared, share); });
  for (auto& t : running) t.join();

  std::vector<double> mbit;
  std::size_t connected = 0;
  std::size_t early = 0;
  unsigned long long total = 0;
  for (const auto& share : shares) {
    for (const Client& c : share) {
      connected += c.connected;
      early += c.ended;
      total += c.counted;
      mbit.push_back(static_cast<double>(c.counted) * 8 / seconds / 1e6);
    }
  }
  std::sort(mbit.begin(), mbit.end());
  auto at = [&](double q) {
    return mbit.empty()
               ? 0.0
               : mbit[std::min(mbit.size() - 1, static_cast<std::size_t>(q * mbit.size()))];
  };
  const double target = shared.rate * 8 / 1e6;
  const auto below = static_cast<std::size_t>(std::count_if(
      mbit.begin(), mbit.end(), [&](double v) { return target > 0 && v < 0.9 * target; }));
  std::printf(
      "clients=%zu connected=%zu ended_early=%zu total_gbit=%.2f min_mbit=%.1f p10_mbit=%.1f "
      "median_mbit=%.1f p90_mbit=%.1f max_mbit=%.1f below_90pct=%zu\n",
      clients, connected, early, static_cast<double>(total) * 8 / seconds / 1e9, at(0), at(0.1),
      at(0.5), at(0.9), mbit.empty() ? 0.0 : mbit.back(), below);
  return 0;
}
