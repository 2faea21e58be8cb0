// Text placed into HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace pelliton::speedd {

// Escapes &, <, >, " and ' so the text is inert in element content and in quoted attributes.
std::string HtmlEscape(std::string_view text);

}  // namespace pelliton::speedd
