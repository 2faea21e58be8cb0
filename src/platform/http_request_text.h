// The texts an HTTP request is built from: the server name with its port, the request address,
// and request header lines. Server and object names come from the network (the test-site
// list), so each is checked before it reaches the wire.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelliton {

struct ServerName {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  int port = 80;     // 1 to 65535
};

// Splits "host", "host:port", "[v6]" or "[v6]:port". False for an empty host, a port that is
// not 1 to 65535, or a host with characters that would change the address's meaning
// (white space, controls, "/", "?", "#", "@", "\").
bool ParseServerName(const std::string& text, ServerName* out);

// "http://host:port/objectName": the leading "/" is supplied when missing; controls, blanks,
// bytes above 0x7E and "#" are percent-encoded so the object name reaches the server whole
// and cannot end the request line.
std::string BuildRequestUrl(const ServerName& server, const std::string& objectName);

// Splits the first `length` bytes of `text` (up to a NUL) into header lines at CR LF (or LF);
// empty lines are skipped. False, with `lines` untouched, when a line is not "Name: value"
// with a token name.
bool ParseHeaderLines(const char* text, size_t length, std::vector<std::string>* lines);

// Adds each of `added` to `headers`, replacing a header of the same name (case-insensitive).
void MergeHeaderLines(const std::vector<std::string>& added, std::vector<std::string>* headers);

}  // namespace pelliton
