// What the service counts for its operators: requests by endpoint and status, bytes moved,
// transfers that a limit ended, written out in Prometheus' text format. Every count is a
// relaxed atomic, added to from any event loop and read by the admin listener's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace pelliton::speedd {

// The limits that end a request or transfer before it is done.
enum class CutBy {
  kRequestTimeout,  // a request head or body not complete in --request-timeout
  kStall,           // a download the client stopped reading for --request-timeout
  kSizeTimeout,     // a --size download not read in --size-timeout
  kHeaderLimit,     // a head over --header-limit (431)
  kBodyLimit,       // a body over --body-limit (413)
};
inline constexpr std::size_t kCutReasons = 5;

class Metrics {
 public:
  // One answered (or timed-out) request: target as received ("-" when unknown), the status
  // sent. Statuses outside 100..599 count as 0.
  void CountRequest(std::string_view target, int status);
  void CountSent(std::uint64_t bytes) { sent_.fetch_add(bytes, std::memory_order_relaxed); }
  void CountReceived(std::uint64_t bytes) { received_.fetch_add(bytes, std::memory_order_relaxed); }
  void CountAccepted() { accepted_.fetch_add(1, std::memory_order_relaxed); }
  void CountCut(CutBy limit) {
    cut_[static_cast<std::size_t>(limit)].fetch_add(1, std::memory_order_relaxed);
  }

  std::uint64_t Requests(std::string_view target, int status) const;
  std::uint64_t Sent() const { return sent_.load(std::memory_order_relaxed); }
  std::uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  std::uint64_t Cut(CutBy limit) const {
    return cut_[static_cast<std::size_t>(limit)].load(std::memory_order_relaxed);
  }

  // The values read at one moment that the counters do not hold themselves.
  struct Gauges {
    std::uint64_t connectionsOpen = 0;
    bool draining = false;
    std::uint64_t accessLinesDropped = 0;
    std::uint64_t errorLinesDropped = 0;
  };

  // The exposition text (version 0.0.4): every family with HELP and TYPE, requests only for
  // the endpoint and status pairs seen.
  std::string Exposition(const Gauges& gauges) const;

  static constexpr std::size_t kEndpointSlots = 16;  // one per endpoint, unknown paths last
  static constexpr std::size_t kStatusSlots = 600;   // 0 and 100..599 used

 private:
  // A request's endpoint label is its path when the path names an endpoint of the service,
  // "other" for anything else, so a client cannot grow the label set. The slot is the
  // endpoint's; its path is kept the first time it is counted.
  std::size_t SlotFor(std::string_view target);
  static std::size_t EndpointSlot(std::string_view target);

  std::array<std::array<std::atomic<std::uint64_t>, kStatusSlots>, kEndpointSlots> requests_{};
  std::array<std::atomic<bool>, kEndpointSlots> named_{};  // labels_[i] set, never changed after
  std::array<std::string, kEndpointSlots> labels_;         // written once, under labelMutex_
  std::mutex labelMutex_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> accepted_{0};
  std::array<std::atomic<std::uint64_t>, kCutReasons> cut_{};
};

}  // namespace pelliton::speedd
