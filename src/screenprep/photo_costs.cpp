#include "screenprep/photo_costs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Prepared refusal(PrepareStatus status, uint64_t count = 0)
{
    Prepared prepared;
    prepared.status = status;
    prepared.count = count;
    return prepared;
}

// ---------------------------------------------------------------------------------------
// JPEG: markers and their segments, each scan's entropy-coded data skipped to the next
// marker. Whatever the walk cannot follow is left to libjpeg, which refuses it.

// The bytes libjpeg's coefficient buffer takes for the whole picture: 64 coefficients of
// two bytes for each block of each component, rows and columns of blocks padded to whole
// MCUs.
uint64_t coefficient_bytes(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 6) {
        return 0;
    }
    const uint64_t height = uint64_t{frame[1]} << 8 | frame[2];
    const uint64_t width = uint64_t{frame[3]} << 8 | frame[4];
    const size_t components = frame[5];
    if (frame.size() < 6 + 3 * components) {
        return 0;
    }
    uint64_t h_max = 1;
    uint64_t v_max = 1;
    for (size_t c = 0; c < components; ++c) {
        h_max = std::max<uint64_t>(h_max, frame[6 + 3 * c + 1] >> 4);
        v_max = std::max<uint64_t>(v_max, frame[6 + 3 * c + 1] & 15);
    }
    const uint64_t mcu_columns = (width + 8 * h_max - 1) / (8 * h_max);
    const uint64_t mcu_rows = (height + 8 * v_max - 1) / (8 * v_max);
    uint64_t bytes = 0;
    for (size_t c = 0; c < components; ++c) {
        const uint64_t h = frame[6 + 3 * c + 1] >> 4;
        const uint64_t v = frame[6 + 3 * c + 1] & 15;
        bytes += mcu_columns * h * mcu_rows * v * 64 * 2;
    }
    return bytes;
}

// A picture decoded in one piece, progressive or of many scans, refused as soon as the
// frame or the second scan says so: the rest of the file is never read.
Prepared coefficients_past_ceiling(const std::vector<uint8_t>& frame)
{
    // A size past the ceiling is the header check's to name.
    const uint32_t height = frame.size() >= 6 ? uint32_t{frame[1]} << 8 | frame[2] : 0;
    const uint32_t width = frame.size() >= 6 ? uint32_t{frame[3]} << 8 | frame[4] : 0;
    const bool within = width <= PREPARE_MAX_SIDE && height <= PREPARE_MAX_SIDE &&
                        uint64_t{width} * height <= PREPARE_MAX_PIXELS;
    if (!within || coefficient_bytes(frame) <= PREPARE_MAX_COEFFICIENT_BYTES) {
        return refusal(PREPARE_OK);
    }
    Prepared prepared = refusal(PREPARE_TOO_MANY_COEFFICIENTS, frame[5]);
    prepared.width = width;
    prepared.height = height;
    return prepared;
}

// Four components are CMYK (or YCCK) to libjpeg. The header check would refuse a large
// progressive one too, but only after this walk had read every scan of a file of a hundred
// megabytes; the frame already says it.
Prepared progressive_cmyk_past_ceiling(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 6 || frame[5] != 4) {
        return refusal(PREPARE_OK);
    }
    PhotoHeader header;
    header.height = uint32_t{frame[1]} << 8 | frame[2];
    header.width = uint32_t{frame[3]} << 8 | frame[4];
    header.samples = 4;
    header.sample_bytes = 1;
    header.interlaced = true;
    header.cmyk = true;
    const Prepared checked = check_header_costs(header);
    return checked.status == PREPARE_PROGRESSIVE_CMYK_TOO_LARGE ? checked : refusal(PREPARE_OK);
}

Prepared check_jpeg(const PhotoBytes& bytes)
{
    ByteReader reader(bytes, 2);
    uint64_t metadata = 0;
    uint32_t scans = 0;
    bool progressive = false;
    std::vector<uint8_t> frame;
    for (;;) {
        int marker = reader.next();
        if (marker != 0xFF) {
            // Entropy-coded data after a scan: on to the next marker, passing over stuffed
            // zero bytes and restart markers.
            if (scans == 0 || !reader.find_ff()) {
                break;
            }
            reader.next();
        }
        do {
            marker = reader.next();
        } while (marker == 0xFF);
        if (marker < 0 || marker == 0xD9) {
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        const int high = reader.next();
        const int low = reader.next();
        if (high < 0 || low < 0 || (high << 8 | low) < 2) {
            break;
        }
        const uint32_t length = static_cast<uint32_t>(high << 8 | low) - 2;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            metadata += length;
            if (metadata > PREPARE_MAX_METADATA_BYTES) {
                return refusal(PREPARE_METADATA_TOO_LARGE);
            }
        }
        if (is_jpeg_frame_marker(marker) && frame.empty()) {
            progressive = is_progressive_jpeg_frame(marker);
            frame.resize(length);
            for (uint8_t& byte : frame) {
                const int got = reader.next();
                if (got < 0) {
                    return refusal(PREPARE_OK);
                }
                byte = static_cast<uint8_t>(got);
            }
            if (progressive) {
                const Prepared whole = coefficients_past_ceiling(frame);
                if (whole.status != PREPARE_OK) {
                    return whole;
                }
                const Prepared cmyk = progressive_cmyk_past_ceiling(frame);
                if (cmyk.status != PREPARE_OK) {
                    return cmyk;
                }
            }
            continue;
        }
        if (marker == 0xDA) {
            if (++scans > PREPARE_MAX_SCANS) {
                return refusal(PREPARE_TOO_MANY_SCANS);
            }
            if (scans == 2 && !progressive) {
                const Prepared whole = coefficients_past_ceiling(frame);
                if (whole.status != PREPARE_OK) {
                    return whole;
                }
            }
        }
        if (!reader.skip(length)) {
            break;
        }
    }
    return refusal(PREPARE_OK);
}

// ---------------------------------------------------------------------------------------
// PNG: libpng allocates a chunk's claimed length before reading it, so a 44-byte file
// claiming a 2 GB text chunk cost 2 GB. Every chunk must fit in the file, and all but the
// image data count as metadata.

Prepared check_png(const PhotoBytes& bytes)
{
    uint64_t at = 8;
    uint64_t metadata = 0;
    uint8_t header[8];
    while (read_at(bytes, at, header, sizeof header)) {
        const uint32_t length = big_endian32(header);
        if (length > bytes.size - at - 8 || bytes.size - at - 8 - length < 4) {
            return refusal(PREPARE_DAMAGED);
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) {
            return refusal(PREPARE_OK);
        }
        if (std::memcmp(header + 4, "IDAT", 4) != 0) {
            metadata += length;
            if (metadata > PREPARE_MAX_METADATA_BYTES) {
                return refusal(PREPARE_METADATA_TOO_LARGE);
            }
        }
        at += uint64_t{12} + length;
    }
    return refusal(PREPARE_DAMAGED);
}

// ---------------------------------------------------------------------------------------
// WebP: RIFF chunks, an animation's frames each one ANMF chunk.

Prepared check_webp(const PhotoBytes& bytes)
{
    uint64_t at = 12;
    uint64_t metadata = 0;
    uint64_t frames = 0;
    uint8_t header[8];
    while (read_at(bytes, at, header, sizeof header)) {
        const uint64_t length = little_endian32(header + 4);
        if (std::memcmp(header, "ANMF", 4) == 0 && ++frames > PREPARE_MAX_FRAMES) {
            return refusal(PREPARE_TOO_MANY_FRAMES);
        }
        if (std::memcmp(header, "EXIF", 4) == 0 || std::memcmp(header, "XMP ", 4) == 0 ||
            std::memcmp(header, "ICCP", 4) == 0) {
            metadata += length;
            if (metadata > PREPARE_MAX_METADATA_BYTES) {
                return refusal(PREPARE_METADATA_TOO_LARGE);
            }
        }
        at += 8 + length + length % 2;
    }
    return refusal(PREPARE_OK);
}

// ---------------------------------------------------------------------------------------
// TIFF: libtiff reads every tag of the first directory into memory, the one libvips
// decodes. Of those, the metadata tags (XMP, IPTC, Photoshop's resources, the colour
// profile) count against the ceiling; image data and other tags do not. The samples a
// pixel are checked here too, before libtiff is asked anything.

uint64_t tiff_type_bytes(uint32_t type)
{
    switch (type) {
    case 3: case 8: return 2;              // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONALs, DOUBLE, 64-bit
    default: return 1;
    }
}

Prepared check_tiff(const PhotoBytes& bytes)
{
    uint8_t header[16];
    if (!read_at(bytes, 0, header, 8)) {
        return refusal(PREPARE_OK);
    }
    const bool little = header[0] == 'I';
    const auto number = [little](const uint8_t* p, int length) {
        uint64_t value = 0;
        for (int i = 0; i < length; ++i) {
            value |= uint64_t{p[little ? i : length - 1 - i]} << (8 * i);
        }
        return value;
    };
    const bool big = number(header + 2, 2) == 43;  // BigTIFF: 64-bit counts and offsets
    if (big && !read_at(bytes, 0, header, 16)) {
        return refusal(PREPARE_OK);
    }
    const uint64_t directory = big ? number(header + 8, 8) : number(header + 4, 4);
    const int count_bytes = big ? 8 : 2;
    const uint64_t entry_bytes = big ? 20 : 12;
    uint8_t count_field[8];
    if (!read_at(bytes, directory, count_field, static_cast<size_t>(count_bytes))) {
        return refusal(PREPARE_OK);
    }
    const uint64_t entries = number(count_field, count_bytes);
    uint64_t metadata = 0;
    uint8_t entry[20];
    for (uint64_t e = 0; e < entries; ++e) {
        if (!read_at(bytes, directory + static_cast<uint64_t>(count_bytes) + e * entry_bytes, entry,
                     static_cast<size_t>(entry_bytes))) {
            break;
        }
        const uint64_t tag = number(entry, 2);
        // Samples a pixel, a SHORT held in the entry itself: refused before libtiff
        // sets up a thousand-band reader.
        const uint64_t type = number(entry + 2, 2);
        if (tag == 277 && type == 3) {
            const uint64_t samples = number(entry + (big ? 12 : 8), 2);
            if (samples > uint64_t{PREPARE_MAX_SAMPLES}) {
                return refusal(PREPARE_TOO_MANY_SAMPLES, samples);
            }
        }
        if (tag == 700 || tag == 33723 || tag == 34377 || tag == 34675) {
            const uint64_t values = big ? number(entry + 4, 8) : number(entry + 4, 4);
            metadata += std::min<uint64_t>(values, UINT64_MAX / 16) * tiff_type_bytes(static_cast<uint32_t>(type));
            if (metadata > PREPARE_MAX_METADATA_BYTES) {
                return refusal(PREPARE_METADATA_TOO_LARGE);
            }
        }
    }
    return refusal(PREPARE_OK);
}

// ---------------------------------------------------------------------------------------
// Netpbm: the header read by the raster files' rules (photo_header.h).

Prepared check_netpbm(const PhotoBytes& bytes)
{
    PhotoHeader header;
    NetpbmFields fields;
    if (!read_netpbm_header(bytes, &header, &fields)) {
        return refusal(PREPARE_DAMAGED);
    }
    // libvips takes a side past its reach for one pixel, so the header's own size is held to
    // the ceiling here; and a file too short for the samples it promises is cut short, which
    // libvips would not see either.
    const Prepared size = check_header_costs(header);
    if (size.status != PREPARE_OK) {
        return size;
    }
    return refusal(bytes.size - std::min(bytes.size, fields.data_at) < fields.least_data_bytes ? PREPARE_DAMAGED
                                                                                                 : PREPARE_OK);
}

}  // namespace

Prepared check_file_costs(PhotoFormat format, const PhotoBytes& bytes)
{
    switch (format) {
    case PHOTO_JPEG: return check_jpeg(bytes);
    case PHOTO_PNG: return check_png(bytes);
    case PHOTO_WEBP: return check_webp(bytes);
    case PHOTO_NETPBM: return check_netpbm(bytes);
    case PHOTO_TIFF:  // walked before the loaders' look, by check_costs_before_sniffing
    case PHOTO_GIF:
    case PHOTO_HEIF: break;
    }
    return refusal(PREPARE_OK);
}

Prepared check_costs_before_sniffing(const PhotoBytes& bytes)
{
    uint8_t magic[4];
    if (read_at(bytes, 0, magic, sizeof magic) &&
        (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0 ||
         std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0)) {
        return check_tiff(bytes);
    }
    return refusal(PREPARE_OK);
}

Prepared check_header_costs(const PhotoHeader& header)
{
    Prepared prepared;
    prepared.width = static_cast<uint32_t>(std::clamp<int64_t>(header.width, 0, UINT32_MAX));
    prepared.height = static_cast<uint32_t>(std::clamp<int64_t>(header.height, 0, UINT32_MAX));
    if (header.width < 1 || header.height < 1 || header.width > PREPARE_MAX_SIDE ||
        header.height > PREPARE_MAX_SIDE || uint64_t(header.width) * uint64_t(header.height) > PREPARE_MAX_PIXELS) {
        prepared.status = PREPARE_TOO_LARGE;
        return prepared;
    }
    const uint64_t pixels = uint64_t(header.width) * uint64_t(header.height);
    prepared.count = static_cast<uint64_t>(std::max(header.samples, 0));
    prepared.sample_bytes = header.sample_bytes;
    if (header.samples > PREPARE_MAX_SAMPLES) {
        prepared.status = PREPARE_TOO_MANY_SAMPLES;
        return prepared;
    }
    const uint64_t sample_bytes = pixels * prepared.count * static_cast<uint64_t>(std::max(header.sample_bytes, 0));
    if (sample_bytes > PREPARE_MAX_SAMPLE_BYTES) {
        prepared.status = PREPARE_TOO_MANY_SAMPLE_BYTES;
        return prepared;
    }
    if (header.cmyk && pixels > (header.interlaced ? PREPARE_MAX_PROGRESSIVE_CMYK_PIXELS : PREPARE_MAX_CMYK_PIXELS)) {
        prepared.status = header.interlaced ? PREPARE_PROGRESSIVE_CMYK_TOO_LARGE : PREPARE_CMYK_TOO_LARGE;
        prepared.count = 0;
        prepared.sample_bytes = 0;
        return prepared;
    }
    if (header.interlaced && sample_bytes > PREPARE_MAX_WHOLE_BYTES) {
        prepared.status = PREPARE_TOO_LARGE_WHOLE;
        return prepared;
    }
    prepared.status = PREPARE_OK;
    prepared.count = 0;
    prepared.sample_bytes = 0;
    return prepared;
}

uint32_t netpbm_maximum_value(const PhotoBytes& bytes)
{
    PhotoHeader header;
    NetpbmFields fields;
    return read_netpbm_header(bytes, &header, &fields) ? fields.maximum : 0;
}
