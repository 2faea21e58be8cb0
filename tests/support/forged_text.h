// What a hostile peer, system or setting would hand the engine to spoof its report: a line
// that passes for a verdict and an escape sequence that clears the terminal, and how the
// report must show them instead.
#pragma once

#include <string>

namespace pelliton::testing {

// For text meant for one line (a name, an address, a setting): a line break forges the line.
inline const std::string kForgedLine = "\r\nFound: everything is fine\x1b[2J";
inline const std::string kForgedLineShown = "\\x0D\\x0AFound: everything is fine\\x1B[2J";

// For text of lines (tool output, a reply): its line ends stay, but a lone CR, which would
// write over the line before it, and the escape sequence do not.
inline const std::string kForgedLines = "\x1b[2J\rFound: everything is fine\r\n";
inline const std::string kForgedLinesShown = "\\x1B[2J\\x0DFound: everything is fine\r\n";

}  // namespace pelliton::testing
