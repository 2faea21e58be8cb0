#include "speed/echoed_chunk.h"

#include <string_view>

namespace pelliton {

std::string EchoedChunk(const char* chunk, size_t size, ShownOutsidePieces* pieces) {
  const std::string_view text(chunk);
  std::string shown = pieces->Next(text);
  // Cut at a NUL, the text does not go on into the next chunk.
  if (text.size() < size) shown += pieces->Last();
  return shown;
}

}  // namespace pelliton
