#include "random_payload.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace pelliton::speedd {

RandomPayload::RandomPayload(std::size_t size) : bytes_(size) {
  std::random_device seed;
  std::mt19937_64 generator((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
    const std::uint64_t word = generator();
    std::memcpy(bytes_.data() + i, &word, std::min(sizeof word, size - i));
  }
}

std::array<boost::asio::const_buffer, 2> RandomPayload::Window(std::size_t offset,
                                                               std::size_t length) const {
  const std::size_t first = std::min(length, bytes_.size() - offset);
  return {boost::asio::const_buffer(bytes_.data() + offset, first),
          boost::asio::const_buffer(bytes_.data(), length - first)};
}

}  // namespace pelliton::speedd
