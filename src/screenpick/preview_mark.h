// The mark in every preview screenpick writes: a text chunk saying who made it, so that a
// later run over the same photos knows its own previews and leaves them alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Puts the mark into PNG bytes, just after the header chunk; false when they are no PNG.
bool add_preview_mark(std::vector<uint8_t>* png);

// True when the bytes begin as a marked preview does.
bool has_preview_mark(const uint8_t* bytes, size_t size);
