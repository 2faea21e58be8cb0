// The cap on open connections, and the process's open-file limit that the cap must fit in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelliton::speedd {

class ConnectionLimit {
 public:
  // Holds one place under the cap; gives it back when destroyed.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(ConnectionLimit* owner) : owner_(owner) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { Release(); }
    void Release();

   private:
    ConnectionLimit* owner_ = nullptr;  // null when the slot holds nothing
  };

  explicit ConnectionLimit(std::size_t max) : max_(max) {}

  // A slot, or nothing when max connections are open. Safe from every thread.
  std::optional<Slot> TryAcquire();

  std::size_t Open() const { return open_.load(std::memory_order_relaxed); }
  std::size_t Max() const { return max_; }

 private:
  const std::size_t max_;             // the cap
  std::atomic<std::size_t> open_{0};  // slots held now
};

// Raises the soft limit on open files to the hard limit and returns the soft limit now in
// force (0 when it cannot be read).
std::uint64_t RaiseFileLimit();

}  // namespace pelliton::speedd
