// What the status of the target's direct answer says. Any answer shows the site's server is
// there; the status tells whether that server also gave its pages: a 4xx names a page it does
// not give (the probe asks for index.html, which many sites do not have), a 5xx a fault of the
// server itself, which a second request for its home page confirms. 511 is the network's own
// demand to sign in (the captive-portal check judges it), never the site's.
#pragma once

#include <string>

namespace pelliton {

enum class StatusMeaning {
  Page,         // no status line, or 1xx-3xx: the server gave its answer
  PageMissing,  // 4xx: the page asked for, not the site
  ServerFault,  // 5xx other than 511: to be confirmed by the home page
  SignIn,       // 511: the captive-portal check's to judge
};

StatusMeaning MeaningOf(int status);

// The status code in the probe's result text (its three digits at offset 9, where the
// sequence's status tests look); 0 when it holds none.
int StatusCodeIn(const char* result);

// "404 Not Found": the code and its standard reason (not the server's text, which may say
// anything); the code alone where it has none.
std::string StatusText(int status);

// The line that names the status of the index.html request while the site still counts as
// responding (a 4xx, or a 5xx its home page did not repeat). Empty for every other status.
// authority: host[:port] as the request named it, as the report shows it.
std::string PageStatusLine(int status, bool confirmedByHomePage, const std::string& authority);

}  // namespace pelliton
