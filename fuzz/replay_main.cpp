// The driver that stands in for libFuzzer in ordinary builds: it runs every seed file through
// the target, then a fixed number of pseudo-random mutations of the seeds. The mutations are
// the same on every run, so a failure repeats; ASan and UBSan builds check each input too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxInput = 4096;  // libFuzzer's default input limit

// Bytes and pieces that the parsers split at or look for.
const char kSpecialBytes[] = "|:/@%[]#?;{}=\r\n\t 0123456789";
const char* const kTokens[] = {"://",      "HTTP/1.1 200 OK\r\n",
                               "lease {",  "};",
                               "\r\n",     "(0% loss),",
                               "31%",      "nameserver ",
                               "DHCP=yes", "[Network]\n",
                               "ADDRESS=", "Reply from ",
                               "[::1]:80", "user:pw@",
                               "epoch ",   "c\x82Sc"};

// xorshift64*: small, and the same sequence everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed != 0 ? seed : 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }

 private:
  uint64_t state_;
};

void Mutate(Bytes& b, const std::vector<Bytes>& seeds, Random& random) {
  const size_t op = random.Below(9);
  const size_t at = random.Below(b.size() + 1);
  switch (op) {
    case 0:  // flip one bit
      if (!b.empty()) b[random.Below(b.size())] ^= static_cast<uint8_t>(1u << random.Below(8));
      break;
    case 1:  // replace a byte
      if (!b.empty()) b[random.Below(b.size())] = static_cast<uint8_t>(random.Next());
      break;
    case 2:  // insert a random byte
      b.insert(b.begin() + at, static_cast<uint8_t>(random.Next()));
      break;
    case 3:  // insert a byte the parsers care about, NUL included
      b.insert(b.begin() + at,
               static_cast<uint8_t>(kSpecialBytes[random.Below(sizeof kSpecialBytes)]));
      break;
    case 4: {  // delete a run
      const size_t n = std::min(b.size() - std::min(at, b.size()), 1 + random.Below(16));
      b.erase(b.begin() + at, b.begin() + at + n);
      break;
    }
    case 5: {  // repeat a run
      if (b.empty()) break;
      const size_t from = random.Below(b.size());
      const size_t n = std::min(b.size() - from, 1 + random.Below(64));
      Bytes run(b.begin() + from, b.begin() + from + n);
      const size_t times = 1 + random.Below(8);
      for (size_t i = 0; i < times; ++i) b.insert(b.begin() + at, run.begin(), run.end());
      break;
    }
    case 6: {  // splice: this input's head, another seed's tail
      const Bytes& other = seeds[random.Below(seeds.size())];
      const size_t from = random.Below(other.size() + 1);
      b.resize(at);
      b.insert(b.end(), other.begin() + from, other.end());
      break;
    }
    case 7:  // cut off
      b.resize(at);
      break;
    default: {  // insert a token
      const char* token = kTokens[random.Below(std::size(kTokens))];
      b.insert(b.begin() + at, token, token + std::strlen(token));
      break;
    }
  }
  if (b.size() > kMaxInput) b.resize(kMaxInput);
}

// Each input in a buffer of exactly its size, so a read past its end is caught.
void RunOne(const Bytes& input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  pelliton::fuzz::SetCurrentInput(input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  pelliton::fuzz::SetCurrentInput(nullptr, 0);
}

bool ReadSeed(const fs::path& path, std::vector<Bytes>* seeds) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > kMaxInput) bytes.resize(kMaxInput);
  seeds->push_back(std::move(bytes));
  return true;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] SEED_FILE_OR_DIR...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long mutations = 2000;
  unsigned long long randomSeed = 1;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--mutations" || arg == "--seed") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0') return Usage(argv[0]);
      if (arg == "--mutations") {
        mutations = static_cast<unsigned long>(value);
      } else {
        randomSeed = value;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(argv[0]);
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) return Usage(argv[0]);

  std::vector<Bytes> seeds;
  for (const auto& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) ReadSeed(file, &seeds);
    } else if (!ReadSeed(path, &seeds)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  // A target without seeds would pass without having run anything.
  if (seeds.empty()) {
    std::fprintf(stderr, "%s: no seed files found\n", argv[0]);
    return 1;
  }

  for (const auto& seed : seeds) RunOne(seed);
  Random random(randomSeed);
  for (unsigned long i = 0; i < mutations; ++i) {
    Bytes input = seeds[random.Below(seeds.size())];
    const size_t steps = 1 + random.Below(5);
    for (size_t s = 0; s < steps; ++s) Mutate(input, seeds, random);
    RunOne(input);
  }
  std::printf("%s: %zu seeds and %lu mutations, every property held\n", argv[0], seeds.size(),
              mutations);
  return 0;
}
