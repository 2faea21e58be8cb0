#include "sender_samples.h"

// The kernel's own header: the C library's tcp_info stops before the fields read here.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace pelliton::speedd {

std::uint64_t SenderSampleStore::NextConnection() {
  const std::lock_guard lock(mutex_);
  return ++connections_;
}

void SenderSampleStore::DropStale(Clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().added > kSenderSampleKeep)
    entries_.pop_front();
}

void SenderSampleStore::Add(const std::string& key, const speed_protocol::SenderSample& sample,
                            Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  DropStale(now);
  auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (found == entries_.end()) {
    if (entries_.size() == kSenderSampleKeys) entries_.pop_front();
    entries_.push_back({key, now, {}});
    found = entries_.end() - 1;
  }
  if (found->samples.size() < speed_protocol::kMaxSenderSamples) found->samples.push_back(sample);
}

std::vector<speed_protocol::SenderSample> SenderSampleStore::Take(const std::string& key,
                                                                  Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  DropStale(now);
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (found == entries_.end()) return {};
  std::vector<speed_protocol::SenderSample> samples = std::move(found->samples);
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
