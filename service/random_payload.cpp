#include "random_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

namespace pelliton::speedd {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// An unnamed file in $TMPDIR (or /tmp) holding bytes, opened read-only; -1 when it cannot be
// made (no such folder, a file system without unnamed files, no room).
int UnnamedFileWith(const unsigned char* bytes, std::size_t size) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size) {
    close(fd);
    return -1;
  }
  // The streams only read it: the descriptor they use cannot write (where /proc can reopen it).
  const int view = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (view < 0) return fd;
  close(fd);
  return view;
}

}  // namespace

RandomPayload::RandomPayload(std::size_t size)
    : size_(size),
      mapped_((std::max<std::size_t>(size, 1) + kHugePage - 1) / kHugePage * kHugePage) {
  // Mapped one huge page more than needed, so an aligned start can be picked within it.
  const std::size_t reserved = mapped_ + kHugePage;
  void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  auto* raw = static_cast<unsigned char*>(area);
  // The first huge-page boundary within the area; the extra page always holds one.
  void* start = area;
  std::size_t space = reserved;
  std::align(kHugePage, mapped_, start, space);
  const std::size_t lead = reserved - space;
  if (lead > 0) munmap(raw, lead);
  if (reserved - lead > mapped_) munmap(raw + lead + mapped_, reserved - lead - mapped_);
  bytes_ = raw + lead;
  madvise(bytes_, mapped_, MADV_HUGEPAGE);  // a hint: without it the pages are small ones
  std::random_device seed;
  std::mt19937_64 generator((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
    const std::uint64_t word = generator();
    std::memcpy(bytes_ + i, &word, std::min(sizeof word, size - i));
  }
  mprotect(bytes_, mapped_, PROT_READ);  // shared by every thread, never written again
  file_ = UnnamedFileWith(bytes_, size_);
}

RandomPayload::~RandomPayload() {
  if (file_ >= 0) close(file_);
  munmap(bytes_, mapped_);
}

std::array<boost::asio::const_buffer, 2> RandomPayload::Window(std::size_t offset,
                                                               std::size_t length) const {
  const std::size_t first = std::min(length, size_ - offset);
  return {boost::asio::const_buffer(bytes_ + offset, first),
          boost::asio::const_buffer(bytes_, length - first)};
}

}  // namespace pelliton::speedd
