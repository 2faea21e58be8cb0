// Writes the sample runs' documents to DIR/NAME.json, for the schema check.
#include <cstdio>
#include <string>

#include "app/json_report.h"
#include "json_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_json_samples DIR\n", stderr);
    return 2;
  }
  for (const auto& sample : pelliton::testing::SampleRuns()) {
    const std::string document = pelliton::RunJson(
        sample.run,
        {"1.0.0", pelliton::testing::kSampleExpertUrl, "2025-01-15T10:00:00.000Z", 6.5});
    const std::string path = std::string(argv[1]) + "/" + sample.name + ".json";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr || std::fwrite(document.data(), 1, document.size(), f) != document.size()) {
      std::perror(path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
