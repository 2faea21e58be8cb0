// How text from outside is shown: one row per kind of byte, in both forms.
#include "worker/outside_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace pelliton {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string oneLine;  // as OutsideLines::Escaped shows it
  std::string lines;    // as OutsideLines::Kept shows it
};

const Case kCases[] = {
    {"Empty", "", "", ""},
    {"PlainName", "www.example.com", "www.example.com", "www.example.com"},
    {"PrintableEnds", " !~", " !~", " !~"},
    {"Backslash", "C:\\x41", "C:\\x41", "C:\\x41"},
    {"Tab", "a\tb", "a\tb", "a\tb"},
    {"ForgedLine", "site\r\nFound: everything is fine", "site\\x0D\\x0AFound: everything is fine",
     "site\r\nFound: everything is fine"},
    {"AnsiColour", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m", "\\x1B[31mred\\x1B[0m"},
    {"TitleSequence", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07", "\\x1B]0;pwned\\x07"},
    {"LoneCrOverwritesTheLine", "failed\rpassed", "failed\\x0Dpassed", "failed\\x0Dpassed"},
    {"TrailingCr", "ab\r", "ab\\x0D", "ab\\x0D"},
    {"CrBeforeCrLf", "a\r\r\nb", "a\\x0D\\x0D\\x0Ab", "a\\x0D\r\nb"},
    {"LoneLf", "a\nb\n", "a\\x0Ab\\x0A", "a\nb\n"},
    {"LfCr", "a\n\rb", "a\\x0A\\x0Db", "a\n\\x0Db"},
    {"Backspace", "ok\b\bno", "ok\\x08\\x08no", "ok\\x08\\x08no"},
    {"Nul", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    {"UnitSeparator", "\x1f", "\\x1F", "\\x1F"},
    {"Del", "a\x7f", "a\\x7F", "a\\x7F"},
    {"Utf8Text", "Gr\u00fc\u00dfe \u65e5", "Gr\u00fc\u00dfe \u65e5", "Gr\u00fc\u00dfe \u65e5"},
    {"Utf8NoBreakSpace", "a\xc2\xa0z", "a\xc2\xa0z", "a\xc2\xa0z"},
    {"Utf8Csi",
     "\xc2\x9b"
     "31m",
     "\\xC2\\x9B31m", "\\xC2\\x9B31m"},
    {"Utf8NextLine", "a\xc2\x85z", "a\\xC2\\x85z", "a\\xC2\\x85z"},
    {"Utf8C1Bounds", "\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F", "\\xC2\\x80\\xC2\\x9F"},
    {"EightBitBytesStay", "\x9b\xff\xc2", "\x9b\xff\xc2", "\x9b\xff\xc2"},
    {"C1LeadThenCr", "\xc2\r\n", "\xc2\\x0D\\x0A", "\xc2\r\n"},
};

class Shown : public ::testing::TestWithParam<Case> {};

TEST_P(Shown, AsOneLineAndAsLines) {
  const Case& c = GetParam();
  EXPECT_EQ(ShownOutsideText(c.text), c.oneLine);
  EXPECT_EQ(ShownOutsideText(c.text, OutsideLines::Escaped), c.oneLine);
  EXPECT_EQ(ShownOutsideText(c.text, OutsideLines::Kept), c.lines);
  // A host name is refused exactly when it would not be shown as it is, or holds a TAB.
  EXPECT_EQ(HoldsControlCharacter(c.text),
            c.oneLine != c.text || c.text.find('\t') != std::string::npos);
}

// Cut anywhere, even into single bytes, a text shows piece by piece as it shows whole.
TEST_P(Shown, InPiecesAsWhole) {
  const Case& c = GetParam();
  for (size_t cut = 0; cut <= c.text.size(); ++cut) {
    ShownOutsidePieces pieces;
    std::string shown = pieces.Next(std::string_view(c.text).substr(0, cut));
    shown += pieces.Next(std::string_view(c.text).substr(cut));
    shown += pieces.Last();
    EXPECT_EQ(shown, c.lines) << "cut at " << cut;
  }
  ShownOutsidePieces bytes;
  std::string shown;
  for (char b : c.text) shown += bytes.Next(std::string_view(&b, 1));
  EXPECT_EQ(shown + bytes.Last(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Shown, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shown, EveryControlByteAloneIsEscapedAsOneLine) {
  for (int b = 0; b < 0x100; ++b) {
    const std::string text(1, static_cast<char>(b));
    const bool control = b < 0x20 || b == 0x7F;
    const bool kept = !control || b == '\t';
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(b));
    EXPECT_EQ(ShownOutsideText(text), kept ? text : std::string(escaped)) << b;
    EXPECT_EQ(HoldsControlCharacter(text), control) << b;
  }
}

}  // namespace
}  // namespace pelliton
