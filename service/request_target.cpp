/*
 * Splits a request target into path and query as views, then finds and decodes single values in
 * that query. Nothing is copied until QueryValue decodes, so what SplitTarget returns is good only
 * while the caller's text lives. The path and the query's keys stay as sent; only a value is
 * decoded, and one broken escape voids it.
 */
#include "request_target.h"

namespace pelliton::speedd {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only text is folded, so prefix must be given in lower case.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<RequestTarget> SplitTarget(std::string_view target) {
  if (StartsWithNoCase(target, "http://")) {
    const auto slash = target.find('/', 7);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') return std::nullopt;
  RequestTarget result;
  const auto mark = target.find('?');
  result.path = target.substr(0, mark);
  if (mark != std::string_view::npos) result.query = target.substr(mark + 1);
  return result;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view key,
                                      std::size_t maxLength) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    // The first match decides: if its value is refused, a later duplicate is not tried.
    if (pair.substr(0, eq) != key) continue;
    const std::string_view raw =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Checked before each append and counted in decoded bytes, so a value of exactly maxLength
      // still passes.
      if (value.size() >= maxLength) return std::nullopt;
      if (raw[i] == '+') {
        value.push_back(' ');
      } else if (raw[i] == '%') {
        // "%4" is refused, as i + 2 reaches its size of 2; "%41" gives 4 * 16 + 1 = 65, an "A".
        if (i + 2 >= raw.size()) return std::nullopt;
        const int high = HexDigit(raw[i + 1]);
        const int low = HexDigit(raw[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        value.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      } else {
        value.push_back(raw[i]);
      }
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace pelliton::speedd
