// The download streams' own TCP state, kept for the client that asked until it fetches it: the
// client learns its loaded round trip and what held the stream back from the sender, which it
// cannot see from its own end. Bounded: a fixed number of keys, the oldest dropped first, and
// at most speed_protocol::kMaxSenderSamples samples per key. Safe from every thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/speed_protocol.h"

namespace pelliton::speedd {

// Keys kept at once (a download test is one key: 1024 tests are 4096 streams), and how long a
// key's samples wait to be fetched. At most kSenderSampleKeys x kMaxSenderSamples samples of
// 88 bytes are held (92 MB); a 4 s test's four streams take 320 of a key's 1024.
inline constexpr std::size_t kSenderSampleKeys = 1024;
inline constexpr std::chrono::seconds kSenderSampleKeep{60};

class SenderSampleStore {
 public:
  using Clock = std::chrono::steady_clock;

  // A number for a new connection's samples, unique for the service's life.
  std::uint64_t NextConnection();
  // Keeps a sample under key (the client's address and its request number). False once the
  // key holds kMaxSenderSamples: its streams need sample no more.
  bool Add(const std::string& key, const speed_protocol::SenderSample& sample,
           Clock::time_point now = Clock::now());
  // The samples under key in the order added, then forgotten; none for an unknown key.
  std::vector<speed_protocol::SenderSample> Take(const std::string& key,
                                                 Clock::time_point now = Clock::now());

 private:
  struct Entry {
    Clock::time_point added;
    std::vector<speed_protocol::SenderSample> samples;
  };
  void DropStale(Clock::time_point now);  // mutex_ held

  std::mutex mutex_;
  // Guarded by mutex_: the samples by key, and the keys oldest first (a key taken early stays
  // in the order until it comes to the front or is added again).
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::pair<std::string, Clock::time_point>> order_;
  std::uint64_t connections_ = 0;
};

// The key for a client's address (without its port) and its request's number.
std::string SenderSampleKey(std::string_view clientAddress, std::string_view number);

// Reads one sample of the connection's TCP state; false when the kernel gives none. at: the
// sample's time since the connection's first body byte.
bool ReadSenderSample(int fd, std::uint64_t connection, std::uint64_t at,
                      speed_protocol::SenderSample* sample);

}  // namespace pelliton::speedd
