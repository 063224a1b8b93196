// Feeds arbitrary bytes to the raster loader through a real file, as the converter sees them.
//
// The bytes are written to one file that answers to all three extensions, so the magic on
// its first line alone decides which kind is read, and a file that fits no kind is opened
// three times. Beyond what the sanitizers watch: the loader may hold no more memory at once
// than the file accounts for, loaded or not; a picture that loads must be one the file could
// hold, must survive a save and a load unchanged, and has every sample read once so a short
// row cannot hide.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "raster/raster.h"
#include "scratch_dir.h"

namespace {

std::string input_base;
std::string input_file;
std::string copy_base;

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

// What a file of `size` bytes may cost to load: its samples and a row pointer for each, in
// rows of at least a byte, or a full set of empty rows; and the streams' buffers and names.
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

// One input file answering to all three extensions, and a base name for the copy.
void make_files(const std::string& directory)
{
    input_base = directory + "/input";
    input_file = input_base + ".pgm";
    copy_base = directory + "/copy";
    if (symlink("input.pgm", (input_base + ".ppm").c_str()) != 0 ||
        symlink("input.pgm", (input_base + ".pfm").c_str()) != 0) {
        std::perror("symlink");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool made = false;
    const std::string& directory = scratch_folder("raster_load_fuzz", &made);
    if (made) {
        make_files(directory);
    }
    std::FILE* stream = std::fopen(input_file.c_str(), "wb");
    if (stream == nullptr || std::fwrite(data, 1, size, stream) != size || std::fclose(stream) != 0) {
        std::abort();
    }

    held = 0;
    most_held = 0;
    watching = true;
    Raster* raster = raster_load(input_base.c_str());
    watching = false;
    if (most_held > memory_allowed(size)) {
        std::fprintf(stderr, "loading %zu bytes held %zu bytes at once\n", size, most_held.load());
        std::abort();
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

    raster_save(raster, copy_base.c_str());
    Raster* copy = raster_load(copy_base.c_str());
    if (copy == nullptr || !same_raster(raster, copy)) {
        std::abort();
    }
    raster_destroy(copy);
    for (const char* extension : {".pgm", ".ppm", ".pfm"}) {
        std::remove((copy_base + extension).c_str());
    }
    raster_destroy(raster);
    return 0;
}
