// The preparation's entry points: a photo from a name, a descriptor or memory, through the
// checks before decoding and then the picture pipeline.
#include "screenprep/prepare.h"

#include <vips/vips.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "screenprep/photo_bytes.h"
#include "screenprep/photo_costs.h"
#include "screenprep/photo_file.h"
#include "screenprep/photo_header.h"
#include "screenprep/photo_loaders.h"
#include "screenprep/picture_pipeline.h"
#include "screenprep/refused_format.h"

namespace {

bool started = false;

// libvips and the decoders under it report damaged but readable files as warnings, and
// GLib adds its own; a tool that promises one plain line keeps them all off standard error.
void ignore_message(const char*, GLogLevelFlags, const char*, void*) {}

GLogWriterOutput ignore_structured(GLogLevelFlags, const GLogField*, gsize, void*)
{
    return G_LOG_WRITER_HANDLED;
}

Prepared failure(PrepareStatus status)
{
    Prepared prepared;
    prepared.status = status;
    return prepared;
}

PhotoHeader header_of(VipsImage* photo)
{
    PhotoHeader header;
    header.width = photo->Xsize;
    header.height = photo->Ysize;
    header.samples = photo->Bands;
    header.sample_bytes = static_cast<int>(vips_format_sizeof(photo->BandFmt));
    int interlaced = 0;
    header.interlaced = vips_image_get_typeof(photo, "interlaced") != 0 &&
                        vips_image_get_int(photo, "interlaced", &interlaced) == 0 && interlaced != 0;
    header.cmyk = photo->Type == VIPS_INTERPRETATION_CMYK;
    return header;
}

// Which loader, then what the file's structure promises, then what its header claims:
// each refusal comes before a pixel is decoded (a TIFF's structure before even the
// loader's look).
Prepared prepare_bytes(const PhotoBytes& bytes, VipsSource* source, const PrepareOptions& options)
{
    const Prepared before = check_costs_before_sniffing(bytes);
    if (before.status != PREPARE_OK) {
        return before;
    }
    const PhotoLoader* loader = find_photo_loader(bytes, source);
    if (loader == nullptr) {
        Prepared prepared = failure(PREPARE_UNKNOWN_FORMAT);
        prepared.found = refused_format(bytes);
        if (prepared.found != nullptr) {
            prepared.status = PREPARE_REFUSED_FORMAT;
        }
        return prepared;
    }
    const Prepared structure = check_file_costs(loader->format, bytes);
    if (structure.status != PREPARE_OK) {
        return structure;
    }

    // Sequential access streams the photo through once, however large it is.
    VipsImage* photo = nullptr;
    if (loader->load(source, &photo, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", loader->fail_on,
                     nullptr) != 0) {
        vips_error_clear();
        return failure(PREPARE_DAMAGED);
    }
    Prepared prepared = check_header_costs(header_of(photo));
    // libvips reads a Netpbm side it cannot hold as something else: the picture must be
    // the size its header says, which the checks above held to the ceiling.
    PhotoFormat format = PHOTO_NETPBM;
    PhotoHeader header;
    if (prepared.status == PREPARE_OK && loader->format == PHOTO_NETPBM &&
        (!read_photo_header(bytes, &format, &header) || header.width != photo->Xsize ||
         header.height != photo->Ysize)) {
        prepared.status = PREPARE_DAMAGED;
    }
    if (prepared.status == PREPARE_OK) {
        const uint32_t maximum = loader->format == PHOTO_NETPBM ? netpbm_maximum_value(bytes) : 0;
        prepared.picture = picture_from_photo(photo, options, maximum);
        prepared.status = prepared.picture != nullptr ? PREPARE_OK : PREPARE_DAMAGED;
    }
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
    PhotoBytes bytes;
    bytes.descriptor = descriptor;
    bytes.size = size;
    Prepared prepared = prepare_bytes(bytes, source, options);
    g_object_unref(source);
    return prepared;
}

}  // namespace

bool prepare_start(const char* program)
{
    if (started) {
        return true;
    }
    g_log_set_writer_func(ignore_structured, nullptr, nullptr);
    g_log_set_default_handler(ignore_message, nullptr);
    if (start_without_modules(program) != 0) {
        return false;
    }
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION),
                      ignore_message, nullptr);
    allow_only_photo_loaders();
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
    int file = -1;
    struct stat opened {};
    const PrepareStatus status = open_photo_stream(descriptor, &file, &opened);
    if (status != PREPARE_OK) {
        return failure(status);
    }
    const Prepared prepared = prepare_regular(file, static_cast<uint64_t>(opened.st_size), options);
    close(file);
    return prepared;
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
    PhotoBytes bytes;
    bytes.data = static_cast<const uint8_t*>(data);
    bytes.size = size;
    Prepared prepared = prepare_bytes(bytes, source, options);
    g_object_unref(source);
    return prepared;
}
