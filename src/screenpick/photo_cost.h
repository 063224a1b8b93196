// What working a photo through may cost in memory, guessed from its header before a byte
// of it is decoded, so that many large photos at once wait their turn instead of adding up.
#pragma once

#include <cstdint>
#include <string>

#include "screenprep/photo_bytes.h"

// The budget the photos in flight share, whatever -j says: eight photos that each decode
// whole at the size ceiling fit in it about three at a time.
constexpr uint64_t PICK_MEMORY_BUDGET = uint64_t{1} << 30;

// Bytes a photo may take: a fixed share for the search and the libvips pipeline, the rows
// a streamed decode holds, and, for a picture decoded in one piece (an interlaced PNG, a
// progressive JPEG, a GIF or WebP), all its samples. A format whose size is not read here, or a
// header that cannot be read, costs what the largest photo within the ceiling may.
uint64_t photo_cost(const std::string& photo);

// The same from the photo's bytes, through the preparation's header reader.
uint64_t photo_cost_of_bytes(const PhotoBytes& bytes);
