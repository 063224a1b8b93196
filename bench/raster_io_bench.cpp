// Reading and writing the sample picture: by name from a file, and in memory as the page
// does, so that the memory path is seen to cost no more than the file it replaced.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace {

std::vector<uint8_t> sample_bytes()
{
    std::vector<uint8_t> bytes;
    std::FILE* stream = std::fopen(SAMPLE_PICTURE ".ppm", "rb");
    if (stream == nullptr) {
        std::abort();
    }
    for (int c; (c = std::fgetc(stream)) != EOF;) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(stream);
    return bytes;
}

void BM_LoadByName(benchmark::State& state)
{
    for (auto _ : state) {
        Raster* raster = raster_load(SAMPLE_PICTURE);
        benchmark::DoNotOptimize(raster);
        raster_destroy(raster);
    }
}
BENCHMARK(BM_LoadByName);

void BM_ReadFromMemory(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = sample_bytes();
    for (auto _ : state) {
        RasterSource source = raster_source_memory(bytes.data(), bytes.size());
        Raster* raster = nullptr;
        benchmark::DoNotOptimize(raster_read(&source, RASTER_RGB, &raster));
        raster_destroy(raster);
    }
}
BENCHMARK(BM_ReadFromMemory);

void BM_WriteIntoMemory(benchmark::State& state)
{
    const RasterPtr raster(raster_load(SAMPLE_PICTURE));
    std::vector<uint8_t> out(raster_file_size(raster.get()));
    for (auto _ : state) {
        size_t length = 0;
        benchmark::DoNotOptimize(raster_write_memory(raster.get(), out.data(), out.size(), &length));
    }
}
BENCHMARK(BM_WriteIntoMemory);

}  // namespace

BENCHMARK_MAIN();
