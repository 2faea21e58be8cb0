#include "speed/upload_reply.h"

#include <algorithm>
#include <cstdint>

namespace pelliton {

namespace {

using speed_protocol::UploadReceipt;

// A decimal number without leading zeros, at most speed_protocol::kUploadLargestNumber.
bool ParseNumber(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > speed_protocol::kUploadNumberDigits ||
      (text.size() > 1 && text[0] == '0'))
    return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return v <= speed_protocol::kUploadLargestNumber;
}

// Takes "key=value\n" off the front of *text; false when the next line is not that key's.
bool TakeLine(std::string_view* text, std::string_view key, std::string_view* value) {
  const size_t end = text->find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view line = text->substr(0, end);
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
    return false;
  *value = line.substr(key.size() + 1);
  text->remove_prefix(end + 1);
  return true;
}

bool Fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

}  // namespace

bool ParseUploadReply(std::string_view text, UploadReceipt* receipt, std::string* why) {
  if (text.size() > speed_protocol::kUploadReplyCap) return Fail(why, "a reply far too long");
  UploadReceipt r;
  std::string_view value;
  struct Field {
    const char* key;
    std::uint64_t* number;
  };
  const Field fields[] = {
      {"received", &r.received}, {"first", &r.first}, {"last", &r.last}, {"step", &r.step}};
  for (const Field& field : fields) {
    if (!TakeLine(&text, field.key, &value)) return Fail(why, "not the form of a receipt");
    if (!ParseNumber(value, field.number)) return Fail(why, "a count that is not a number");
  }
  if (!TakeLine(&text, "marks", &value)) return Fail(why, "not the form of a receipt");
  if (!text.empty()) return Fail(why, "more than a receipt");
  if (r.step < speed_protocol::kUploadMinStepMicros ||
      r.step > speed_protocol::kUploadMaxStepMicros)
    return Fail(why, "marks at an unusable spacing");
  if (r.first > r.last) return Fail(why, "a last byte before the first");
  const std::uint64_t expected = r.last / r.step - r.first / r.step;
  if (expected > speed_protocol::kUploadMaxMarks) return Fail(why, "too many marks");
  std::uint64_t previous = 0;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view item = value.substr(0, comma);
    std::uint64_t mark = 0;
    if (!ParseNumber(item, &mark)) return Fail(why, "a count that is not a number");
    if (mark < previous || mark > r.received) return Fail(why, "marks that do not add up");
    if (r.marks.size() == expected) return Fail(why, "marks that do not match the times");
    r.marks.push_back(mark);
    previous = mark;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
    if (value.empty()) return Fail(why, "not the form of a receipt");
  }
  if (r.marks.size() != expected) return Fail(why, "marks that do not match the times");
  *receipt = std::move(r);
  return true;
}

std::vector<RateSample> JoinReceipts(const std::vector<UploadReceipt>& receipts) {
  if (receipts.empty()) return {};
  const std::uint64_t step = receipts.front().step;
  std::uint64_t from = UINT64_MAX;
  std::uint64_t to = UINT64_MAX;
  for (const UploadReceipt& r : receipts) {
    if (r.step != step) return {};
    from = std::min(from, r.first / step);
    to = std::min(to, r.last / step);
  }
  std::vector<RateSample> timeline;
  for (std::uint64_t k = from; k <= to; ++k) {
    const std::uint64_t instant = k * step;
    std::uint64_t sum = 0;
    for (const UploadReceipt& r : receipts) {
      if (instant <= r.first) continue;  // nothing yet
      if (instant >= r.last) {
        sum += r.received;
        continue;
      }
      sum += r.marks[instant / step - r.first / step - 1];
    }
    timeline.push_back({static_cast<int64_t>(instant), static_cast<int64_t>(sum)});
  }
  return timeline;
}

}  // namespace pelliton
