#include "raster/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when the bytes there
// are no well-formed sequence (a lone byte of another encoding, say).
size_t utf8_at(const std::string& text, size_t i, uint32_t* code)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                          : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    uint32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    // No overlong form, no surrogate, nothing past U+10FFFF.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    *code = value;
    return length;
}

// What a terminal obeys rather than shows: C0 and C1 controls, DEL, and the marks that
// reorder text (the bidirectional embeddings, overrides and isolates, U+202E among them),
// which can make a name read as another.
bool obeyed(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string shown_text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = c < 0x80 ? 1 : utf8_at(text, i, &code);
        // A byte that is no UTF-8 stands for itself: 0x80 to 0x9F are C1 controls to a
        // terminal of an 8-bit character set, other bytes letters of one (Latin-1's é).
        if (length == 0) {
            length = 1;
            code = c;
        }
        if (obeyed(code)) {
            for (size_t k = 0; k < length; ++k) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i + k]));
                out += escaped;
            }
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}
