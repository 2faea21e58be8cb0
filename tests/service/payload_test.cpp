// The download payload: every size is readable to its last byte, a window wraps around to the
// start in at most two pieces, and two services do not send the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "random_payload.h"

namespace pelliton::speedd {
namespace {

std::string Bytes(const RandomPayload& payload, std::size_t offset, std::size_t length) {
  std::string out;
  for (const auto& piece : payload.Window(offset, length))
    out.append(static_cast<const char*>(piece.data()), piece.size());
  return out;
}

TEST(RandomPayload, WindowsWrapAroundInAtMostTwoPiecesForEverySize) {
  // Sizes below, at and past the huge page, and ones no word divides.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{13}, std::size_t{4097}, std::size_t{2 * 1024 * 1024},
        std::size_t{2 * 1024 * 1024 + 3}, std::size_t{8 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    RandomPayload payload(size);
    ASSERT_EQ(payload.size(), size);
    const std::string all = Bytes(payload, 0, size);
    ASSERT_EQ(all.size(), size);
    struct Case {
      std::size_t offset, length;
    };
    for (const Case c : {Case{0, size}, Case{size - 1, 1}, Case{size - 1, size},
                         Case{size / 2, size}, Case{size / 3, size / 2 + 1}}) {
      const auto pieces = payload.Window(c.offset, c.length);
      EXPECT_EQ(pieces[0].size() + pieces[1].size(), c.length);
      // The window is the payload read in a circle from the offset.
      const std::string doubled = all + all;
      EXPECT_EQ(Bytes(payload, c.offset, c.length), doubled.substr(c.offset, c.length));
    }
  }
}

TEST(RandomPayload, TwoPayloadsDiffer) {
  RandomPayload a(1 << 20);
  RandomPayload b(1 << 20);
  EXPECT_NE(Bytes(a, 0, a.size()), Bytes(b, 0, b.size()));
  // Nor does one repeat within itself at a page's distance.
  const std::string bytes = Bytes(a, 0, a.size());
  EXPECT_NE(bytes.substr(0, 4096), bytes.substr(4096, 4096));
}

}  // namespace
}  // namespace pelliton::speedd
