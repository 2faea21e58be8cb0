// The request target of an HTTP request, split into path and query, and query values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelliton::speedd {

struct RequestTarget {
  std::string_view path;   // from the first "/" up to "?" (not decoded)
  std::string_view query;  // after the first "?", empty when there is none
};

// Origin form ("/path?query") or absolute form ("http://authority/path?query", as proxies may
// send it). Anything else (asterisk form, authority form, a bare word) has no place here.
std::optional<RequestTarget> SplitTarget(std::string_view target);

// The first value of key in an "a=1&b=2" query, percent-decoded ("+" is a blank); nullopt when
// the key is absent or its value has a broken escape. Decoded values are at most maxLength bytes
// long, longer ones give nullopt.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key,
                                      std::size_t maxLength = 256);

}  // namespace pelliton::speedd
