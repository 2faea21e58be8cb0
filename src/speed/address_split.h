// A test-site address split in place into its server name and object name.
#pragma once

namespace pelliton {

// Splits "scheme://server/object" in place: the "/" after the server name becomes NUL. An
// address that begins with "/" is split from there. False when no server part can be found
// (no "/" before it, or none after it); the address is then left unchanged.
// address must be NUL-terminated; on true both results point into it.
bool SplitAddress(char* address, char** serverName, char** objectName);

}  // namespace pelliton
