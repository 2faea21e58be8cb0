#include "app/verdict_text.h"

#include <regex>
#include <string_view>

#include "diagnose/verdict_catalogue.h"

namespace pelliton {

namespace {

// The row's printf-like text as a pattern: its literal parts escaped, each %s any text within
// the line (as little as will do), each %d a number.
std::string Pattern(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      out += format[i + 1] == 's' ? "[^\\r\\n]*?" : "-?[0-9]+";
      ++i;
    } else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// CR LF to "\n", and no blanks at a line's end: text for scripts and terminals alike.
std::string PlainLines(const std::string& text) {
  std::string out;
  std::string line;
  const auto flush = [&out, &line](bool lineEnd) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (lineEnd) out += '\n';
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      flush(true);
      ++i;
    } else if (text[i] == '\n') {
      flush(true);
    } else {
      line += text[i];
    }
  }
  flush(false);
  return out;
}

}  // namespace

std::optional<VerdictText> FindVerdictText(const std::string& report,
                                           const std::string& verdictId) {
  for (const VerdictRow& row : kVerdictCatalogue) {
    if (verdictId != row.id) continue;
    // The blanks some headlines end with are no part of the text.
    std::string_view headline = row.headline;
    headline.remove_suffix(headline.size() - (headline.find_last_not_of(' ') + 1));
    // Headline and advice each end where their line does, so a placeholder takes in the dots of
    // an address or a path that the literal after it also holds.
    const std::string lineEnd = " *(?=\\r\\n|$)";
    std::string pattern = "(" + Pattern(headline) + ")" + lineEnd;
    const bool hasAdvice = row.advice[0] != '\0';
    if (hasAdvice) pattern += "(?:\\r\\n\\r\\n(" + Pattern(row.advice) + ")" + lineEnd + ")?";
    std::smatch match;
    // An id with two rows (a mail service up or down) is the row the report shows.
    if (!std::regex_search(report, match, std::regex(pattern))) continue;
    VerdictText text{PlainLines(match[1].str()), std::string()};
    if (hasAdvice) {
      text.advice = match[2].matched ? std::optional(PlainLines(match[2].str())) : std::nullopt;
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace pelliton
