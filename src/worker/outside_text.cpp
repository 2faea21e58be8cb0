/*
 * Makes control characters visible as hex escapes. ControlAt alone decides what counts as a
 * control and how many bytes it takes; whole texts, pieces and the yes-or-no check all rest on it.
 * The piecewise form holds back a final byte whose meaning depends on its successor.
 */
#include "worker/outside_text.h"

#include <cstddef>
#include <utility>

namespace pelliton {

namespace {

constexpr unsigned char kTab = '\t';
constexpr unsigned char kLf = '\n';
constexpr unsigned char kCr = '\r';
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kC1Lead = 0xC2;  // U+0080..U+009F are C2 80..C2 9F in UTF-8

bool IsC0OrDel(unsigned char c) {
  return c < 0x20 || c == kDel;
}

// The length of the control character that starts at text[i] (0: none), with the line ends
// and TAB that the form keeps counted as no control.
size_t ControlAt(std::string_view text, size_t i, OutsideLines lines) {
  const auto c = static_cast<unsigned char>(text[i]);
  // At the text's end next is 0, so a final CR counts as a control and a lone C2 passes unchanged.
  const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
  if (c == kC1Lead && next >= 0x80 && next <= 0x9F) return 2;
  if (!IsC0OrDel(c) || c == kTab) return 0;
  // The CR of a CR LF is kept here, and its LF on the following call.
  if (lines == OutsideLines::Kept && (c == kLf || (c == kCr && next == kLf))) return 0;
  return 1;
}

void AppendEscaped(std::string* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->append("\\x");
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string ShownOutsideText(std::string_view text, OutsideLines lines) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t control = ControlAt(text, i, lines);
    if (control == 0) {
      shown.push_back(text[i++]);
      continue;
    }
    // Both bytes of a C1 form are escaped: C2 9B becomes \xC2\x9B.
    for (size_t end = i + control; i < end; ++i) {
      AppendEscaped(&shown, static_cast<unsigned char>(text[i]));
    }
  }
  return shown;
}

std::string ShownOutsidePieces::Next(std::string_view piece) {
  std::string text = std::move(held_);
  held_.clear();
  text.append(piece);
  if (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    // "a\r" gives "a" and holds the CR; a following "\nb" then gives "\r\nb", while "b" gives
    // "\x0Db".
    if (last == kCr || last == kC1Lead) {
      held_.push_back(text.back());
      text.pop_back();
    }
  }
  return ShownOutsideText(text, OutsideLines::Kept);
}

std::string ShownOutsidePieces::Last() {
  std::string text = std::move(held_);
  held_.clear();
  return ShownOutsideText(text, OutsideLines::Kept);
}

bool HoldsControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // TAB needs its own test because ControlAt returns 0 for it; the Escaped form makes line ends
    // count too.
    if (text[i] == '\t' || ControlAt(text, i, OutsideLines::Escaped) != 0) return true;
  }
  return false;
}

}  // namespace pelliton
