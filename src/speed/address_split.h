// A test-site address split in place into its server name and object name, and whether the
// client may use it at all: it speaks plain HTTP only.
#pragma once

#include <string>
#include <string_view>

namespace pelliton {

// What an address says before its server name: the text up to its first "/" and the run of "/"
// from there ("http://"); the whole text when it has no "/".
std::string_view AddressPrefix(std::string_view address);

// True when the address asks for plain HTTP: the text before its first "/" is "http:" (in any
// case) or holds no ":" at all (no scheme). Any other scheme (https:, ftp:, gopher:) is not for
// this client, which would only send it plain HTTP on another port.
bool IsPlainHttpAddress(std::string_view address);

// Splits "http://server/object" in place: the "/" after the server name becomes NUL. An
// address that begins with "/" is split from there. False when no server part can be found
// (no "/" before it, or none after it) or the address is not plain HTTP; the address is then
// left unchanged. address must be NUL-terminated; on true both results point into it.
bool SplitAddress(char* address, char** serverName, char** objectName);

// A "host" or "host:port" setting as it is tried: with port added when it names none. An IPv6
// address gets its brackets ("::1" and "[::1]" are "[::1]:80").
std::string HostWithPort(std::string_view host, int port);

}  // namespace pelliton
