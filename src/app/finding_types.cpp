#include "app/finding_types.h"

namespace pelliton {

const FindingSpec* FindingTypeOf(std::string_view key) {
  for (const FindingSpec& spec : kFindingTypes) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

std::string FindingJsonKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

}  // namespace pelliton
