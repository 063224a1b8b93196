// Raster files by name: the loader that probes a base name's three extensions, and the
// savers, all over the stream reader and writer.
#include "raster/raster.h"
#include "raster/raster_header.h"
#include "raster/replace_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The order in which raster_load looks for a file: grey first.
constexpr int32_t LOAD_ORDER[] = {RASTER_GREY, RASTER_RGB, RASTER_SAMPLE4};

// Null means either that the name could not be allocated or that fopen failed; callers cannot tell
// which. The name is needed only for the fopen call, so it is freed here whatever the outcome.
std::FILE* open_joined(const char* base, const char* extension, const char* mode)
{
    char* name = join_path(base, extension);
    if (name == nullptr) {
        return nullptr;
    }
    std::FILE* stream = std::fopen(name, mode);
    std::free(name);
    return stream;
}

RasterStatus load(const char* base, Raster** result)
{
    if (base == nullptr) {
        return RASTER_CANNOT_OPEN;
    }
    bool any_opened = false;
    for (const int32_t kind : LOAD_ORDER) {
        std::FILE* stream = open_joined(base, raster_extension(kind), "rb");
        if (stream == nullptr) {
            continue;
        }
        any_opened = true;
        RasterSource source = raster_source_stream(stream);
        const RasterStatus status = raster_read(&source, kind, result);
        std::fclose(stream);
        // A file without its kind's magic gives way to the next extension.
        if (status != RASTER_NO_MAGIC) {
            return status;
        }
    }
    // One file that opened is enough to report the magic as the reason, even if the other names
    // did not open.
    return any_opened ? RASTER_NO_MAGIC : RASTER_CANNOT_OPEN;
}

}  // namespace

char* join_path(const char* a, const char* b)
{
    const size_t a_length = std::strlen(a);
    const size_t b_length = std::strlen(b);
    auto* joined = static_cast<char*>(std::malloc(a_length + b_length + 1));
    if (joined == nullptr) {
        return nullptr;
    }
    std::memcpy(joined, a, a_length);
    // The extra byte is b's terminating zero, which ends the joined string too.
    std::memcpy(joined + a_length, b, b_length + 1);
    return joined;
}

Raster* raster_load(const char* base, RasterStatus* status)
{
    Raster* raster = nullptr;
    const RasterStatus loaded = load(base, &raster);
    if (status != nullptr) {
        *status = loaded;
    }
    return raster;
}

void raster_save(const Raster* raster, const char* base)
{
    // The kind is checked before the open, since "wb" would already have created or emptied a
    // file, and join_path cannot take a null extension.
    if (raster == nullptr || base == nullptr || raster_extension(raster->kind) == nullptr) {
        return;
    }
    std::FILE* stream = open_joined(base, raster_extension(raster->kind), "wb");
    if (stream == nullptr) {
        return;
    }
    (void)raster_write(stream, raster);
    std::fclose(stream);
}

RasterStatus raster_write_replacing(const Raster* raster, const char* path)
{
    if (raster == nullptr || raster_extension(raster->kind) == nullptr) {
        return RASTER_BAD_KIND;
    }
    // The callback passes on only success or failure, so the writer's own status does not come
    // through; a bad kind is therefore ruled out above. Statuses without a case of their own, such
    // as FILE_IS_FOLDER, become RASTER_CANNOT_CREATE.
    switch (replace_file(path, [&](std::FILE* stream) { return raster_write(stream, raster) == RASTER_OK; })) {
    case FILE_OK: return RASTER_OK;
    case FILE_NO_SUCH_FOLDER: return RASTER_NO_SUCH_FOLDER;
    case FILE_NO_PERMISSION: return RASTER_NO_PERMISSION;
    case FILE_CANNOT_WRITE: return RASTER_CANNOT_WRITE;
    case FILE_CANNOT_REPLACE: return RASTER_CANNOT_REPLACE;
    case FILE_OUT_OF_MEMORY: return RASTER_OUT_OF_MEMORY;
    default: return RASTER_CANNOT_CREATE;
    }
}
