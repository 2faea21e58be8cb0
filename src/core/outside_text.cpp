#include "core/outside_text.h"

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

// 0x80..0x9F alone is a C1 control to a terminal that reads 8-bit bytes.
bool IsC1Byte(unsigned char c) {
  return c >= 0x80 && c <= 0x9F;
}

struct Utf8Match {
  size_t length;  // 0: the bytes there make no character
  bool cutShort;  // every byte there fits, but the text ends before the character does
};

// The UTF-8 character whose lead byte is text[i]; none for a bad lead, an overlong form, a
// surrogate, a code point past U+10FFFF or a byte out of place.
Utf8Match Utf8At(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {0, false};
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return {length, true};
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {0, false};
  }
  return {length, false};
}

// How many bytes at the text's end begin a UTF-8 character that the next piece may complete.
size_t OpenUtf8Tail(std::string_view text) {
  for (size_t i = text.size() > 3 ? text.size() - 3 : 0; i < text.size(); ++i) {
    if (Utf8At(text, i).cutShort) return text.size() - i;
  }
  return 0;
}

struct Unit {
  size_t length;  // bytes
  bool control;   // shown as \xNN, each byte
};

// The character or byte that starts at text[i], with the line ends and TAB that the form keeps
// counted as no control.
Unit UnitAt(std::string_view text, size_t i, OutsideLines lines) {
  const auto c = static_cast<unsigned char>(text[i]);
  const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
  if (c >= 0x80) {
    const Utf8Match match = Utf8At(text, i);
    if (match.length == 0 || match.cutShort) return {1, IsC1Byte(c)};
    return {match.length, c == kC1Lead && IsC1Byte(next)};
  }
  if (!IsC0OrDel(c) || c == kTab) return {1, false};
  if (lines == OutsideLines::Kept && (c == kLf || (c == kCr && next == kLf))) return {1, false};
  return {1, true};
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
    const Unit unit = UnitAt(text, i, lines);
    for (size_t end = i + unit.length; i < end; ++i) {
      if (unit.control) {
        AppendEscaped(&shown, static_cast<unsigned char>(text[i]));
      } else {
        shown.push_back(text[i]);
      }
    }
  }
  return shown;
}

std::string ShownOutsidePieces::Next(std::string_view piece) {
  std::string text = std::move(held_);
  held_.clear();
  text.append(piece);
  size_t hold = OpenUtf8Tail(text);
  if (hold == 0 && !text.empty() && text.back() == kCr) hold = 1;
  held_ = text.substr(text.size() - hold);
  text.resize(text.size() - hold);
  return ShownOutsideText(text, OutsideLines::Kept);
}

std::string ShownOutsidePieces::Last() {
  std::string text = std::move(held_);
  held_.clear();
  return ShownOutsideText(text, OutsideLines::Kept);
}

bool HoldsControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Unit unit = UnitAt(text, i, OutsideLines::Escaped);
    if (unit.control || text[i] == '\t') return true;
    i += unit.length;
  }
  return false;
}

}  // namespace pelliton
