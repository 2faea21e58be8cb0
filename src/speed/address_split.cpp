#include "speed/address_split.h"

#include <cstring>

namespace pelliton {

bool SplitAddress(char* address, char** serverName, char** objectName) {
  char* p = address;
  if (*p != '/') p = std::strchr(p, '/');
  if (p == nullptr) return false;
  while (*p == '/') ++p;
  char* end = std::strchr(p, '/');
  if (end == nullptr) return false;
  *end = '\0';
  *serverName = p;
  *objectName = end + 1;
  return true;
}

}  // namespace pelliton
