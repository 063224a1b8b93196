// A small bitmap font for the contact sheet's labels: each glyph 5 x 7 pixels, drawn the
// same on every machine, so a sheet is defined to the byte as every other output is.
#pragma once

#include <cstdint>
#include <string>

#include "raster/raster.h"

constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = GLYPH_WIDTH + 1;  // one blank column between letters

// The pixels of one character, row by row from the top, bit 4 the leftmost of a row:
// digits, lower-case letters (capitals are drawn as these), space and * + - . % # = , : /
// ( ) _ ' and ?; any other character is drawn as ?.
const uint8_t* glyph_rows(char c);

// How wide text is at a size: each pixel of a glyph is a size x size block.
int text_width(const std::string& text, int size);

// Draws text into an RGB raster with its top-left corner at (x, y), only its set pixels,
// in colour; whatever falls outside the raster is left out.
void draw_text(Raster* picture, int x, int y, const std::string& text, int size, const uint8_t colour[3]);
