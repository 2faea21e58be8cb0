#include "speed/site_splitter.h"

#include "protocol/speed_protocol.h"

namespace pelliton {

SiteSplitter::SiteSplitter(char* downloadField, char* uploadField, size_t fieldSize)
    : field_(downloadField), upload_(uploadField), fieldSize_(fieldSize) {}

void SiteSplitter::Put(char c) {
  if (field_ != upload_ && c == speed_protocol::kSiteSeparator) {
    field_[position_] = '\0';
    field_ = upload_;
    position_ = 0;
    return;
  }
  if (position_ < fieldSize_ - 1) field_[position_++] = c;
}

void SiteSplitter::End() {
  field_[position_] = '\0';
}

}  // namespace pelliton
