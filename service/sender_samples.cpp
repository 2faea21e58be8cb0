#include "sender_samples.h"

// The kernel's own header: the C library's tcp_info stops before the fields read here.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pelliton::speedd {

// The memory bound stated in the header counts samples of this size.
static_assert(sizeof(speed_protocol::SenderSample) == 88);

std::uint64_t SenderSampleStore::NextConnection() {
  const std::lock_guard lock(mutex_);
  return ++connections_;
}

void SenderSampleStore::DropStale(Clock::time_point now) {
  // Keys taken leave their place in the order behind; past a bound the order is rebuilt from
  // the keys still held, so it never outgrows them by much.
  if (order_.size() > 4 * kSenderSampleKeys) {
    std::erase_if(order_, [this](const auto& placed) {
      const auto found = entries_.find(placed.first);
      return found == entries_.end() || found->second.added != placed.second;
    });
  }
  // An order entry whose key was added again later (another time) is not that key's age.
  while (!order_.empty()) {
    const auto& [key, added] = order_.front();
    const auto found = entries_.find(key);
    const bool current = found != entries_.end() && found->second.added == added;
    if (current && now - added <= kSenderSampleKeep && entries_.size() <= kSenderSampleKeys) break;
    if (current) entries_.erase(found);
    order_.pop_front();
  }
}

bool SenderSampleStore::Add(const std::string& key, const speed_protocol::SenderSample& sample,
                            Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    found = entries_.emplace(key, Entry{now, {}}).first;
    order_.emplace_back(key, now);
    DropStale(now);
    found = entries_.find(key);
    if (found == entries_.end()) return false;
  }
  if (found->second.samples.size() >= speed_protocol::kMaxSenderSamples) return false;
  found->second.samples.push_back(sample);
  return true;
}

std::vector<speed_protocol::SenderSample> SenderSampleStore::Take(const std::string& key,
                                                                  Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  DropStale(now);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return {};
  std::vector<speed_protocol::SenderSample> samples = std::move(found->second.samples);
  entries_.erase(found);
  return samples;
}

std::string SenderSampleKey(std::string_view clientAddress, std::string_view number) {
  return std::string(clientAddress) + " " + std::string(number);
}

bool ReadSenderSample(int fd, std::uint64_t connection, std::uint64_t at,
                      speed_protocol::SenderSample* sample) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // Older kernels fill less of the structure; what they leave out reads as 0.
  *sample = {};
  sample->connection = connection;
  sample->at = at;
  sample->rtt = info.tcpi_rtt;
  sample->minRtt = info.tcpi_min_rtt;
  sample->busy = info.tcpi_busy_time;
  sample->rwndLimited = info.tcpi_rwnd_limited;
  sample->sndbufLimited = info.tcpi_sndbuf_limited;
  sample->retrans = info.tcpi_total_retrans;
  sample->segsOut = info.tcpi_segs_out;
  sample->deliveryRate = info.tcpi_delivery_rate;
  sample->peerWindow = info.tcpi_snd_wnd;
  return true;
}

}  // namespace pelliton::speedd
