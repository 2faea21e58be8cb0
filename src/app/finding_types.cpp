#include "app/finding_types.h"

namespace pelliton {

const FindingTyping* FindingTypeOf(std::string_view key) {
  for (const FindingTyping& typing : kFindingTypes) {
    if (typing.key == key) return &typing;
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
