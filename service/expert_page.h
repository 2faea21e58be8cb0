// The help page behind the Ask Expert button. It explains, in a user's words, each "Found:"
// verdict of the troubleshooter and what to do next.
#pragma once

#include <string_view>

namespace pelliton::speedd {

// The whole HTML page; it is fixed text.
std::string_view ExpertPage();

}  // namespace pelliton::speedd
