// The test-site list's split: the reply is the download address, "|", then the upload
// address. Bytes are fed one by one, so a reply split into any chunks ends up the same.
#pragma once

#include <cstddef>

namespace pelliton {

class SiteSplitter {
 public:
  // Both fields hold fieldSize (at least 1) bytes, SITE_TEXT_SIZE in the engine; neither is
  // cleared first.
  SiteSplitter(char* downloadField, char* uploadField, size_t fieldSize);

  // The first "|" ends the download field; every later byte, "|" included, goes to the upload
  // field. A field keeps at most fieldSize - 1 characters; the rest is cut off.
  void Put(char c);

  // Terminates the field being filled. Until then only the ended download field is a text.
  void End();

 private:
  char* field_;          // the field being filled
  char* upload_;         // the upload field, filled after the first "|"
  size_t fieldSize_;     // bytes of each field, terminator included
  size_t position_ = 0;  // next write position in field_
};

}  // namespace pelliton
