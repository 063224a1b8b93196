#include "screenprep/prepare.h"

#include <vips/vips.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <string>
#include <string_view>

#include "screen/screen_file.h"
#include "screenprep/photo_file.h"

namespace {

constexpr int WIDTH = int{SCREEN_WIDTH};
constexpr int HEIGHT = int{SCREEN_HEIGHT};

bool started = false;

// ---------------------------------------------------------------------------------------
// Starting libvips

// libvips and the decoders under it report damaged but readable files as warnings, and
// GLib adds its own; a tool that promises one plain line keeps them all off standard error.
void ignore_message(const char*, GLogLevelFlags, const char*, void*) {}

GLogWriterOutput ignore_structured(GLogLevelFlags, const GLogField*, gsize, void*)
{
    return G_LOG_WRITER_HANDLED;
}

// The loaders photos may reach, each with the libvips class that unblocks it (subclasses
// for files, buffers and sources included) and the loader run on a source.
struct Loader {
    const char* class_name;
    const char* nickname;
    int (*load)(VipsSource* source, VipsImage** out, ...);
    // libjpeg goes on after damage with a warning and a grey band; the others' warnings
    // are mostly about harmless oddities (libtiff's unknown tags), so they fail on errors.
    VipsFailOn fail_on;
    bool png;  // its chunks are checked before libpng sees them
};

const Loader LOADERS[] = {
    {"VipsForeignLoadJpeg", "jpegload_source", vips_jpegload_source, VIPS_FAIL_ON_WARNING, false},
    {"VipsForeignLoadPng", "pngload_source", vips_pngload_source, VIPS_FAIL_ON_ERROR, true},
    {"VipsForeignLoadWebp", "webpload_source", vips_webpload_source, VIPS_FAIL_ON_ERROR, false},
    {"VipsForeignLoadNsgif", "gifload_source", vips_gifload_source, VIPS_FAIL_ON_ERROR, false},
    {"VipsForeignLoadTiff", "tiffload_source", vips_tiffload_source, VIPS_FAIL_ON_ERROR, false},
    {"VipsForeignLoadHeif", "heifload_source", vips_heifload_source, VIPS_FAIL_ON_ERROR, false},
    {"VipsForeignLoadPpm", "ppmload_source", vips_ppmload_source, VIPS_FAIL_ON_ERROR, false},
};

// ---------------------------------------------------------------------------------------
// What the bytes are, for a format that is not allowed

bool starts_with(std::string_view head, std::string_view magic, size_t at = 0)
{
    return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

bool contains_ignoring_case(const std::string& head, const char* word)
{
    const auto found = std::search(head.begin(), head.end(), word, word + std::strlen(word),
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != head.end();
}

// Names the commoner formats libvips or its helpers would take and screenprep refuses, so
// that the message can say what the file is. Null for anything else.
const char* refused_format(const std::string& head)
{
    using namespace std::literals;
    const struct {
        std::string_view magic;
        size_t at;
        const char* name;
    } magics[] = {
        {"%PDF"sv, 0, "a PDF document"},
        {"%!PS"sv, 0, "a PostScript document"},
        {"\xC5\xD0\xD3\xC6"sv, 0, "a PostScript document"},
        {"BM"sv, 0, "a BMP picture"},
        {"\0\0\1\0"sv, 0, "an icon file"},
        {"8BPS"sv, 0, "a Photoshop document"},
        {"\xFF\x0A"sv, 0, "a JPEG XL picture"},
        {"JXL \r\n\x87\n"sv, 4, "a JPEG XL picture"},
        {"jP  \r\n\x87\n"sv, 4, "a JPEG 2000 picture"},
        {"\xFF\x4F\xFF\x51"sv, 0, "a JPEG 2000 picture"},
        {"v/1\x01"sv, 0, "an OpenEXR picture"},
        {"SIMPLE  ="sv, 0, "a FITS file"},
        {"MATLAB"sv, 0, "a MATLAB file"},
        {"#?RADIANCE"sv, 0, "a Radiance picture"},
        {"#?RGBE"sv, 0, "a Radiance picture"},
        {"\x08\xF2\xA6\xB6"sv, 0, "a libvips image"},
        {"\xB6\xA6\xF2\x08"sv, 0, "a libvips image"},
        {"P7"sv, 0, "a PAM picture"},
        {"ftyp"sv, 4, "a video or other ISO media file"},
        {"PK\x03\x04"sv, 0, "a ZIP archive"},
        {"\x1F\x8B"sv, 0, "a gzip archive"},
    };
    for (const auto& m : magics) {
        if (starts_with(head, m.magic, m.at)) {
            return m.name;
        }
    }
    // An SVG drawing may open with a comment or doctype of any length before its tag.
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && head[first] == '<') {
        return contains_ignoring_case(head, "<svg") ? "an SVG drawing" : "an XML or HTML document";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The photo's bytes: a regular file read through its descriptor, or memory

struct Bytes {
    int descriptor = -1;  // a regular file, or -1 for memory
    uint64_t size = 0;
    const uint8_t* data = nullptr;
};

bool read_at(const Bytes& bytes, uint64_t offset, void* buffer, size_t length)
{
    if (offset > bytes.size || length > bytes.size - offset) {
        return false;
    }
    if (bytes.descriptor < 0) {
        std::memcpy(buffer, bytes.data + offset, length);
        return true;
    }
    auto* into = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = pread(bytes.descriptor, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::string head_of(const Bytes& bytes)
{
    std::string head(static_cast<size_t>(std::min<uint64_t>(bytes.size, 65536)), '\0');
    return read_at(bytes, 0, head.data(), head.size()) ? head : std::string();
}

uint32_t big_endian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// libpng takes a chunk's length at its word and allocates that much before reading: a
// 44-byte file claiming a 2 GB text chunk costs 2 GB. Every chunk must fit in the file,
// and only image data may be larger than any real metadata.
bool png_chunks_fit(const Bytes& bytes)
{
    constexpr uint32_t MAX_METADATA_CHUNK = uint32_t{64} << 20;
    uint64_t at = 8;
    uint8_t header[8];
    while (read_at(bytes, at, header, sizeof header)) {
        const uint32_t length = big_endian(header);
        const bool image_data = std::memcmp(header + 4, "IDAT", 4) == 0;
        if ((!image_data && length > MAX_METADATA_CHUNK) || length > bytes.size - at - 8 ||
            bytes.size - at - 8 - length < 4) {
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) {
            return true;
        }
        at += uint64_t{12} + length;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// From the loaded photo to the screen picture

// Where a point of the upright picture lies in the stored one, for each orientation tag
// (1 as stored, 2 mirrored, 3 turned half way, 4 flipped, 5 to 8 the same with rows and
// columns swapped). Coordinates run along pixel edges, from 0 to the width or height.
void stored_point(int orientation, double w, double h, double x, double y, double* sx, double* sy)
{
    switch (orientation) {
    case 2: *sx = w - x; *sy = y; break;
    case 3: *sx = w - x; *sy = h - y; break;
    case 4: *sx = x; *sy = h - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = h - x; break;
    case 7: *sx = w - y; *sy = h - x; break;
    case 8: *sx = w - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
    }
}

// Gravity as the share of the spare room left of and above the kept part: 0, 1/2 or 1.
void gravity_share(PrepareGravity gravity, int* x_halves, int* y_halves)
{
    switch (gravity) {
    case PREPARE_NORTH: *x_halves = 1; *y_halves = 0; break;
    case PREPARE_SOUTH: *x_halves = 1; *y_halves = 2; break;
    case PREPARE_EAST: *x_halves = 2; *y_halves = 1; break;
    case PREPARE_WEST: *x_halves = 0; *y_halves = 1; break;
    case PREPARE_NORTH_EAST: *x_halves = 2; *y_halves = 0; break;
    case PREPARE_NORTH_WEST: *x_halves = 0; *y_halves = 0; break;
    case PREPARE_SOUTH_EAST: *x_halves = 2; *y_halves = 2; break;
    case PREPARE_SOUTH_WEST: *x_halves = 0; *y_halves = 2; break;
    default: *x_halves = 1; *y_halves = 1; break;
    }
}

VipsCompassDirection compass(PrepareGravity gravity)
{
    switch (gravity) {
    case PREPARE_NORTH: return VIPS_COMPASS_DIRECTION_NORTH;
    case PREPARE_SOUTH: return VIPS_COMPASS_DIRECTION_SOUTH;
    case PREPARE_EAST: return VIPS_COMPASS_DIRECTION_EAST;
    case PREPARE_WEST: return VIPS_COMPASS_DIRECTION_WEST;
    case PREPARE_NORTH_EAST: return VIPS_COMPASS_DIRECTION_NORTH_EAST;
    case PREPARE_NORTH_WEST: return VIPS_COMPASS_DIRECTION_NORTH_WEST;
    case PREPARE_SOUTH_EAST: return VIPS_COMPASS_DIRECTION_SOUTH_EAST;
    case PREPARE_SOUTH_WEST: return VIPS_COMPASS_DIRECTION_SOUTH_WEST;
    default: return VIPS_COMPASS_DIRECTION_CENTRE;
    }
}

// Into sRGB through the embedded profile if there is one (libvips itself passes over a
// profile that is broken or does not fit the picture), else by the picture's own
// interpretation: grey, CMYK, Lab, 16-bit ... 16-bit pictures stay 16-bit until after the
// shrink. The profile is dropped afterwards: the pixels are sRGB now, and a profile left
// attached would send the shrink through a second colour transform.
int to_srgb(VipsImage* context, VipsImage* in, VipsImage** out)
{
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 1));
    const bool deep = in->BandFmt == VIPS_FORMAT_USHORT;
    const int converted =
        vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0
            ? vips_icc_transform(in, &t[0], "srgb", "embedded", TRUE, "intent",
                                 VIPS_INTENT_RELATIVE, "depth", deep ? 16 : 8, nullptr)
            : vips_colourspace(in, &t[0],
                               deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                               nullptr);
    if (converted != 0 || vips_copy(t[0], out, nullptr) != 0) {
        return -1;
    }
    vips_image_remove(*out, VIPS_META_ICC_NAME);
    return 0;
}

// The caller unrefs it.
VipsArrayDouble* colour_array(const uint8_t colour[3])
{
    const double values[3] = {static_cast<double>(colour[0]), static_cast<double>(colour[1]),
                              static_cast<double>(colour[2])};
    return vips_array_double_new(values, 3);
}

// Eight-bit sRGB, alpha laid over the background, exactly three bands.
int to_rgb8(VipsImage* context, VipsImage* in, const uint8_t background[3], VipsImage** out)
{
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 3));
    if (vips_colourspace(in, &t[0], VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        return -1;
    }
    VipsImage* flat = t[0];
    if (vips_image_hasalpha(flat)) {
        VipsArrayDouble* array = colour_array(background);
        const int flattened = vips_flatten(flat, &t[1], "background", array, nullptr);
        vips_area_unref(VIPS_AREA(array));
        if (flattened != 0) {
            return -1;
        }
        flat = t[1];
    }
    if (vips_cast(flat, &t[2], VIPS_FORMAT_UCHAR, nullptr) != 0 || t[2]->Bands < 3) {
        return -1;
    }
    return vips_extract_band(t[2], out, 0, "n", 3, nullptr);
}

long long rounded(double value)
{
    return static_cast<long long>(value + 0.5);
}

// Decodes the photo's rows above the part a crop keeps, a strip at a time from the top.
// Asked at once for rows far down, libvips skips a top-to-bottom decoder there in a single
// request whose cache holds every skipped strip together: memory grows with the skip, and
// time with its square where each row is a strip of its own (HEIF and AVIF), seconds for a
// picture 15 000 rows tall cropped at its foot, damaged or sound. Strip by strip the cache
// stays a few strips deep, and a decoder's failure ends the reading at the first strip.
int decode_rows_above(VipsImage* photo, int rows)
{
    constexpr int STRIP_ROWS = 32;
    VipsRegion* region = vips_region_new(photo);
    if (region == nullptr) {
        return -1;
    }
    int result = 0;
    for (int top = 0; result == 0 && top < rows; top += STRIP_ROWS) {
        VipsRect strip = {0, top, photo->Xsize, std::min(STRIP_ROWS, rows - top)};
        result = vips_region_prepare(region, &strip);
    }
    g_object_unref(region);
    return result;
}

// Scales, crops or pads the sRGB photo into the 320 x 200 picture, still in libvips.
// photo is the picture as loaded, of which srgb is the colour conversion.
int fit_picture(VipsImage* context, VipsImage* photo, VipsImage* srgb, const PrepareOptions& options,
                VipsImage** out)
{
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 6));
    int orientation = 1;
    if (vips_image_get_typeof(srgb, VIPS_META_ORIENTATION) != 0 &&
        (vips_image_get_int(srgb, VIPS_META_ORIENTATION, &orientation) != 0 || orientation < 1 ||
         orientation > 8)) {
        orientation = 1;
    }
    const bool turned = orientation >= 5;
    const long long stored_w = srgb->Xsize;
    const long long stored_h = srgb->Ysize;
    const long long upright_w = turned ? stored_h : stored_w;
    const long long upright_h = turned ? stored_w : stored_h;

    // The part of the upright picture to keep, and the size it is scaled to.
    long long keep_w = upright_w;
    long long keep_h = upright_h;
    long long scaled_w = WIDTH;
    long long scaled_h = HEIGHT;
    if (options.fit == PREPARE_COVER) {
        // Cropping first, to the screen's shape, means a picture of any shape is scaled
        // straight to 320 x 200: a thin strip never becomes a vast intermediate.
        if (upright_w * HEIGHT > upright_h * WIDTH) {
            keep_w = std::clamp(rounded(double(upright_h) * WIDTH / HEIGHT), 1LL, upright_w);
        } else {
            keep_h = std::clamp(rounded(double(upright_w) * HEIGHT / WIDTH), 1LL, upright_h);
        }
    } else {
        const double scale = std::min(double(WIDTH) / upright_w, double(HEIGHT) / upright_h);
        scaled_w = std::clamp(rounded(upright_w * scale), 1LL, static_cast<long long>(WIDTH));
        scaled_h = std::clamp(rounded(upright_h * scale), 1LL, static_cast<long long>(HEIGHT));
    }
    int x_halves = 1;
    int y_halves = 1;
    gravity_share(options.gravity, &x_halves, &y_halves);
    const long long left = (upright_w - keep_w) * x_halves / 2;
    const long long top = (upright_h - keep_h) * y_halves / 2;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stored_point(orientation, double(stored_w), double(stored_h), double(left), double(top), &x0, &y0);
    stored_point(orientation, double(stored_w), double(stored_h), double(left + keep_w),
                 double(top + keep_h), &x1, &y1);
    const int crop_left = static_cast<int>(std::min(x0, x1));
    const int crop_top = static_cast<int>(std::min(y0, y1));
    const int crop_w = static_cast<int>(std::max(x0, x1)) - crop_left;
    const int crop_h = static_cast<int>(std::max(y0, y1)) - crop_top;

    // Scaled in the stored orientation, turned upright once small. The shrink averages
    // light, not sRGB numbers, as the converter's dithering does.
    if (decode_rows_above(photo, crop_top) != 0 ||
        vips_extract_area(srgb, &t[0], crop_left, crop_top, crop_w, crop_h, nullptr) != 0 ||
        vips_thumbnail_image(t[0], &t[1], static_cast<int>(turned ? scaled_h : scaled_w), "height",
                             static_cast<int>(turned ? scaled_w : scaled_h), "size",
                             VIPS_SIZE_FORCE, "linear", TRUE, "no_rotate", TRUE, nullptr) != 0 ||
        (t[2] = vips_image_copy_memory(t[1])) == nullptr ||
        vips_autorot(t[2], &t[3], nullptr) != 0 ||
        to_rgb8(context, t[3], options.background, &t[4]) != 0) {
        return -1;
    }
    if (options.fit == PREPARE_COVER) {
        return vips_copy(t[4], out, nullptr);
    }
    VipsArrayDouble* array = colour_array(options.background);
    const int padded = vips_gravity(t[4], out, compass(options.gravity), WIDTH, HEIGHT, "extend",
                                    VIPS_EXTEND_BACKGROUND, "background", array, nullptr);
    vips_area_unref(VIPS_AREA(array));
    return padded;
}

Raster* picture_raster(VipsImage* picture)
{
    if (picture->Xsize != WIDTH || picture->Ysize != HEIGHT || picture->Bands != 3 ||
        picture->BandFmt != VIPS_FORMAT_UCHAR) {
        return nullptr;
    }
    size_t size = 0;
    auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(picture, &size));
    if (pixels == nullptr) {
        return nullptr;
    }
    const size_t row_bytes = size_t{SCREEN_WIDTH} * 3;
    Raster* raster = size == row_bytes * SCREEN_HEIGHT ? raster_create(SCREEN_WIDTH, SCREEN_HEIGHT, RASTER_RGB) : nullptr;
    for (uint32_t y = 0; raster != nullptr && y < SCREEN_HEIGHT; ++y) {
        std::memcpy(raster->rows[y], pixels + y * row_bytes, row_bytes);
    }
    g_free(pixels);
    return raster;
}

Prepared failure(PrepareStatus status)
{
    Prepared prepared;
    prepared.status = status;
    return prepared;
}

Prepared prepare_bytes(const Bytes& bytes, VipsSource* source, const PrepareOptions& options)
{
    const Loader* loader = nullptr;
    for (const Loader& candidate : LOADERS) {
        if (vips_type_find("VipsOperation", candidate.nickname) != 0 &&
            vips_foreign_is_a_source(candidate.nickname, source)) {
            loader = &candidate;
            break;
        }
    }
    vips_error_clear();
    if (loader == nullptr) {
        Prepared prepared = failure(PREPARE_UNKNOWN_FORMAT);
        prepared.found = refused_format(head_of(bytes));
        if (prepared.found != nullptr) {
            prepared.status = PREPARE_REFUSED_FORMAT;
        }
        return prepared;
    }
    if (loader->png && !png_chunks_fit(bytes)) {
        return failure(PREPARE_DAMAGED);
    }

    // Sequential access streams the photo through once, however large it is.
    VipsImage* photo = nullptr;
    if (loader->load(source, &photo, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", loader->fail_on,
                     nullptr) != 0) {
        vips_error_clear();
        return failure(PREPARE_DAMAGED);
    }
    // The header alone is read so far: a picture past the ceiling is refused before a
    // single pixel is decoded.
    if (photo->Xsize < 1 || photo->Ysize < 1 || uint32_t(photo->Xsize) > PREPARE_MAX_SIDE ||
        uint32_t(photo->Ysize) > PREPARE_MAX_SIDE ||
        uint64_t(photo->Xsize) * uint64_t(photo->Ysize) > PREPARE_MAX_PIXELS) {
        Prepared prepared = failure(PREPARE_TOO_LARGE);
        prepared.width = static_cast<uint32_t>(std::max(photo->Xsize, 0));
        prepared.height = static_cast<uint32_t>(std::max(photo->Ysize, 0));
        g_object_unref(photo);
        return prepared;
    }

    int interlaced = 0;
    if (vips_image_get_typeof(photo, "interlaced") != 0 && vips_image_get_int(photo, "interlaced", &interlaced) == 0 &&
        interlaced != 0 &&
        uint64_t(photo->Xsize) * uint64_t(photo->Ysize) * uint64_t(photo->Bands) *
                uint64_t(vips_format_sizeof(photo->BandFmt)) > PREPARE_MAX_WHOLE_BYTES) {
        Prepared prepared = failure(PREPARE_TOO_LARGE_WHOLE);
        prepared.width = static_cast<uint32_t>(photo->Xsize);
        prepared.height = static_cast<uint32_t>(photo->Ysize);
        g_object_unref(photo);
        return prepared;
    }

    VipsImage* context = vips_image_new();
    auto** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(context), 2));
    Prepared prepared;
    if (to_srgb(context, photo, &t[0]) == 0 && fit_picture(context, photo, t[0], options, &t[1]) == 0) {
        prepared.picture = picture_raster(t[1]);
        prepared.status = prepared.picture != nullptr ? PREPARE_OK : PREPARE_DAMAGED;
    } else {
        prepared.status = PREPARE_DAMAGED;
    }
    vips_error_clear();
    g_object_unref(context);
    g_object_unref(photo);
    return prepared;
}

Prepared prepare_regular(int descriptor, uint64_t size, const PrepareOptions& options)
{
    if (size == 0) {
        return failure(PREPARE_EMPTY);
    }
    VipsSource* source = vips_source_new_from_descriptor(descriptor);
    if (source == nullptr) {
        vips_error_clear();
        return failure(PREPARE_READ_FAILED);
    }
    Bytes bytes;
    bytes.descriptor = descriptor;
    bytes.size = size;
    Prepared prepared = prepare_bytes(bytes, source, options);
    g_object_unref(source);
    return prepared;
}

// A pipe or socket, read to its end into memory, within PREPARE_MAX_STREAM_BYTES.
Prepared prepare_stream(int descriptor, const PrepareOptions& options)
{
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure(prepare_status_of_errno(errno, PREPARE_READ_FAILED));
        }
        if (got == 0) {
            break;
        }
        if (data.size() + static_cast<size_t>(got) > PREPARE_MAX_STREAM_BYTES) {
            return failure(PREPARE_STREAM_TOO_LONG);
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    return prepare_memory(data.data(), data.size(), options);
}

}  // namespace

const char* prepare_strerror(PrepareStatus status)
{
    switch (status) {
    case PREPARE_OK: return "success";
    case PREPARE_NOT_STARTED: return "libvips could not start";
    case PREPARE_NOT_FOUND: return "no such file or directory";
    case PREPARE_ACCESS_DENIED: return "permission denied";
    case PREPARE_IS_FOLDER: return "is a directory";
    case PREPARE_NOT_A_FILE: return "not a regular file (a device, pipe or socket)";
    case PREPARE_EMPTY: return "the file is empty";
    case PREPARE_CANNOT_OPEN: return "cannot be opened";
    case PREPARE_READ_FAILED: return "cannot be read";
    case PREPARE_STREAM_TOO_LONG: return "standard input holds more than 128 MiB";
    case PREPARE_UNKNOWN_FORMAT:
        return "not a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture";
    case PREPARE_REFUSED_FORMAT:
        return "a format that is not read (only JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF and Netpbm are)";
    case PREPARE_TOO_LARGE: return "the picture is larger than 16384 pixels a side or 50 megapixels";
    case PREPARE_TOO_LARGE_WHOLE:
        return "an interlaced picture too large to decode in one piece (at most 256 MiB of samples)";
    case PREPARE_DAMAGED: return "the picture is damaged or cut short";
    case PREPARE_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown failure";
}

std::string prepare_reason(const Prepared& prepared)
{
    if (prepared.status == PREPARE_REFUSED_FORMAT && prepared.found != nullptr) {
        return std::string(prepared.found) +
               ", not a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture";
    }
    if (prepared.status == PREPARE_TOO_LARGE) {
        return std::to_string(prepared.width) + " x " + std::to_string(prepared.height) +
               " pixels, more than a photo may have (at most 16384 a side and 50 megapixels)";
    }
    if (prepared.status == PREPARE_TOO_LARGE_WHOLE) {
        return "an interlaced " + std::to_string(prepared.width) + " x " + std::to_string(prepared.height) +
               " picture, which is decoded in one piece and would take more than 256 MiB; save it without interlacing";
    }
    return prepare_strerror(prepared.status);
}

bool prepare_start(const char* program)
{
    if (started) {
        return true;
    }
    g_log_set_writer_func(ignore_structured, nullptr, nullptr);
    g_log_set_default_handler(ignore_message, nullptr);
    if (VIPS_INIT(program) != 0) {
        return false;
    }
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION),
                      ignore_message, nullptr);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const Loader& loader : LOADERS) {
        vips_operation_block_set(loader.class_name, FALSE);
    }
    // One photo at a time: no operation cache to keep pictures alive. One worker thread:
    // the decoders stream top to bottom, so more add no speed, and with several a decode
    // error raced the others (a damaged WebP passed one run in five, or tripped an
    // assertion in libvips's thread pool and aborted).
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_concurrency_set(1);
    started = true;
    return true;
}

Prepared prepare_file(const char* path, const PrepareOptions& options)
{
    if (!started) {
        return failure(PREPARE_NOT_STARTED);
    }
    int descriptor = -1;
    struct stat opened {};
    const PrepareStatus status = open_photo_file(path, &descriptor, &opened);
    if (status != PREPARE_OK) {
        return failure(status);
    }
    const Prepared prepared = prepare_regular(descriptor, static_cast<uint64_t>(opened.st_size), options);
    close(descriptor);
    return prepared;
}

Prepared prepare_descriptor(int descriptor, const PrepareOptions& options)
{
    if (!started) {
        return failure(PREPARE_NOT_STARTED);
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        return failure(prepare_status_of_errno(errno, PREPARE_CANNOT_OPEN));
    }
    if (S_ISREG(info.st_mode)) {
        return prepare_regular(descriptor, static_cast<uint64_t>(info.st_size), options);
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return prepare_stream(descriptor, options);
    }
    return failure(S_ISDIR(info.st_mode) ? PREPARE_IS_FOLDER : PREPARE_NOT_A_FILE);
}

Prepared prepare_memory(const void* data, size_t size, const PrepareOptions& options)
{
    if (!started) {
        return failure(PREPARE_NOT_STARTED);
    }
    if (size == 0) {
        return failure(PREPARE_EMPTY);
    }
    VipsSource* source = vips_source_new_from_memory(data, size);
    if (source == nullptr) {
        vips_error_clear();
        return failure(PREPARE_OUT_OF_MEMORY);
    }
    Bytes bytes;
    bytes.data = static_cast<const uint8_t*>(data);
    bytes.size = size;
    Prepared prepared = prepare_bytes(bytes, source, options);
    g_object_unref(source);
    return prepared;
}

bool source_is_folder(const char* source)
{
    struct stat info {};
    return source_file_name(source).empty() || (stat(source, &info) == 0 && S_ISDIR(info.st_mode));
}

std::string source_file_name(const char* source)
{
    const std::string name = source;
    if (name.empty() || name.back() == '/') {
        return std::string();
    }
    const std::string extension = ".ppm";
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
        name[name.size() - extension.size() - 1] != '/') {
        return name;
    }
    return name + extension;
}

RasterStatus write_source(const Raster* raster, const char* source)
{
    return raster_write_replacing(raster, source_file_name(source).c_str());
}
