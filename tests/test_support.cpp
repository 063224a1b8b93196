/*
 * Gives tests their surroundings: a scratch directory that lives as long as its object, whole-file
 * reading and writing, a shell runner for programs, and sample pictures and screens. The runner
 * parks a program's output in the scratch directory, reads it back through the file helper and
 * deletes it, so a later directory listing shows just what the program left.
 */
#include "test_support.h"

#include "screen/screen_file.h"

#include <sys/wait.h>

#include <cstdlib>

#include <algorithm>
#include <cstdint>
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
        // False means the name is already taken, so another number is drawn; other failures throw.
        if (std::filesystem::create_directory(path)) {
            break;
        }
    }
}

ScratchDir::~ScratchDir()
{
    // With an error code the removal reports failure instead of throwing out of a destructor.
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

std::vector<std::string> files_in(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The word as the shell reads it back, whatever it holds.
std::string quoted(const std::string& word)
{
    std::string q = "'";
    for (char c : word) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens:
        // it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

}  // namespace

CommandResult run_command(const ScratchDir& dir, const std::string& program,
                          const std::vector<std::string>& args, RunIn where)
{
    std::string command = where == RunIn::scratch_dir ? "cd " + quoted(dir.path.string()) + " && " : "";
    command += quoted(program);
    for (const std::string& arg : args) {
        command.append(" ").append(quoted(arg));
    }
    const std::string out = dir / "command-stdout.txt", err = dir / "command-stderr.txt";
    command.append(" >").append(quoted(out)).append(" 2>").append(quoted(err)).append(" </dev/null");
    const int status = std::system(command.c_str());
    // Braced initializers run left to right, and both files are read before they are removed
    // below. A shell that did not exit normally gives -1.
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

std::string ppm_bytes(const Raster* rgb)
{
    std::string bytes = "P6\n" + std::to_string(rgb->width) + " " + std::to_string(rgb->height) + "\n255\n";
    for (uint32_t y = 0; y < rgb->height; ++y) {
        bytes.append(reinterpret_cast<const char*>(rgb->rows[y]), 3 * size_t{rgb->width});
    }
    return bytes;
}

RasterPtr make_scene(uint32_t seed)
{
    Lcg lcg{seed};
    return make_rgb(320, 200, [&](uint32_t x, uint32_t y, int c) {
        // Each ramp ends at 255: x at 319, y at 199, their sum at 518. Noise of -16 to 16 can
        // overshoot either end, hence the clamp.
        const int base[3] = {static_cast<int>(x * 255 / 319), static_cast<int>(y * 255 / 199),
                             static_cast<int>((x + y) * 255 / 518)};
        return std::clamp(base[c] + (lcg.next_byte() % 33) - 16, 0, 255);
    });
}

std::vector<uint8_t> blank_screen(uint8_t a, uint8_t b)
{
    std::vector<uint8_t> bytes(SCREEN_FILE_SIZE, 0);
    bytes[0] = a;
    bytes[1] = b;
    return bytes;
}

PaletteSet screen_set(const std::string& screen)
{
    // No real nibble is -1, so a screen too short to hold both bytes matches no valid set.
    if (screen.size() < 2) {
        return {-1, -1, -1, -1};
    }
    // Byte 0 is aux << 4 | 8 | fore, byte 1 bck << 4 | 8 | brd.
    const auto a = static_cast<uint8_t>(screen[0]);
    const auto b = static_cast<uint8_t>(screen[1]);
    // Bytes 0x1A and 0x6C give {6, 2, 4, 1}; the mask of 7 drops the constant 8 bit.
    return {b >> 4, a & 7, b & 7, a >> 4};
}
