/*
 * Applies brightness, contrast, gamma and saturation to an RGB picture in place. The first three
 * work on one channel at a time, so they are folded into a 256-entry table built once per picture;
 * saturation mixes the channels and is computed per pixel from the table's results. Range checks
 * come first, and the gamma arithmetic relies on them.
 */
#include "dither/adjust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dither/render.h"

namespace {

uint8_t clamp_byte(int64_t v)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// (v / 255)^(100 / gamma), rounded to 0 ... 255.
uint8_t gamma_value(int v, int gamma)
{
    const double x = v / 255.0;
    double power = 1.0;
    // Integer division gives the whole part of the exponent. For gamma 40 the exponent is 2.5: two
    // products here, then remainder 20 doubles to 40, which takes one square root into the
    // product.
    for (int i = 0; i < 100 / gamma; ++i) {
        power *= x;
    }
    // The binary digits of the fraction (100 mod gamma) / gamma, each a further square root.
    int remainder = 100 % gamma;
    double root = x;
    for (int digit = 0; digit < 53 && remainder != 0; ++digit) {
        root = std::sqrt(root);
        remainder *= 2;
        if (remainder >= gamma) {
            remainder -= gamma;
            power *= root;
        }
    }
    const double scaled = 255.0 * power;
    return clamp_byte(static_cast<int64_t>(std::floor(scaled + 0.5)));
}

}  // namespace

bool adjustments_valid(const Adjustments& a)
{
    auto in_range = [](int v) { return v >= ADJUST_MIN && v <= ADJUST_MAX; };
    return in_range(a.brightness) && in_range(a.contrast) && in_range(a.saturation) && a.gamma >= GAMMA_MIN &&
           a.gamma <= GAMMA_MAX;
}

bool adjustments_neutral(const Adjustments& a)
{
    return a.brightness == 0 && a.contrast == 0 && a.saturation == 0 && a.gamma == 100;
}

bool gamma_from_text(std::string_view text, int* hundredths)
{
    int whole = 0;
    size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Checked before each further digit, so whole stays at or below 10009 and the conversion
        // to hundredths fits an int.
        if (whole > 1000) {
            return false;
        }
        whole = whole * 10 + (text[at] - '0');
    }
    const bool has_whole = at > 0;
    int fraction = 0;
    int digits = 0;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (++digits > 2) {
                return false;
            }
            fraction = fraction * 10 + (text[at] - '0');
        }
    }
    // Refuses trailing characters and text without a digit, such as "" or "."; "1." gives 100 and
    // ".5" gives 50.
    if (at != text.size() || (!has_whole && digits == 0)) {
        return false;
    }
    *hundredths = whole * 100 + (digits == 1 ? fraction * 10 : fraction);
    return true;
}

void adjust_tone_table(const Adjustments& a, uint8_t table[256])
{
    for (int v = 0; v < 256; ++v) {
        int64_t t = v;
        // Adding half the divisor before flooring rounds halves upward: 101 at brightness 50 gives
        // (30300 + 100) / 200 = 152.
        t = floor_divide(2 * t * (100 + a.brightness) + 100, 200);
        t = clamp_byte(t);
        // Works on doubled values so that the middle, 127.5, stays an integer. At contrast -100
        // the product vanishes and 25600 / 200 gives 128 for every input.
        t = floor_divide((2 * t - 255) * (100 + a.contrast) + 25500 + 100, 200);
        t = clamp_byte(t);
        if (a.gamma != 100) {
            t = gamma_value(static_cast<int>(t), a.gamma);
        }
        table[v] = static_cast<uint8_t>(t);
    }
}

DitherStatus adjust_picture(Raster* picture, const Adjustments& a)
{
    if (picture == nullptr || picture->kind != RASTER_RGB) {
        return DITHER_BAD_SOURCE;
    }
    // Also keeps gamma_value from dividing by a gamma of zero.
    if (!adjustments_valid(a)) {
        return DITHER_BAD_CHOICE;
    }
    if (adjustments_neutral(a)) {
        return DITHER_OK;
    }
    uint8_t table[256];
    adjust_tone_table(a, table);
    for (uint32_t y = 0; y < picture->height; ++y) {
        uint8_t* p = picture->rows[y];
        for (uint32_t x = 0; x < picture->width; ++x, p += 3) {
            // All three channels are looked up before any is written back, because luma needs them
            // together.
            int64_t v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = table[p[c]];
            }
            if (a.saturation != 0) {
                // Luma in thousandths, so that every step stays in integers.
                const int64_t luma = 299 * v[0] + 587 * v[1] + 114 * v[2];
                for (int c = 0; c < 3; ++c) {
                    // Results can leave the byte range until the clamp below: pure red at
                    // saturation 100 has luma 76245, which takes green to -76 and then to 0.
                    v[c] = floor_divide(100 * luma + (1000 * v[c] - luma) * (100 + a.saturation) + 50000, 100000);
                }
            }
            for (int c = 0; c < 3; ++c) {
                p[c] = clamp_byte(v[c]);
            }
        }
    }
    return DITHER_OK;
}
