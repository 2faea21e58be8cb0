#include "access_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace pelliton::speedd {
namespace {

constexpr std::size_t kMaxLoggedField = 512;

void AppendSafe(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool cut = text.size() > kMaxLoggedField;
  if (cut) text = text.substr(0, kMaxLoggedField);
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (cut) out += "...";
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when) {
  const auto sinceEpoch = when.time_since_epoch();
  const std::time_t seconds = static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count());
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);

  std::string line;
  line.reserve(128 + entry.target.size());
  line += stamp;
  line.push_back(' ');
  AppendSafe(line, entry.remote);
  line += " \"";
  AppendSafe(line, entry.method);
  line.push_back(' ');
  AppendSafe(line, entry.target);
  char tail[96];
  const double elapsed = std::chrono::duration<double>(entry.elapsed).count();
  std::snprintf(tail, sizeof tail, " HTTP/%u.%u\" %d %llu %.3f", entry.version / 10,
                entry.version % 10, entry.status, static_cast<unsigned long long>(entry.bytes),
                elapsed);
  line += tail;
  return line;
}

void StdoutAccessLog::Write(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  const char* data = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or failing log must not stop the service
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace pelliton::speedd
