// Hands a web address to the user's browser, in place of the shell's "open" verb.
#pragma once

#include <memory>
#include <string>

namespace pelliton {

struct Settings;

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the opener detached and returns at once; the outcome is not reported.
  virtual void Open(const std::string& url) = 0;
};

// Runs settings.urlOpener (xdg-open by default) with the address as its one argument, in a
// new session with stdin, stdout and stderr on /dev/null, never waited for.
std::unique_ptr<UrlOpener> MakeLinuxUrlOpener(const Settings& settings);

}  // namespace pelliton
