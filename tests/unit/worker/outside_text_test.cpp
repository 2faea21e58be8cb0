// How text from outside is shown: one row per kind of byte, in both forms.
#include "core/outside_text.h"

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
    // Bytes that are no UTF-8: from 0xA0 they stay, 0x80..0x9F are C1 controls to a terminal
    // that reads 8-bit bytes.
    {"EightBitBytesStay", "\xa0\xff\xc2", "\xa0\xff\xc2", "\xa0\xff\xc2"},
    {"LoneCsiByte",
     "a\x9b"
     "2Jb",
     "a\\x9B2Jb", "a\\x9B2Jb"},
    {"LoneC1Bounds", "\x80\x9f\xa0", "\\x80\\x9F\xa0", "\\x80\\x9F\xa0"},
    {"Latin1ThenCsi", "caf\xe9\x9b", "caf\xe9\\x9B", "caf\xe9\\x9B"},
    {"Utf8ContinuationsStay", "\xe2\x9b\x94 \xf0\x9f\x98\x80", "\xe2\x9b\x94 \xf0\x9f\x98\x80",
     "\xe2\x9b\x94 \xf0\x9f\x98\x80"},
    {"Utf8CutShortThenText", "\xe2\x9bx", "\xe2\\x9Bx", "\xe2\\x9Bx"},
    {"Utf8CutShortAtTheEnd", "\xf0\x9f\x98", "\xf0\\x9F\\x98", "\xf0\\x9F\\x98"},
    {"OverlongForm", "\xe0\x9b\xa0", "\xe0\\x9B\xa0", "\xe0\\x9B\xa0"},
    {"Surrogate", "\xed\xa0\x9b", "\xed\xa0\\x9B", "\xed\xa0\\x9B"},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80", "\xf4\\x90\\x80\\x80"},
    {"C1FormAfterALead", "\xc3\xc2\x9b", "\xc3\\xC2\\x9B", "\xc3\\xC2\\x9B"},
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
    const bool control = b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F);
    const bool kept = !control || b == '\t';
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(b));
    EXPECT_EQ(ShownOutsideText(text), kept ? text : std::string(escaped)) << b;
    EXPECT_EQ(HoldsControlCharacter(text), control) << b;
  }
}

}  // namespace
}  // namespace pelliton
