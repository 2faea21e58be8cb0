/*
 * Turns dhclient's lease text into one DhcpLease in a single pass over the characters. Text
 * gathers in a statement until ';', '{' or '}' shows what it was; inside a lease block, a finished
 * statement may fill a field of a working lease, with helpers decoding times, quoted text and hex
 * bytes. When the block closes, the working lease replaces the result if its interface fits, so a
 * later match wins over an earlier one.
 */
#include "platform/linux/dhclient_leases.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/linux/lease_text.h"

namespace pelliton {

namespace {

using lease_text::SplitAny;
using lease_text::Trim;

// "4 2024/01/11 03:00:00" (UTC) or "epoch 1704945600".
int64_t ParseDhclientTime(const std::string& value) {
  long long epoch = 0;
  if (std::sscanf(value.c_str(), "epoch %lld", &epoch) == 1) return epoch;
  int weekday, y, mo, d, h, mi, s;
  // All seven numbers must be read, though the weekday is only stepped over. Text in neither form,
  // such as "never", gives 0, an unknown time.
  if (std::sscanf(value.c_str(), "%d %d/%d/%d %d:%d:%d", &weekday, &y, &mo, &d, &h, &mi, &s) != 7) {
    return 0;
  }
  // Out of range is no time at all; it would also overflow the fields below.
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 60) {
    return 0;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  return static_cast<int64_t>(timegm(&tm));
}

std::string Unquote(std::string s) {
  // The size test keeps a lone quote from counting as both ends, where size() - 2 would wrap
  // around.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// An option dhclient has no name for is written as its bytes, "68:74:74:70", unless they are
// all printable; then it is quoted text.
std::string OptionText(const std::string& value) {
  if (!value.empty() && value.front() == '"') return Unquote(value);
  std::string bytes;
  for (size_t i = 0; i < value.size(); i += 3) {
    const std::string pair = value.substr(i, 2);
    if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1])) ||
        (i + 2 < value.size() && value[i + 2] != ':')) {
      return value;
    }
    // stoi cannot throw here, as both characters are known hex digits: "68" gives 104, 'h'.
    bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  }
  return bytes;
}

}  // namespace

DhcpLease ParseDhclientLeases(const std::string& text, const std::string& interfaceName) {
  DhcpLease best;
  DhcpLease current;
  std::string currentInterface;
  bool inLease = false;
  int64_t leaseTime = -1;
  // Statements end with ';'; blocks open with '{' and close with '}'.
  std::string statement;
  bool inComment = false;
  bool inQuotes = false;
  for (char c : text) {
    if (inComment) {
      inComment = c != '\n';
      continue;
    }
    // Inside quotes ';', '#' and braces are plain text, so a quoted URL stays whole. The closing
    // quote clears the flag first and is stored by the last branch below.
    if (c == '"') inQuotes = !inQuotes;
    if (inQuotes) {
      statement.push_back(c);
      continue;
    }
    if (c == '#') {
      inComment = true;
      statement.push_back(' ');  // a comment parts the words around it, as a blank does
    } else if (c == '{') {
      if (Trim(statement) == "lease") {
        inLease = true;
        current = DhcpLease();
        currentInterface.clear();
        leaseTime = -1;
      }
      statement.clear();
    } else if (c == '}') {
      if (inLease && (currentInterface.empty() || currentInterface == interfaceName)) {
        current.found = true;
        // Worked out only at the block's end, since the two statements may come in either order:
        // expiry 1704945600 with a lease time of 3600 gives 1704942000. A leaseTime of -1 means
        // none was given.
        if (leaseTime >= 0 && current.expires > 0) current.obtained = current.expires - leaseTime;
        best = current;
      }
      inLease = false;
      statement.clear();
    } else if (c == ';') {
      std::string st = Trim(statement);
      statement.clear();
      if (!inLease) continue;
      auto words = SplitAny(st, " \t\r\n");
      if (words.empty()) continue;
      auto rest = [&](size_t from) {
        std::string r;
        for (size_t i = from; i < words.size(); ++i) r += (i > from ? " " : "") + words[i];
        return r;
      };
      if (words[0] == "interface" && words.size() >= 2) {
        currentInterface = Unquote(words[1]);
      } else if (words[0] == "fixed-address" && words.size() >= 2) {
        current.address = words[1];
      } else if (words[0] == "expire") {
        // The time was split at its blanks, so it is joined again: "4", "2024/01/11", "03:00:00".
        current.expires = ParseDhclientTime(rest(1));
      } else if (words[0] == "option" && words.size() >= 3) {
        if (words[1] == "dhcp-server-identifier") {
          current.server = words[2];
        } else if (words[1] == "dhcp-lease-time") {
          leaseTime = std::atoll(words[2].c_str());
        } else if (words[1] == "domain-name-servers") {
          current.dnsServers = SplitAny(rest(2), ", ");
        } else if (words[1] == "default-url" || words[1] == "captive-portal" ||
                   words[1] == "unknown-114") {
          // Option 114: dhclient's own name for it is from before it meant the portal API.
          current.captivePortal = OptionText(words[2]);
        }
      }
    } else {
      statement.push_back(c);
    }
  }
  // Without a matching closed block this is still the default lease, with found false.
  return best;
}

}  // namespace pelliton
