#include "test_support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

ScratchDir::ScratchDir()
{
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("screenconv-test-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(path)) {
            break;
        }
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& name)
{
    return std::filesystem::exists(name);
}

std::string ppm_bytes(const Raster* rgb)
{
    std::string bytes = "P6\n" + std::to_string(rgb->width) + " " + std::to_string(rgb->height) + "\n255\n";
    for (uint32_t y = 0; y < rgb->height; ++y) {
        bytes.append(reinterpret_cast<const char*>(rgb->rows[y]), 3 * size_t{rgb->width});
    }
    return bytes;
}
