// make_costly_photos DIR: writes into DIR the photos photo_costs.sh times, one file each:
// the worst cases within the preparation's ceiling, and bombs just past it.
#include <vips/vips.h>

#include <cstdio>
#include <functional>
#include <string>

#include "costly_photos.h"

namespace {

// Takes over the caller's reference to image, so the result of noise() can be passed straight in,
// null included. An empty string stands for failure, which main checks for. The brackets in format
// carry the saver's options after the suffix that picks it.
std::string saved(VipsImage* image, const char* format)
{
    void* buffer = nullptr;
    size_t size = 0;
    // The null test comes first, so a picture that could not be built never reaches the writer.
    // libvips works lazily, so the noise is mostly computed during this call, and a failure there
    // shows up here.
    const int failed = image == nullptr || vips_image_write_to_buffer(image, format, &buffer, &size, nullptr) != 0;
    if (image != nullptr) {
        // Released whether or not the write worked. The encoded bytes sit in a buffer of their
        // own, so they outlive the image.
        g_object_unref(image);
    }
    if (failed) {
        return std::string();
    }
    // The length is passed because encoded bytes may contain zeros, at which a plain C string
    // would end.
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

// Noise that neither compresses nor shrinks to nothing, as a photo's detail.
VipsImage* noise(int width, int height, int bands, VipsInterpretation type)
{
    // All three start as null, so that the cleanup below can tell which steps ran.
    VipsImage* grey = nullptr;
    VipsImage* joined = nullptr;
    VipsImage* cast = nullptr;
    // With mean 128 and sigma 40, values more than about 3.2 sigma out fall outside 0 to 255, and
    // the cast to bytes clips them.
    if (vips_gaussnoise(&grey, width, height, "mean", 128.0, "sigma", 40.0, nullptr) != 0) {
        return nullptr;
    }
    // Every band is the same grey noise, listed once per band. The array has eight entries, so
    // bands must lie between 1 and 8; the table below asks for 3 or 4.
    VipsImage* copies[8] = {grey, grey, grey, grey, grey, grey, grey, grey};
    const int ok = vips_bandjoin(copies, &joined, bands, nullptr) == 0 &&
                   vips_cast(joined, &cast, VIPS_FORMAT_UCHAR, nullptr) == 0;
    // Each later image holds its own reference to its input, so these can go while cast is still
    // to be read.
    g_object_unref(grey);
    if (joined != nullptr) {
        g_object_unref(joined);
    }
    if (!ok) {
        return nullptr;
    }
    // Changes only the label, not a sample. It is what tells four bands of CMYK from RGB with
    // alpha when the image is saved.
    cast->Type = type;
    return cast;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "usage: make_costly_photos DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    // The table holds functions rather than bytes, so a photo is made only when its turn comes and
    // just one is in memory at a time. A size such as 8000 x 6250 gives 50,000,000 pixels, and (8
    // << 20) - 64 gives 8,388,544 bytes, 64 short of 8 MiB.
    const struct {
        const char* name;
        std::function<std::string()> make;
    } photos[] = {
        // Within the ceiling: each the most of its kind a photo may be.
        {"baseline-50mp.jpg", [] { return saved(noise(8000, 6250, 3, VIPS_INTERPRETATION_sRGB), ".jpg[Q=90]"); }},
        {"progressive-50mp.jpg",
         [] { return saved(noise(8000, 6250, 3, VIPS_INTERPRETATION_sRGB), ".jpg[Q=90,interlace]"); }},
        {"cmyk-16mp.jpg", [] { return saved(noise(4000, 4000, 4, VIPS_INTERPRETATION_CMYK), ".jpg[Q=90]"); }},
        {"progressive-cmyk-8mp.jpg",
         [] { return saved(noise(4000, 2000, 4, VIPS_INTERPRETATION_CMYK), ".jpg[Q=90,interlace]"); }},
        {"interlaced-rgba-7000.png", [] { return saved(noise(7000, 7000, 4, VIPS_INTERPRETATION_sRGB), ".png[interlace,compression=1]"); }},
        {"rgb-50mp.png", [] { return saved(noise(8000, 6250, 3, VIPS_INTERPRETATION_sRGB), ".png[compression=1]"); }},
        {"cmyk-16mp.tif", [] { return saved(noise(4000, 4000, 4, VIPS_INTERPRETATION_CMYK), ".tif[compression=deflate]"); }},
        {"five-samples-7000.tif", [] { return tiff_with_samples(7000, 7000, 5, 1); }},
        {"float-rgb-4000.tif", [] { return tiff_with_samples(4000, 4000, 3, 4); }},
        {"eight-samples-7000.tif", [] { return tiff_with_samples(7000, 7000, 8, 1); }},
        {"scans-64-7000.jpg", [] { return jpeg_with_scans(7000, 7000, 3, 64); }},
        {"frames-5000.webp", [] { return webp_with_frames(100, 100, 5000); }},
        {"frames-100000.gif", [] { return gif_with_frames(100, 100, 100000); }},
        {"exif-8mib.png", [] { return png_with_chunk("eXIf", (uint32_t{8} << 20) - 64); }},
        {"app1-128.jpg", [] { return jpeg_with_metadata(128, 65533); }},
        {"xmp-8mib.tif", [] { return tiff_with_xmp((uint32_t{8} << 20) - 64); }},
        {"rgb-6500.ppm", [] { return netpbm("P6\n6500 6500\n255\n", size_t{6500} * 6500 * 3); }},
        // Past it: each refused from its header.
        {"cmyk-7000.tif", [] { return saved(noise(7000, 7000, 4, VIPS_INTERPRETATION_CMYK), ".tif[compression=deflate]"); }},
        {"progressive-cmyk-6400.jpg",
         [] { return saved(noise(6400, 6400, 4, VIPS_INTERPRETATION_CMYK), ".jpg[Q=90,interlace]"); }},
        {"progressive-cmyk-7000.jpg",
         [] { return saved(noise(7000, 7000, 4, VIPS_INTERPRETATION_CMYK), ".jpg[Q=90,interlace]"); }},
        {"samples-1000.tif", [] { return tiff_with_samples(1000, 1000, 1000, 1); }},
        {"samples-32-7000.tif", [] { return tiff_with_samples(7000, 7000, 32, 1); }},
        {"float-8-7000.tif", [] { return tiff_with_samples(7000, 7000, 8, 4); }},
        {"scans-2647-4000.jpg", [] { return jpeg_with_scans(4000, 4000, 3, 2647); }},
        {"frames-100000.webp", [] { return webp_with_frames(100, 100, 100000); }},
        {"exif-50mib.png", [] { return png_with_chunk("eXIf", uint32_t{50} << 20); }},
        {"app1-1000.jpg", [] { return jpeg_with_metadata(1000, 65533); }},
        {"xmp-50mib.tif", [] { return tiff_with_xmp(uint32_t{50} << 20); }},
    };
    int status = 0;
    for (const auto& photo : photos) {
        const std::string bytes = photo.make();
        const std::string path = dir + "/" + photo.name;
        // Without bytes the file is not opened, so a photo that cannot be made leaves no empty
        // file behind and an older one is not truncated.
        std::FILE* file = bytes.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        // Closing is part of the test because buffered bytes may reach the disk only then. A
        // failure sets the exit status, but the loop goes on to the remaining photos.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "make_costly_photos: %s: cannot be made or written\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
