// Text that comes from outside the program (the host text, proxy settings, what the system and
// the name servers hand out, console tool output, replies from servers) is shown through
// ShownOutsideText before it is reported: a control character in it could otherwise forge a
// line of the report ("\r\nFound: ...") or reach the terminal as an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace pelliton {

enum class OutsideLines {
  Escaped,  // one line's worth (a name, a setting): a line break is shown, never made
  Kept,     // a text of lines (tool output, a reply): its line ends (LF, CR LF) stay
};

// The text with printable characters, TAB, UTF-8 characters and bytes from 0xA0 as they are.
// Shown as \xNN (two upper-case hex digits), each byte: every other C0 control and DEL (ESC,
// NUL, a CR that ends no line, ...), the UTF-8 forms of the C1 controls (U+0080 to U+009F,
// which some terminals act on as they do on ESC sequences), and a byte 0x80..0x9F that is no
// part of a UTF-8 character, itself a C1 control to a terminal that reads 8-bit bytes.
std::string ShownOutsideText(std::string_view text, OutsideLines lines = OutsideLines::Escaped);

// A text of lines that arrives in pieces (a reply read as it comes), shown piece by piece as
// ShownOutsideText(whole, OutsideLines::Kept) shows it whole: a CR or the start of a UTF-8
// character at the end of a piece waits for the next, which decides what it is. Otherwise a
// CR LF cut in two would show as \x0D, a C1 control cut in two would reach the terminal whole,
// and a character cut in two would show its continuation bytes as lone bytes.
class ShownOutsidePieces {
 public:
  std::string Next(std::string_view piece);
  // What is still held, shown as the text's end; call once the text has ended.
  std::string Last();

 private:
  std::string held_;  // at most three bytes
};

// True when the text holds a control character: one that ShownOutsideText shows as \xNN in
// one line's form, or a TAB. No host name holds one.
bool HoldsControlCharacter(std::string_view text);

}  // namespace pelliton
