// The verbose report's echo of a transfer's body, chunk by chunk.
#pragma once

#include <cstddef>
#include <string>

#include "core/outside_text.h"

namespace pelliton {

// The chunk's text up to its first NUL (what the echo has always shown of a binary body), shown
// as outside text with pieces judging a line end or C1 form cut by the chunk's end; chunk must
// be NUL-terminated after size bytes. Report pieces->Last() once the body has ended.
std::string EchoedChunk(const char* chunk, size_t size, ShownOutsidePieces* pieces);

}  // namespace pelliton
