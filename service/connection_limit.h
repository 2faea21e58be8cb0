// The cap on open connections, and the process's open-file limit that the cap must fit in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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

// The cap on open connections from one client address (--max-connections-per-client), so one
// client cannot take every slot of the global cap. 0 means no cap: behind a load balancer every
// connection comes from the balancer's address.
class ClientLimit {
 public:
  using Address = std::array<unsigned char, 16>;  // IPv6, or IPv4 mapped into it

  // Holds one place of one address; gives it back when destroyed.
  class Slot {
   public:
    Slot() = default;
    Slot(ClientLimit* owner, const Address& address) : owner_(owner), address_(address) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_), address_(other.address_) {
      other.owner_ = nullptr;
    }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { Release(); }
    void Release();

   private:
    ClientLimit* owner_ = nullptr;  // null when the slot holds nothing
    Address address_{};
  };

  explicit ClientLimit(std::size_t maxPerAddress) : max_(maxPerAddress) {}

  // A slot, or nothing when address holds max connections already (an empty slot without a
  // cap). Safe from every thread.
  std::optional<Slot> TryAcquire(const Address& address);

  std::size_t Open(const Address& address) const;  // connections address holds
  std::size_t Addresses() const;                   // addresses holding any

 private:
  const std::size_t max_;                // 0: no cap, and nothing counted
  mutable std::mutex mutex_;             // guards open_
  std::map<Address, std::size_t> open_;  // only addresses with connections open
};

// Raises the soft limit on open files to the hard limit and returns the soft limit now in
// force (0 when it cannot be read).
std::uint64_t RaiseFileLimit();

}  // namespace pelliton::speedd
