// The runtime's srand/rand pair, behind an interface so tests can see the seed and the draw.
#pragma once

#include <memory>

namespace pelliton {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Seed(unsigned seed) = 0;
  // A number from 0 to 32767.
  virtual int Next() = 0;
};

// srand and rand of the C library (RAND_MAX is above 32767 on glibc, so the draw is folded).
std::unique_ptr<RandomSource> MakeRuntimeRandom();

}  // namespace pelliton
