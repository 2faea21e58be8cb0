#include "diagnose/http_status.h"

#include <cstring>

#include "diagnose/format_text.h"

namespace pelliton {

namespace {

struct Reason {
  int status;
  const char* text;
};

// The reasons of RFC 9110 and the codes a proxy or server commonly sends.
constexpr Reason kReasons[] = {
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {421, "Misdirected Request"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

}  // namespace

StatusMeaning MeaningOf(int status) {
  if (status == 511) return StatusMeaning::SignIn;
  if (status >= 400 && status <= 499) return StatusMeaning::PageMissing;
  if (status >= 500 && status <= 599) return StatusMeaning::ServerFault;
  return StatusMeaning::Page;
}

int StatusCodeIn(const char* result) {
  if (std::strlen(result) < 12) return 0;
  int code = 0;
  for (int i = 9; i < 12; ++i) {
    if (result[i] < '0' || result[i] > '9') return 0;
    code = code * 10 + (result[i] - '0');
  }
  return code;
}

std::string StatusText(int status) {
  for (const Reason& reason : kReasons) {
    if (reason.status == status) return std::to_string(status) + " " + reason.text;
  }
  return std::to_string(status);
}

std::string PageStatusLine(int status, bool confirmedByHomePage, const std::string& authority) {
  const StatusMeaning meaning = MeaningOf(status);
  const bool named = meaning == StatusMeaning::PageMissing ||
                     (meaning == StatusMeaning::ServerFault && !confirmedByHomePage);
  if (!named) return {};
  return FormatText("The web server answered %s to the request for http://%s/index.html.\r\n",
                    StatusText(status).c_str(), authority.c_str());
}

}  // namespace pelliton
