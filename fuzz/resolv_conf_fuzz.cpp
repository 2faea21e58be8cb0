// resolv.conf's "nameserver" lines: the IPv4 servers, in order.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/linux/link_dns.h"

namespace {

// Whether line is "nameserver" and then server, each after blanks, with a blank or the end
// after the server.
bool NamesServer(const std::string& line, const std::string& server) {
  const char* blanks = " \t\r\v\f";
  size_t at = line.find_first_not_of(blanks);
  if (at == std::string::npos || line.compare(at, 10, "nameserver") != 0) return false;
  at += 10;
  const size_t word = line.find_first_not_of(blanks, at);
  if (word == std::string::npos || word == at) return false;
  if (line.compare(word, server.size(), server) != 0) return false;
  const size_t after = word + server.size();
  return after == line.size() || std::string(blanks).find(line[after]) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> servers = pelliton::ParseResolvConfNameservers(text);
  for (const auto& server : servers) {
    in_addr a;
    FUZZ_CHECK(inet_pton(AF_INET, server.c_str(), &a) == 1);
  }
  // Each server comes from a line of its own that names it, in the file's order.
  size_t next = 0;
  size_t begin = 0;
  while (next < servers.size() && begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (NamesServer(text.substr(begin, end - begin), servers[next])) ++next;
    begin = end + 1;
  }
  FUZZ_CHECK(next == servers.size());
  return 0;
}
