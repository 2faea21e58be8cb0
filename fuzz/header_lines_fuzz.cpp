// Request header text as the HTTP client takes it: split into lines, checked, then merged
// into the request's headers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/http_request_text.h"

namespace {

std::string NameOf(const std::string& line) {
  std::string name = line.substr(0, line.find(':'));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  // No terminator: the length alone must bound the reads.
  std::unique_ptr<char[]> text(new char[size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  const std::vector<std::string> before = {"Host: example.test", "Accept: */*"};
  std::vector<std::string> lines = before;
  const bool ok = ParseHeaderLines(text.get(), size, &lines);
  if (!ok) {
    FUZZ_CHECK(lines == before);
    return 0;
  }
  FUZZ_CHECK(std::equal(before.begin(), before.end(), lines.begin()));
  const std::vector<std::string> added(lines.begin() + before.size(), lines.end());
  size_t total = 0;
  for (const auto& line : added) {
    // Each line a "Name: value" that cannot start another line or end the head.
    FUZZ_CHECK(!line.empty());
    const size_t colon = line.find(':');
    FUZZ_CHECK(colon != std::string::npos && colon > 0);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(line.find('\0') == std::string::npos);
    for (size_t i = 0; i < colon; ++i) FUZZ_CHECK(line[i] > 0x20 && line[i] < 0x7F);
    total += line.size();
  }
  FUZZ_CHECK(total <= size);

  // Merged: every name added is there once more at most, with the last line given for it.
  std::vector<std::string> headers = before;
  MergeHeaderLines(added, &headers);
  FUZZ_CHECK(headers.size() <= before.size() + added.size());
  for (size_t i = 0; i < added.size(); ++i) {
    const std::string name = NameOf(added[i]);
    bool later = false;
    for (size_t k = i + 1; k < added.size(); ++k) later = later || NameOf(added[k]) == name;
    if (later) continue;
    size_t count = 0;
    bool present = false;
    for (const auto& h : headers) {
      if (NameOf(h) != name) continue;
      ++count;
      present = present || h == added[i];
    }
    FUZZ_CHECK(present);
    FUZZ_CHECK(count == 1);
  }
  return 0;
}
