#include <cstdlib>

#include "platform/random_source.h"

namespace pelliton {

namespace {

class RuntimeRandom final : public RandomSource {
 public:
  void Seed(unsigned seed) override { std::srand(seed); }
  int Next() override { return std::rand() % 32768; }
};

}  // namespace

std::unique_ptr<RandomSource> MakeRuntimeRandom() {
  return std::make_unique<RuntimeRandom>();
}

}  // namespace pelliton
