#include "screenpick/photo_cost.h"

#include <unistd.h>

#include <algorithm>

#include "screenprep/photo_file.h"
#include "screenprep/photo_header.h"
#include "screenprep/prepare.h"

namespace {

constexpr uint64_t BASE_COST = uint64_t{16} << 20;
// A streamed decode shrinks as it goes, holding a band of rows and its scaled copy.
constexpr uint64_t STREAMED_BYTES_PER_PIXEL = 2;

// The dearest photo within the ceiling: decoded whole as 16-bit RGBA where the ceiling
// for whole decodes allows it.
uint64_t unknown_cost()
{
    return BASE_COST + PREPARE_MAX_PIXELS * STREAMED_BYTES_PER_PIXEL + PREPARE_MAX_WHOLE_BYTES;
}

// The bytes a pixel takes in a picture decoded in one piece: a GIF or WebP frame, an
// interlaced PNG's samples, a progressive JPEG's coefficients (two bytes a sample) and
// samples; none for a streamed decode.
uint64_t whole_bytes_per_pixel(PhotoFormat format, const PhotoHeader& header)
{
    const auto samples = static_cast<uint64_t>(std::max(header.samples, 0));
    const auto sample_bytes = static_cast<uint64_t>(std::max(header.sample_bytes, 0));
    if (format == PHOTO_GIF || format == PHOTO_WEBP || (format == PHOTO_PNG && header.interlaced)) {
        return samples * sample_bytes;
    }
    return format == PHOTO_JPEG && header.interlaced ? samples * 3 : 0;
}

}  // namespace

uint64_t photo_cost_of_bytes(const PhotoBytes& bytes)
{
    PhotoFormat format = PHOTO_JPEG;
    PhotoHeader header;
    if (!read_photo_header(bytes, &format, &header)) {
        return unknown_cost();
    }
    // A claim past the ceiling costs no more than the dearest photo within it.
    if (header.width > PREPARE_MAX_SIDE || header.height > PREPARE_MAX_SIDE) {
        return unknown_cost();
    }
    const auto pixels = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    const uint64_t per_pixel = STREAMED_BYTES_PER_PIXEL + whole_bytes_per_pixel(format, header);
    return std::min(BASE_COST + pixels * per_pixel, unknown_cost());
}

uint64_t photo_cost(const std::string& photo)
{
    // Standard input is copied to a file before it is read, so it costs what a photo does;
    // which photo is not known before it is read.
    if (photo == "-") {
        return unknown_cost();
    }
    // What cannot be opened fails at once, and costs next to nothing.
    int descriptor = -1;
    struct stat opened {};
    if (open_photo_file(photo.c_str(), &descriptor, &opened) != PREPARE_OK) {
        return BASE_COST;
    }
    PhotoBytes bytes;
    bytes.descriptor = descriptor;
    bytes.size = static_cast<uint64_t>(opened.st_size);
    const uint64_t cost = photo_cost_of_bytes(bytes);
    close(descriptor);
    return cost;
}
