/*
 * Builds image files in memory that ask much of a decoder: many scans, frames or metadata
 * segments, long chunks, wide samples, or dimensions the data does not back up. Some are written
 * byte by byte from the endian helpers, segment and BitWriter; others start from an image that
 * libvips encodes through vips_bytes and are then spliced or patched. Each builder returns the
 * whole file as a string and shares no state with the others.
 */
#include "costly_photos.h"

#include <vips/vips.h>

#include <string>
#include <vector>

namespace {

// Most significant byte first, as JPEG and PNG store numbers. Bits above the sixteenth are
// dropped.
std::string big16(uint32_t value)
{
    return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string big32(uint32_t value)
{
    return big16(value >> 16) + big16(value & 0xFFFF);
}

// Least significant byte first, as WebP, GIF and libvips's TIFFs need it.
std::string little16(uint32_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

std::string little24(uint32_t value)
{
    return little16(value & 0xFFFF) + static_cast<char>(value >> 16 & 0xFF);
}

std::string little32(uint32_t value)
{
    return little16(value & 0xFFFF) + little16(value >> 16);
}

// The length counts its own two bytes but not the marker: a 65-byte body is written as 67. Being
// 16 bits wide, it limits a body to 65533 bytes.
std::string segment(uint8_t marker, const std::string& body)
{
    return std::string{'\xFF', static_cast<char>(marker)} + big16(static_cast<uint32_t>(body.size() + 2)) + body;
}

// Entropy-coded bits, most significant first, with a zero byte stuffed after each 0xFF.
struct BitWriter {
    std::string bytes;
    // The low count bits are waiting for a full byte; between calls count is 0 to 7.
    uint32_t pending = 0;
    int count = 0;

    void put(uint32_t bits, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            pending = pending << 1 | (bits >> i & 1);
            if (++count == 8) {
                bytes += static_cast<char>(pending);
                // Without the zero, a reader would take the 0xFF for the start of a marker.
                if (pending == 0xFF) {
                    bytes += '\0';
                }
                pending = 0;
                count = 0;
            }
        }
    }
    // The last byte is filled with ones, as a scan's end must be.
    std::string finish()
    {
        // put sets count back to 0 once the byte is full, which ends the loop; data already on a
        // byte boundary gets no padding.
        while (count != 0) {
            put(1, 1);
        }
        return bytes;
    }
};

// Every block of a band in end-of-band runs: symbol r << 4 for a run of 2^r + extra.
void end_of_band_runs(BitWriter& bits, uint32_t blocks)
{
    while (blocks > 0) {
        // 32767 is the longest run the largest symbol can express: r = 14 gives 2^14 + 16383.
        const uint32_t run = blocks < 32767 ? blocks : 32767;
        int r = 0;
        // Finds the largest r with 2^r <= run. A run of 40 gives r = 5, written as 0101, then the
        // extra 8 in five bits, 01000.
        while ((2u << r) <= run) {
            ++r;
        }
        bits.put(static_cast<uint32_t>(r), 4);  // the AC table codes symbol r << 4 as r in 4 bits
        bits.put(run - (1u << r), r);
        blocks -= run;
    }
}

// Takes over the caller's reference to image and releases it whether or not the save worked, so
// image must not be used afterwards. A failed save gives an empty string.
std::string vips_bytes(VipsImage* image, const char* format)
{
    void* buffer = nullptr;
    size_t size = 0;
    const int saved = vips_image_write_to_buffer(image, format, &buffer, &size, nullptr);
    g_object_unref(image);
    if (saved != 0) {
        return std::string();
    }
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended and flip the upper bits of
        // crc.
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

}  // namespace

// A progressive JPEG with the given number of scans, the DC scan included. That one is always
// written, and the AC scans run out at 14 * 63 per component, so three components allow at most
// 2647 scans.
std::string jpeg_with_scans(uint32_t width, uint32_t height, int components, int scans)
{
    // Blocks of 8 x 8 pixels, partial ones counted whole: 17 x 8 pixels make 3.
    const uint32_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    std::string out = "\xFF\xD8";
    out += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame = std::string(1, '\x08') + big16(height) + big16(width) + static_cast<char>(components);
    for (int c = 1; c <= components; ++c) {
        // 0x11 is 1 x 1 sampling, so no component is reduced and all have the same number of
        // blocks, as the bit counts below assume.
        frame += std::string{static_cast<char>(c), '\x11', '\0'};
    }
    // 0xC2 marks a progressive frame, the kind that may spread its coefficients over many scans.
    out += segment(0xC2, frame);
    // DC: one symbol, difference category 0, coded as a single 0 bit. AC: the fifteen
    // end-of-band run symbols 0x00 ... 0xE0, coded in four bits each.
    std::string dc = std::string(1, '\x00') + std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    // Code counts per length: none for 1 to 3 bits, fifteen for 4. Codes are handed out in order,
    // so symbol r << 4 gets code r, and 1111 stays unused because JPEG reserves the all-ones code.
    std::string ac = std::string(1, '\x10') + std::string(3, '\0') + std::string(1, '\x0F') + std::string(12, '\0');
    for (int r = 0; r < 15; ++r) {
        ac += static_cast<char>(r << 4);
    }
    out += segment(0xC4, dc + ac);

    // The DC scan of all components together: one zero bit a block and component.
    std::string header = std::string(1, static_cast<char>(components));
    for (int c = 1; c <= components; ++c) {
        header += std::string{static_cast<char>(c), '\x00'};
    }
    out += segment(0xDA, header + std::string{'\0', '\0', '\0'});
    BitWriter dc_bits;
    // 16 x 16 pixels in three components need 4 * 3 = 12 zero bits, which finish pads to 00 0F.
    for (uint32_t b = 0; b < blocks * static_cast<uint32_t>(components); ++b) {
        dc_bits.put(0, 1);
    }
    out += dc_bits.finish();

    // AC scans, coarsest bit first for every coefficient of every component, then each
    // finer bit: every refinement follows the scan whose bit it refines.
    int written = 1;
    // All three loops test written, so the output stops at the requested scan even in the middle
    // of a pass.
    for (int al = 13; al >= 0 && written < scans; --al) {
        for (int k = 1; k <= 63 && written < scans; ++k) {
            for (int c = 1; c <= components && written < scans; ++c, ++written) {
                // 0 marks a coefficient's first scan; a refinement names the bit before it. For al
                // = 12 the byte is 0xDC.
                const int ah = al == 13 ? 0 : al + 1;
                out += segment(0xDA, std::string{'\x01', static_cast<char>(c), '\x00', static_cast<char>(k),
                                                 static_cast<char>(k), static_cast<char>(ah << 4 | al)});
                BitWriter bits;
                // No coefficient ever becomes non-zero, so refinements need no correction bits.
                // The scan stays a few bytes long while still covering every block.
                end_of_band_runs(bits, blocks);
                out += bits.finish();
            }
        }
    }
    return out + "\xFF\xD9";
}

std::string jpeg_with_metadata(int count, uint32_t length)
{
    const std::string plain = vips_bytes(vips_image_new_from_memory_copy("\x80\x80\x80", 3, 1, 1, 3, VIPS_FORMAT_UCHAR),
                                         ".jpg[strip]");
    // An Exif header and a big-endian TIFF header pointing at offset 8, where the zero fill reads
    // as a directory without entries. The lengths are given because the literals contain zero
    // bytes. length must be at least 14 to keep this whole, and at most 65533 for segment.
    std::string body = std::string("Exif\0\0", 6) + "MM" + std::string("\0*\0\0\0\x08", 6);
    body.resize(length, '\0');
    std::string segments;
    for (int i = 0; i < count; ++i) {
        segments += segment(0xE1, body);
    }
    // The first two bytes are the start-of-image marker, which must stay in front.
    return plain.substr(0, 2) + segments + plain.substr(2);
}

std::string png_chunk(const std::string& type, const std::string& data)
{
    // The length covers the data alone, the CRC the type and the data.
    return big32(static_cast<uint32_t>(data.size())) + type + data + big32(crc32(type + data));
}

std::string png_with_chunk(const std::string& type, uint32_t length)
{
    const std::string plain = vips_bytes(vips_image_new_from_memory_copy(std::string(16, '\x80').data(), 16, 4, 4, 1,
                                                                         VIPS_FORMAT_UCHAR),
                                         ".png[strip]");
    std::string data = std::string("MM\0*\0\0\0\x08", 8);
    data.resize(length, '\0');
    const std::string chunk = png_chunk(type, data);
    // IHDR must be a PNG's first chunk, so this is the earliest place for another.
    const size_t after_header = 8 + 25;  // signature, then IHDR's length, type, 13 bytes and CRC
    return plain.substr(0, after_header) + chunk + plain.substr(after_header);
}

std::string webp_with_frames(uint32_t width, uint32_t height, uint32_t frames)
{
    const std::string still =
        vips_bytes(vips_image_new_from_memory_copy(std::string(size_t{width} * height * 3, '\x80').data(),
                                                   size_t{width} * height * 3, static_cast<int>(width),
                                                   static_cast<int>(height), 3, VIPS_FORMAT_UCHAR),
                   ".webp[lossless,strip]");
    // The still's VP8L chunk, its bitstream, becomes every frame's data.
    std::string coded;
    // Starts behind "RIFF", the size and "WEBP". Chunks are padded to an even length that their
    // length field leaves out: 21 bytes of data advance by 8 + 21 + 1 = 30.
    for (size_t at = 12; at + 8 <= still.size() && coded.empty();) {
        const uint32_t length = static_cast<uint8_t>(still[at + 4]) | static_cast<uint8_t>(still[at + 5]) << 8 |
                                static_cast<uint8_t>(still[at + 6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(still[at + 7])) << 24;
        if (still.compare(at, 4, "VP8L") == 0) {
            coded = still.substr(at, 8 + length + length % 2);
        }
        at += 8 + length + length % 2;
    }
    std::string body = "WEBP";
    // 0x02 is the animation flag. Dimensions are stored less one, here and in each frame, so
    // neither may be 0.
    std::string vp8x = std::string(1, '\x02') + std::string(3, '\0') + little24(width - 1) + little24(height - 1);
    body += "VP8X" + little32(10) + vp8x;
    body += "ANIM" + little32(6) + std::string(4, '\0') + little16(0);
    const std::string frame = little24(0) + little24(0) + little24(width - 1) + little24(height - 1) +
                              little24(100) + std::string(1, '\0') + coded;
    const std::string padded = frame.size() % 2 == 0 ? frame : frame + '\0';
    for (uint32_t i = 0; i < frames; ++i) {
        body += "ANMF" + little32(static_cast<uint32_t>(frame.size())) + padded;
    }
    // The RIFF size counts everything after itself, "WEBP" included.
    return "RIFF" + little32(static_cast<uint32_t>(body.size())) + body;
}

std::string gif_with_frames(uint32_t width, uint32_t height, uint32_t frames)
{
    std::string out = "GIF89a" + little16(width) + little16(height) + std::string("\x80\x00\x00", 3) +
                      std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    // The looping extension, with a count of 0 for endless repetition.
    out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (uint32_t i = 0; i < frames; ++i) {
        out += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
        // Every pixel colour 0: a clear code, then the end code, in 2-bit LZW.
        out += std::string(1, ',') + std::string(4, '\0');
        // A frame takes 23 bytes in all, whatever width and height it states.
        out += little16(width) + little16(height) + std::string("\x00\x02\x02\x44\x01\x00", 6);
    }
    return out + ";";
}

// Black samples deflate to very little, while the decoded size is width * height * samples *
// sample_bytes: 1000 x 1000 with 4 samples of 4 bytes is 16 MB. A sample_bytes other than 2 or 4
// gives single bytes.
std::string tiff_with_samples(uint32_t width, uint32_t height, int samples, int sample_bytes)
{
    VipsImage* black = nullptr;
    VipsImage* cast = nullptr;
    if (vips_black(&black, static_cast<int>(width), static_cast<int>(height), "bands", samples, nullptr) != 0) {
        return std::string();
    }
    const VipsBandFormat format = sample_bytes == 4   ? VIPS_FORMAT_FLOAT
                                  : sample_bytes == 2 ? VIPS_FORMAT_USHORT
                                                      : VIPS_FORMAT_UCHAR;
    const int cast_failed = vips_cast(black, &cast, format, nullptr);
    // The cast image holds its own reference to its input, so this one can go before the result is
    // checked.
    g_object_unref(black);
    if (cast_failed != 0) {
        return std::string();
    }
    cast->Type = samples >= 3 ? VIPS_INTERPRETATION_MULTIBAND : VIPS_INTERPRETATION_B_W;
    return vips_bytes(cast, ".tif[compression=deflate]");
}

std::string tiff_with_xmp(uint32_t length)
{
    VipsImage* image = vips_image_new_from_memory_copy(std::string(48, '\x80').data(), 48, 4, 4, 3, VIPS_FORMAT_UCHAR);
    const std::string xmp(length, ' ');
    vips_image_set_blob_copy(image, "xmp-data", xmp.data(), xmp.size());
    return vips_bytes(image, ".tif");
}

// Overwrites the width and height in the first directory of a copy and leaves the pixel data and
// the file's length alone, so the claim need not match what is stored.
std::string tiff_claiming(std::string tiff, uint32_t width, uint32_t height)
{
    // libvips writes little-endian TIFFs: "II", 42, then the first directory's offset.
    const auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(tiff[i])); };
    if (tiff.size() < 8 || tiff.compare(0, 2, "II") != 0) {
        return std::string();
    }
    const size_t directory = at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24;
    // A directory offset beyond the end counts as no entries, and the file comes back unchanged.
    const size_t entries = directory + 2 <= tiff.size() ? (at(directory) | at(directory + 1) << 8) : 0;
    // Entries are 12 bytes each behind the two-byte count; one that would run past the end stops
    // the loop.
    for (size_t e = 0; e < entries && directory + 2 + 12 * (e + 1) <= tiff.size(); ++e) {
        const size_t entry = directory + 2 + 12 * e;
        const uint32_t tag = at(entry) | at(entry + 1) << 8;
        const uint32_t type = at(entry + 2) | at(entry + 3) << 8;
        if (tag == 256 || tag == 257) {
            const uint32_t value = tag == 256 ? width : height;
            // Tags 256 and 257 are width and height. Type 3 is a 16-bit value in the first half of
            // the four-byte field, so it keeps only the low 16 bits of the claim.
            const std::string field = type == 3 ? little16(value) + std::string(2, '\0') : little32(value);
            tiff.replace(entry + 8, 4, field);
        }
    }
    return tiff;
}

// pixel_bytes is independent of the header, so the body can be shorter or longer than the header
// promises.
std::string netpbm(const std::string& header, size_t pixel_bytes)
{
    return header + std::string(pixel_bytes, '\x80');
}
