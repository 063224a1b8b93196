// Tuning the picture before it is rendered: brightness, contrast, gamma and saturation,
// each integer-exact (or, for gamma, a table from correctly rounded operations only), so
// every processor gives the same bytes. Each acts on 8-bit values and gives 8-bit values;
// all neutral leaves the picture as it was.
//
// Steps, in this order, on every pixel; round() is to nearest with halves upward, and every
// result is clamped to 0 ... 255:
//
// - brightness B (-100 ... 100): v = round(v * (100 + B) / 100). A gain of light: the
//   program's linear light is the square of the 8-bit value, so scaling the value by m
//   scales the light by m^2, keeping black black and every hue as it was (an added offset
//   would lift the shadows into a grey veil).
// - contrast C (-100 ... 100): v = round(127.5 + (v - 127.5) * (100 + C) / 100), on the
//   8-bit values, around their middle: the eye's mid-grey, where a stretch in linear light
//   would crush the shadows. -100 makes every pixel mid-grey, 100 doubles the spread.
// - gamma G (0.25 ... 4, in hundredths): v = round(255 * (v / 255)^(1 / G)); above 1 the
//   middle tones lighten. A power curve is the same on 8-bit values as in linear light
//   (the square of a power is the power of the square), so nothing hangs on the choice.
//   The 256 results come from products and square roots only, each correctly rounded by
//   IEEE 754 on every processor: (v / 255)^(1 / G) is the product of v / 255 raised to the
//   whole part of 1 / G and of its repeated square roots for the binary digits of the rest.
// - saturation S (-100 ... 100): with luma Y = (299 r + 587 g + 114 b) / 1000 (the weights
//   of the colour distance), each channel v = round(Y + (v - Y) * (100 + S) / 100). On
//   the 8-bit values, where luma is defined: -100 gives the luma grey, 100 doubles every
//   channel's distance from it.
#pragma once

#include <cstdint>
#include <string_view>

#include "dither/dither.h"

struct Adjustments {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int gamma = 100;  // hundredths: 100 is a gamma of 1
};

constexpr int ADJUST_MIN = -100;
constexpr int ADJUST_MAX = 100;
constexpr int GAMMA_MIN = 25;
constexpr int GAMMA_MAX = 400;

bool adjustments_valid(const Adjustments& adjustments);
bool adjustments_neutral(const Adjustments& adjustments);

// A gamma as written ("1", "0.25", "2.5"; at most two decimals) in hundredths, or false.
// The range is not checked here.
bool gamma_from_text(std::string_view text, int* hundredths);

// The per-channel steps (brightness, contrast, gamma) as one table of the 256 values.
void adjust_tone_table(const Adjustments& adjustments, uint8_t table[256]);

// Adjusts an RGB picture in place. DITHER_BAD_SOURCE for anything but an RGB raster,
// DITHER_BAD_CHOICE for a value out of range; either leaves the picture as it was.
DitherStatus adjust_picture(Raster* picture, const Adjustments& adjustments);
