// The small text steps that the lease parsers share.
#pragma once

#include <string>
#include <vector>

namespace pelliton::lease_text {

// s without leading and trailing blanks, tabs and line ends.
std::string Trim(const std::string& s);

// The non-empty parts of s between any of separators.
std::vector<std::string> SplitAny(const std::string& s, const char* separators);

// Whether s is an IPv4 address in dotted form.
bool IsIpv4Text(const std::string& s);

}  // namespace pelliton::lease_text
