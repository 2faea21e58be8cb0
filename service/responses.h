// Complete responses with the headers every answer of the service carries.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "asio_common.h"
#include "discard_body.h"

namespace pelliton::speedd {

using Response = http::response<http::string_body>;

inline constexpr std::string_view kTextPlain = "text/plain; charset=us-ascii";
inline constexpr std::string_view kTextHtml = "text/html; charset=utf-8";

// "Tue, 22 Dec 2026 01:11:22 GMT"
std::string HttpDate(std::chrono::system_clock::time_point when);

// Server, Date, X-Content-Type-Options; no caching unless cacheable; pages get a policy that
// allows no script and nothing from elsewhere.
void AddCommonHeaders(http::response_header<>& header, std::string_view contentType,
                      bool cacheable);

// A response to req with body; keep-alive follows the request, HEAD gets the headers only.
Response MakeResponse(const Request& req, http::status status, std::string_view contentType,
                      std::string body, bool cacheable = false);

// A short plain-text error answer that closes the connection (for requests that may not
// have been read completely, or when no request is known).
Response MakeClosingError(unsigned version, http::status status);

}  // namespace pelliton::speedd
