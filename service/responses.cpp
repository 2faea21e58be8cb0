/*
 * Builds the service's answers on one shared set of headers. MakeResponse and MakeClosingError
 * both call AddCommonHeaders first, then settle keep-alive and body, and set the length last. The
 * first takes version and keep-alive from the request; the second needs no request and always
 * closes.
 */
#include "responses.h"

#include <ctime>

namespace pelliton::speedd {

std::string HttpDate(std::chrono::system_clock::time_point when) {
  // HTTP dates use English names whatever the locale, hence fixed tables; the remainders below
  // keep the indexes from running past their ends. tm_year counts from 1900, so 126 prints as
  // 2026.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

void AddCommonHeaders(http::response_header<>& header, std::string_view contentType,
                      bool cacheable) {
  header.set(http::field::server, "pelliton-speedd/" PELLITON_VERSION);
  header.set(http::field::date, HttpDate(std::chrono::system_clock::now()));
  header.set(http::field::content_type, contentType);
  // no-transform: a proxy must not compress or recode the test transfers.
  header.set(http::field::cache_control,
             cacheable ? "public, max-age=3600" : "no-store, no-transform");
  header.set("X-Content-Type-Options", "nosniff");
  // Inline styles stay allowed because ResultPage carries its own style block.
  if (contentType == kTextHtml) {
    header.set("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
               "form-action 'none'; frame-ancestors 'none'");
    header.set("Referrer-Policy", "no-referrer");
  }
}

Response MakeResponse(const Request& req, http::status status, std::string_view contentType,
                      std::string body, bool cacheable) {
  // Later 1.x versions are answered as 1.1, the highest this server speaks.
  Response res{status, req.version() == 10 ? 10u : 11u};
  AddCommonHeaders(res, contentType, cacheable);
  res.keep_alive(req.keep_alive());
  // Taken before the move empties body; a HEAD answer thus still states the length a GET would
  // have.
  const std::size_t length = body.size();
  if (req.method() != http::verb::head) res.body() = std::move(body);
  res.content_length(length);
  return res;
}

Response MakeClosingError(unsigned version, http::status status) {
  // Anything but 10, including 0 for an unknown version, gives 1.1. It must be set before
  // keep_alive, which writes the Connection header by the version's default.
  Response res{status, version == 10 ? 10u : 11u};
  AddCommonHeaders(res, kTextPlain, false);
  res.keep_alive(false);
  res.body() = std::string(http::obsolete_reason(status)) + "\n";
  res.content_length(res.body().size());
  return res;
}

}  // namespace pelliton::speedd
