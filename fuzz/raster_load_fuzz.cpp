// Feeds arbitrary bytes to the raster reader, from memory as the page hands them over and
// from a stream over the same bytes as a tool's open file, whichever of the three kinds
// the first line names. Beyond what the sanitizers watch: both must come to the same
// answer; the reader may hold no more memory at once than the bytes account for, read or
// not; a picture that loads must be one the bytes could hold, must survive a write and a
// read unchanged, and has every sample read once so a short row cannot hide.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/raster.h"

namespace {

// Bytes the loader holds, and the most it held, while `watching`; the allocator reports
// every block to the hooks below. Other threads of the fuzzer may allocate too, hence atomics.
std::atomic<bool> watching{false};
std::atomic<size_t> held{0};
std::atomic<size_t> most_held{0};

void on_malloc(const volatile void*, size_t size)
{
    if (watching.load(std::memory_order_relaxed)) {
        const size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
        size_t most = most_held.load(std::memory_order_relaxed);
        while (now > most && !most_held.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
        }
    }
}

void on_free(const volatile void* block)
{
    if (watching.load(std::memory_order_relaxed) && block != nullptr) {
        const size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(block));
        size_t now = held.load(std::memory_order_relaxed);
        while (!held.compare_exchange_weak(now, now - std::min(now, size), std::memory_order_relaxed)) {
        }
    }
}

// What `size` bytes may cost to read: their samples and a row pointer for each, in rows of
// at least a byte, or a full set of empty rows; and a stream's buffer.
size_t memory_allowed(size_t size)
{
    const size_t rows = std::max(size, size_t{RASTER_MAX_EMPTY_ROWS});
    return size + rows * (sizeof(uint8_t*) + 1) + (size_t{1} << 20);
}

bool same_raster(const Raster* a, const Raster* b)
{
    if (a->width != b->width || a->height != b->height || a->kind != b->kind) {
        return false;
    }
    const size_t row_bytes = size_t{a->width} * raster_bytes_per_pixel(a->kind);
    for (uint32_t y = 0; y < a->height; ++y) {
        if (std::memcmp(a->rows[y], b->rows[y], row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

// The raster read from the source while the memory it takes is watched.
RasterStatus watched_read(RasterSource* source, size_t size, Raster** raster)
{
    held = 0;
    most_held = 0;
    watching = true;
    const RasterStatus status = raster_read(source, RASTER_ANY_KIND, raster);
    watching = false;
    if (most_held > memory_allowed(size)) {
        std::fprintf(stderr, "reading %zu bytes held %zu bytes at once\n", size, most_held.load());
        std::abort();
    }
    if ((status == RASTER_OK) != (*raster != nullptr)) {
        std::abort();
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RasterSource memory = raster_source_memory(data, size);
    Raster* raster = nullptr;
    const RasterStatus status = watched_read(&memory, size, &raster);

    // fmemopen refuses an empty buffer, which the memory read has covered.
    std::vector<uint8_t> copy(data, data + size);
    if (std::FILE* stream = size == 0 ? nullptr : fmemopen(copy.data(), size, "rb")) {
        RasterSource from_stream = raster_source_stream(stream);
        Raster* streamed = nullptr;
        const RasterStatus stream_status = watched_read(&from_stream, size, &streamed);
        std::fclose(stream);
        if (stream_status != status || (raster != nullptr && !same_raster(raster, streamed))) {
            std::fprintf(stderr, "memory says %s, a stream %s\n", raster_strerror(status), raster_strerror(stream_status));
            std::abort();
        }
        raster_destroy(streamed);
    }
    if (raster == nullptr) {
        return 0;
    }
    const uint64_t row_bytes = uint64_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    if (row_bytes * raster->height > size || (row_bytes == 0 && raster->height > RASTER_MAX_EMPTY_ROWS) ||
        raster->rows[raster->height] != nullptr) {
        std::abort();
    }
    unsigned sum = 0;
    for (uint32_t y = 0; y < raster->height; ++y) {
        for (uint64_t i = 0; i < row_bytes; ++i) {
            sum += raster->rows[y][i];
        }
    }
    // Keeps the reads above from being optimised away.
    if (sum == 0xFFFFFFFFu) {
        std::fputc('\n', stderr);
    }

    std::vector<uint8_t> written(raster_file_size(raster));
    size_t length = 0;
    if (raster_write_memory(raster, written.data(), written.size(), &length) != RASTER_OK || length != written.size()) {
        std::abort();
    }
    RasterSource again = raster_source_memory(written.data(), written.size());
    Raster* reread = nullptr;
    if (raster_read(&again, raster->kind, &reread) != RASTER_OK || !same_raster(raster, reread)) {
        std::abort();
    }
    raster_destroy(reread);
    raster_destroy(raster);
    return 0;
}
