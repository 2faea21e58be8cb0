// The request target: split into path and query, then one key's value read from the query.
// Input: a byte choosing the value limit, the key up to the first line end, then the target.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "request_target.h"

namespace {

using namespace pelliton::speedd;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

bool IsInside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckSplit(std::string_view target, const std::optional<RequestTarget>& split) {
  // The origin form the target stands for: itself, or what follows an absolute form's
  // authority ("/" when nothing does).
  std::string_view origin = target;
  if (StartsWithNoCase(target, "http://")) {
    const size_t slash = target.find('/', 7);
    origin = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  FUZZ_CHECK(split.has_value() == (!origin.empty() && origin.front() == '/'));
  if (!split) return;
  FUZZ_CHECK(!split->path.empty() && split->path.front() == '/');
  FUZZ_CHECK(split->path.find('?') == std::string_view::npos);
  const bool hasQuery = origin.find('?') != std::string_view::npos;
  FUZZ_CHECK(hasQuery || split->query.empty());
  std::string rebuilt(split->path);
  if (hasQuery) rebuilt += "?" + std::string(split->query);
  FUZZ_CHECK(rebuilt == origin);
  // Views into the target itself, unless there is no path to point at.
  if (IsInside(origin, target)) {
    FUZZ_CHECK(IsInside(split->path, target) && IsInside(split->query, target));
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The raw value of the first "key" or "key=..." pair, and whether there is one.
std::optional<std::string_view> FirstRawValue(std::string_view query, std::string_view key) {
  size_t begin = 0;
  while (begin < query.size()) {
    size_t end = query.find('&', begin);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(begin, end - begin);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    begin = end + 1;
  }
  return std::nullopt;
}

// "%XY" escapes and "+" for blanks; nullopt for a "%" without two hex digits.
std::optional<std::string> Decode(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      const int high = Hex(raw[i + 1]);
      const int low = Hex(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(raw[i] == '+' ? ' ' : raw[i]);
    }
  }
  return out;
}

std::string Encode(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void CheckValue(std::string_view query, std::string_view key, size_t maxLength) {
  const std::optional<std::string> value = QueryValue(query, key, maxLength);
  const auto raw = FirstRawValue(query, key);
  std::optional<std::string> expected = raw ? Decode(*raw) : std::nullopt;
  if (expected && expected->size() > maxLength) expected.reset();
  FUZZ_CHECK(value == expected);

  // A pair after the query never wins over one in it, and is found when the query has none.
  // (Not for an empty key, which the empty pair of a trailing "&" would match.)
  if (key.empty() || key.find_first_of("&=") != std::string_view::npos) return;
  const std::string pair = std::string(key) + "=%41";
  const std::string later = query.empty() ? pair : std::string(query) + "&" + pair;
  const auto withLater = QueryValue(later, key, maxLength);
  if (raw) {
    FUZZ_CHECK(withLater == value);
  } else {
    FUZZ_CHECK(withLater == (maxLength >= 1 ? std::optional<std::string>("A") : std::nullopt));
  }
  // A value found, every byte escaped, reads back the same.
  if (value) {
    FUZZ_CHECK(QueryValue(std::string(key) + "=" + Encode(*value), key, maxLength) == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelliton::fuzz::FuzzInput input(data, size);
  static const size_t kLimits[] = {0, 4, 16, 256};
  const size_t maxLength = kLimits[input.TakeByte() % 4];
  const std::string rest = input.TakeRest();
  const size_t newline = rest.find('\n');
  const std::string key = newline == std::string::npos ? "kbps" : rest.substr(0, newline);
  const std::string_view target = newline == std::string::npos
                                      ? std::string_view(rest)
                                      : std::string_view(rest).substr(newline + 1);

  const auto split = SplitTarget(target);
  CheckSplit(target, split);
  CheckValue(split ? split->query : target, key, maxLength);
  return 0;
}
