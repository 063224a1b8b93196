/*
 * Recognises PNG, JPEG, GIF, WebP and Netpbm by their first bytes and fills a PhotoHeader from the
 * header fields, decoding no pixels. read_photo_header tries the readers in turn and stops at the
 * first that accepts. The binary formats are read at fixed offsets, except JPEG, whose segments
 * are walked until a frame header turns up. Netpbm is text, so its fields are taken one after
 * another from a single ByteReader, and the order of those calls decides where the samples are
 * found to begin.
 */
#include "screenprep/photo_header.h"

#include "screenprep/prepare.h"

namespace {

constexpr int64_t MAX_FIELD = UINT32_MAX;

// The range covers tab, line feed, vertical tab, form feed and carriage return. The negative value
// that marks the end of the bytes is not blank, so loops over blanks stop there.
bool is_blank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');  // the C locale's white space
}

// The next number of a Netpbm header after blank space and comments; false for a minus
// sign, anything else before it (libvips reads "12 ,4" as 12 by 0), a number past limit
// or none at all. The one byte after the number is read too, as the blank that ends it.
bool netpbm_number(ByteReader& reader, uint64_t limit, uint64_t* value)
{
    int c = reader.next();
    while (c == '#' || is_blank(c)) {
        if (c == '#') {
            // Stops on the line end without passing it; the outer loop then skips it as a blank.
            // If the bytes end inside the comment, c is negative and the digit test below fails.
            while (c >= 0 && c != '\n' && c != '\r') {
                c = reader.next();
            }
        } else {
            c = reader.next();
        }
    }
    if (c == '+') {
        c = reader.next();
    }
    if (c < '0' || c > '9') {
        return false;
    }
    *value = 0;
    for (; c >= '0' && c <= '9'; c = reader.next()) {
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after every digit, so a long run of digits is refused before the 64-bit value can
        // wrap: at most limit * 10 + 9 is ever held.
        if (*value > limit) {
            return false;
        }
    }
    return true;
}

// A float map's scale, a word such as -1.0, and the one blank after it; false when the
// header ends first.
bool netpbm_word(ByteReader& reader)
{
    int c = reader.next();
    while (is_blank(c)) {
        c = reader.next();
    }
    if (c < 0) {
        return false;
    }
    // The word's characters are not checked, only passed over up to and including the blank that
    // ends it.
    while (c >= 0 && !is_blank(c)) {
        c = reader.next();
    }
    return true;
}

bool read_png(const PhotoBytes& bytes, PhotoHeader* header)
{
    static const uint8_t START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    uint8_t b[29];
    // The 29 bytes run from the signature to the interlace byte. START also fixes the first chunk
    // as an IHDR of 13 bytes, which is what makes the offsets below valid: width at 16, height at
    // 20, bit depth at 24, colour type at 25, interlace at 28.
    if (!read_at(bytes, 0, b, sizeof b) || std::memcmp(b, START, sizeof START) != 0) {
        return false;
    }
    const uint8_t colour = b[25];
    header->width = big_endian32(b + 16);
    header->height = big_endian32(b + 20);
    // Grey, grey and alpha, RGB; a palette comes out as RGB or RGBA, so the widest.
    header->samples = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    header->sample_bytes = b[24] == 16 ? 2 : 1;
    header->interlaced = b[28] != 0;
    return true;
}

bool read_jpeg(const PhotoBytes& bytes, PhotoHeader* header)
{
    uint8_t start[2];
    if (!read_at(bytes, 0, start, sizeof start) || start[0] != 0xFF || start[1] != 0xD8) {
        return false;
    }
    ByteReader reader(bytes, 2);
    for (;;) {
        if (reader.next() != 0xFF) {
            return false;
        }
        int marker = reader.next();
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (marker == 0xFF) {
            marker = reader.next();
        }
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) {
            return false;  // the end, or a scan, before any frame
        }
        // These markers stand alone, with no length after them; reading one would take the next
        // marker for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        const int high = reader.next();
        const int low = reader.next();
        // The length counts its own two bytes, so less than 2 is broken and would wrap in the
        // subtraction below. A stored 16 leaves 14 bytes to skip.
        if (high < 0 || low < 0 || (high << 8 | low) < 2) {
            return false;
        }
        const uint64_t length = static_cast<uint64_t>(high << 8 | low) - 2;
        if (is_jpeg_frame_marker(marker)) {
            // In order: sample precision, height in two bytes, width in two bytes, number of
            // components. A width stored as 0x02 0x80 is 640.
            int frame[6];
            for (int& byte : frame) {
                byte = reader.next();
                if (byte < 0) {
                    return false;
                }
            }
            header->height = frame[1] << 8 | frame[2];
            header->width = frame[3] << 8 | frame[4];
            header->samples = frame[5];
            header->sample_bytes = frame[0] > 8 ? 2 : 1;
            header->interlaced = is_progressive_jpeg_frame(marker);
            header->cmyk = frame[5] == 4;
            return true;
        }
        if (!reader.skip(length)) {
            return false;
        }
    }
}

bool read_gif(const PhotoBytes& bytes, PhotoHeader* header)
{
    // The size is that of the whole canvas, low byte first, not of a single frame.
    uint8_t b[10];
    if (!read_at(bytes, 0, b, sizeof b) || std::memcmp(b, "GIF", 3) != 0) {
        return false;
    }
    header->width = b[6] | b[7] << 8;
    header->height = b[8] | b[9] << 8;
    header->samples = 4;
    header->sample_bytes = 1;
    return true;
}

bool read_webp(const PhotoBytes& bytes, PhotoHeader* header)
{
    uint8_t b[30];
    if (!read_at(bytes, 0, b, sizeof b) || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WEBP", 4) != 0) {
        return false;
    }
    if (std::memcmp(b + 12, "VP8X", 4) == 0) {  // the canvas, less one, in 24 bits each
        header->width = 1 + (b[24] | b[25] << 8 | b[26] << 16);
        header->height = 1 + (b[27] | b[28] << 8 | b[29] << 16);
    } else if (std::memcmp(b + 12, "VP8 ", 4) == 0) {  // a lossy frame's 14-bit sizes
        // The mask drops the top two bits of each field, which hold a scaling hint and not part of
        // the size.
        header->width = (b[26] | b[27] << 8) & 0x3FFF;
        header->height = (b[28] | b[29] << 8) & 0x3FFF;
    } else if (std::memcmp(b + 12, "VP8L", 4) == 0) {  // sizes less one, 14 bits each
        // The two sizes are packed into one little-endian number, width lowest. For 640 by 480 the
        // low 14 bits hold 639 and the next 14 hold 479.
        const uint32_t bits = little_endian32(b + 21);
        header->width = 1 + (bits & 0x3FFF);
        header->height = 1 + ((bits >> 14) & 0x3FFF);
    } else {
        return false;
    }
    header->samples = 4;
    header->sample_bytes = 1;
    return true;
}

}  // namespace

bool read_netpbm_header(const PhotoBytes& bytes, PhotoHeader* header, NetpbmFields* fields)
{
    uint8_t magic[2];
    if (!read_at(bytes, 0, magic, sizeof magic) || magic[0] != 'P') {
        return false;
    }
    const char kind = static_cast<char>(magic[1]);
    const bool bitmap = kind == '1' || kind == '4';
    const bool grey = kind == '2' || kind == '5';
    const bool colour = kind == '3' || kind == '6';
    const bool floats = kind == 'F' || kind == 'f';
    if (!bitmap && !grey && !colour && !floats) {
        return false;
    }
    ByteReader reader(bytes, 2);
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t maximum = 0;
    if (!netpbm_number(reader, MAX_FIELD, &width) || !netpbm_number(reader, MAX_FIELD, &height)) {
        return false;
    }
    // Bitmaps and float maps skip this field, so their maximum stays 0; for grey and colour a 0 is
    // refused.
    if ((grey || colour) && (!netpbm_number(reader, PREPARE_MAX_NETPBM_VALUE, &maximum) || maximum == 0)) {
        return false;
    }
    if (floats && !netpbm_word(reader)) {
        return false;
    }
    header->width = static_cast<int64_t>(width);
    header->height = static_cast<int64_t>(height);
    header->samples = colour || kind == 'F' ? 3 : 1;
    header->sample_bytes = floats ? 4 : maximum > 255 ? 2 : 1;
    fields->maximum = static_cast<uint32_t>(maximum);
    // The reader has already taken the one blank after the last field, so this is the first byte
    // of the samples: 11 for "P5 2 2 255" and a newline.
    fields->data_at = reader.at();
    // Within 32 bits a side, the product of the two and a sample's bytes stays within 64.
    const uint64_t samples = width * height * static_cast<uint64_t>(header->samples);
    if (kind == '4') {
        // Eight pixels to a byte, each row filled up to a whole byte: 10 pixels wide takes 2
        // bytes, so 3 rows take 6.
        fields->least_data_bytes = (width + 7) / 8 * height;
    } else if (kind == '1') {
        // Plain bitmap digits need no blank between them, so one byte each is the least.
        fields->least_data_bytes = samples;
    } else if (kind == '2' || kind == '3') {
        // One digit each and a blank between neighbours: 4 samples need 7 bytes. Zero is set apart
        // because the unsigned subtraction would wrap to a huge number.
        fields->least_data_bytes = samples == 0 ? 0 : 2 * samples - 1;
    } else {
        fields->least_data_bytes = samples * static_cast<uint64_t>(header->sample_bytes);
    }
    return true;
}

bool read_photo_header(const PhotoBytes& bytes, PhotoFormat* format, PhotoHeader* header)
{
    *header = PhotoHeader{};
    NetpbmFields fields;
    const struct {
        PhotoFormat format;
        bool (*read)(const PhotoBytes&, PhotoHeader*);
    } readers[] = {{PHOTO_PNG, read_png}, {PHOTO_JPEG, read_jpeg}, {PHOTO_GIF, read_gif}, {PHOTO_WEBP, read_webp}};
    // TIFF and HEIF have no reader here, so they end in false, with header back at its defaults
    // and format untouched.
    for (const auto& reader : readers) {
        if (reader.read(bytes, header)) {
            *format = reader.format;
            return true;
        }
        *header = PhotoHeader{};
    }
    if (read_netpbm_header(bytes, header, &fields)) {
        *format = PHOTO_NETPBM;
        return true;
    }
    *header = PhotoHeader{};
    return false;
}

bool is_jpeg_frame_marker(int marker)
{
    // The three left out lie in the same range but carry no frame fields; taken as frames, their
    // contents would be read as a picture size.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive_jpeg_frame(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}
