// Runs as the CLI records them, one of each kind of document, for the JSON tests and for the
// schema check of the documents they make.
#pragma once

#include <string>
#include <vector>

#include "app/run_record.h"

namespace pelliton::testing {

struct SampleRun {
  std::string name;
  RunRecord run;
};

std::vector<SampleRun> SampleRuns();

inline constexpr const char* kSampleExpertUrl = "http://speed.test/kestrune/expert.php";

}  // namespace pelliton::testing
