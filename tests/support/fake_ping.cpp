#include "support/fake_ping.h"

namespace pelliton::testing {

namespace {

// A text as one single-quoted shell word.
std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

void WriteFakePing(const TempDir& dir, const std::string& local, const std::string& gateway,
                   const std::string& hop) {
  dir.WriteScript("ping",
                  "host=\"\"\n"
                  "for a in \"$@\"; do host=\"$a\"; done\n"
                  "if [ \"$1\" = \"-i\" ]; then printf '%s' " +
                      Quoted(hop) +
                      "; exit 0; fi\n"
                      "if [ \"$host\" = \"127.0.0.1\" ]; then printf '%s' " +
                      Quoted(local) + "; else printf '%s' " + Quoted(gateway) + "; fi");
}

}  // namespace pelliton::testing
