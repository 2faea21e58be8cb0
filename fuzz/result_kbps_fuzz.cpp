// The kbps value of the result pages, as it arrives in their query, and the HTML escaping of
// page text: an accepted value is a plain finite figure that prints back as written, and the
// page shows it as figures only.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "html_text.h"
#include "result_page.h"

namespace {

using namespace pelliton::speedd;

// What the client's "%f" may write: digits with at most one ".", at least one digit.
bool IsKbpsText(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  size_t digits = 0;
  size_t points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

// The entities HtmlEscape writes, in the order of the bytes they stand for.
constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
constexpr std::string_view kEscaped = "&<>\"'";

void CheckEscape(std::string_view text) {
  const std::string out = HtmlEscape(text);
  FUZZ_CHECK(out.find_first_of("<>\"'") == std::string::npos);
  // Every "&" opens one of the entities, and reading them back gives the text again.
  std::string back;
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '&') {
      back.push_back(out[i++]);
      continue;
    }
    bool known = false;
    for (size_t e = 0; e < std::size(kEntities); ++e) {
      if (out.compare(i, kEntities[e].size(), kEntities[e]) == 0) {
        back.push_back(kEscaped[e]);
        i += kEntities[e].size();
        known = true;
        break;
      }
    }
    FUZZ_CHECK(known);
  }
  FUZZ_CHECK(back == text);
}

// "12.35 kbit/s": digits, a point, two digits, then the unit.
bool IsFigure(const std::string& text, std::string_view unit) {
  if (text.size() <= unit.size() + 3) return false;
  if (text.compare(text.size() - unit.size(), unit.size(), unit) != 0) return false;
  const std::string number = text.substr(0, text.size() - unit.size());
  const size_t point = number.find('.');
  if (point == 0 || point == std::string::npos || point + 3 != number.size()) return false;
  return number.find_first_not_of("0123456789.") == std::string::npos &&
         number.find('.', point + 1) == std::string::npos;
}

// With at most 15 digits from the first non-zero one, a double keeps every digit written, so
// printing it with as many decimals as the text gives the text without its leading zeros.
void CheckRoundTrip(std::string_view text, double kbps) {
  const size_t point = text.find('.');
  std::string whole(text.substr(0, point));
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  whole.erase(0, whole.find_first_not_of('0'));
  FUZZ_CHECK(kbps <= std::pow(10.0, static_cast<double>(whole.size())));
  if (!whole.empty()) FUZZ_CHECK(kbps >= std::pow(10.0, static_cast<double>(whole.size() - 1)));

  std::string digits = whole + std::string(fraction);
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > 15) return;
  char printed[80];
  std::snprintf(printed, sizeof printed, "%.*f", static_cast<int>(fraction.size()), kbps);
  std::string expected = whole.empty() ? "0" : whole;
  if (!fraction.empty()) expected += "." + std::string(fraction);
  FUZZ_CHECK(expected == printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckEscape(text);

  const auto kbps = ParseKbps(text);
  FUZZ_CHECK(kbps.has_value() == IsKbpsText(text));
  if (!kbps) return 0;
  FUZZ_CHECK(std::isfinite(*kbps) && *kbps >= 0.0);
  CheckRoundTrip(text, *kbps);

  const std::string kbit = KbitText(*kbps);
  const std::string mbit = MbitText(*kbps);
  FUZZ_CHECK(IsFigure(kbit, " kbit/s"));
  FUZZ_CHECK(IsFigure(mbit, " Mbit/s"));
  FUZZ_CHECK(std::fabs(std::strtod(kbit.c_str(), nullptr) - *kbps) <= 0.005 + *kbps * 1e-15);
  const ResultKind kind = size % 2 == 0 ? ResultKind::kDownload : ResultKind::kUpload;
  const std::string page = ResultPage(kind, *kbps);
  FUZZ_CHECK(page.find("<p class=\"kbit\">" + kbit + "</p>") != std::string::npos);
  FUZZ_CHECK(page.find("<p class=\"speed\">" + mbit + "</p>") != std::string::npos);
  for (unsigned char c : page) FUZZ_CHECK((c >= 0x20 && c < 0x7F) || c == '\n');
  return 0;
}
