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

// The text with printable characters, TAB and bytes from 0x80 as they are, except the two-byte
// UTF-8 forms of the C1 controls (U+0080 to U+009F), which some terminals act on as they do on
// ESC sequences. Every other control byte (ESC, DEL, NUL, a CR that ends no line, ...) is shown
// as \xNN, two upper-case hex digits.
std::string ShownOutsideText(std::string_view text, OutsideLines lines = OutsideLines::Escaped);

// A text of lines that arrives in pieces (a reply read as it comes), shown piece by piece as
// ShownOutsideText(whole, OutsideLines::Kept) shows it whole: a CR or the lead byte of a C1
// form at the end of a piece waits for the next, which decides what it is. Otherwise a CR LF
// cut in two would show as \x0D, and a C1 control cut in two would reach the terminal whole.
class ShownOutsidePieces {
 public:
  std::string Next(std::string_view piece);
  // What is still held, shown as the text's end; call once the text has ended.
  std::string Last();

 private:
  std::string held_;  // at most one byte
};

// True when the text holds a control character: one that ShownOutsideText shows as \xNN in
// one line's form, or a TAB. No host name holds one.
bool HoldsControlCharacter(std::string_view text);

}  // namespace pelliton
