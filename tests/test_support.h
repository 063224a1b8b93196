// Small helpers shared by the tests: a scratch directory, whole-file I/O, running a tool,
// and raster and screen fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dither/dither.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "search/score_sets.h"

// A fresh directory under the system's temporary directory, removed with everything in it.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& name, const std::string& bytes);
// The file's bytes, or an empty string when it cannot be read; exists() tells the two apart.
std::string read_file(const std::string& name);
bool exists(const std::string& name);
// The names of the files in dir, sorted: for proving that a failure wrote nothing.
std::vector<std::string> files_in(const ScratchDir& dir);

// How a command ended: its exit status (-1 when a signal ended it) and what it printed.
struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

// Where a command runs: where the test runs, or inside the scratch directory so that
// relative names (and the messages that repeat them) stay short.
enum class RunIn { current_dir, scratch_dir };

// Runs program with args through the shell, every word quoted, stdin from /dev/null.
// Output is caught in files in dir, which are gone again when this returns.
CommandResult run_command(const ScratchDir& dir, const std::string& program,
                          const std::vector<std::string>& args, RunIn where = RunIn::current_dir);

// Deterministic pseudo-random bytes, so fixtures are the same on every machine.
struct Lcg {
    uint32_t state;
    uint8_t next_byte()
    {
        state = (state * 1103515245u + 12345u) & 0x7fffffffu;
        return static_cast<uint8_t>(state >> 16);
    }
};

// An RGB raster filled from a function of (x, y, channel).
template <typename F>
RasterPtr make_rgb(uint32_t width, uint32_t height, F&& sample)
{
    RasterPtr raster(raster_create(width, height, RASTER_RGB));
    for (uint32_t y = 0; raster != nullptr && y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                raster->rows[y][3 * x + c] = static_cast<uint8_t>(sample(x, y, c));
            }
        }
    }
    return raster;
}

// The bytes of a P6 file holding the raster.
std::string ppm_bytes(const Raster* rgb);

// A smooth colourful 320 x 200 picture with some texture, so that the search improves many
// times and many sets come close; each seed gives its own texture.
RasterPtr make_scene(uint32_t seed = 2024);

// A screen file's bytes: colour bytes a and b (by default bck 2, brd 0, fore 1, aux 3),
// every pixel slot 0.
std::vector<uint8_t> blank_screen(uint8_t a = 0x39, uint8_t b = 0x28);

// The set a screen file's colour bytes hold, read here independently of the program's own
// unpacking; -1 in every role for a file too short to hold them.
PaletteSet screen_set(const std::string& screen);

// Three levels of one channel whose linear values are evenly spaced: a pixel at mid is
// exactly as near to low as to high.
struct Halfway {
    uint8_t low, mid, high;
};

inline std::vector<Halfway> halfway_levels()
{
    std::vector<Halfway> levels;
    for (int low = 0; low < 256; ++low) {
        for (int mid = low + 1; mid < 256; ++mid) {
            for (int high = mid + 1; high < 256; ++high) {
                if (linearize(uint8_t(mid)) - linearize(uint8_t(low)) == linearize(uint8_t(high)) - linearize(uint8_t(mid))) {
                    levels.push_back(Halfway{uint8_t(low), uint8_t(mid), uint8_t(high)});
                }
            }
        }
    }
    return levels;
}

// A colour exactly as near to two entries as each other, and sets holding those two entries
// in every place of the knockout that picks the nearest (within a pair, 0 and 1 or 2 and 3,
// and between the two pairs' nearer entries), the other two entries far away.
struct HalfwayTie {
    Halfway channel[3];
    bool grey;
    std::vector<SetColours> sets;  // one a place of the tie
    std::string name() const
    {
        return std::string(grey ? "grey " : "colour ") + std::to_string(channel[0].mid) + "," +
               std::to_string(channel[1].mid) + "," + std::to_string(channel[2].mid);
    }
};

// Greys at every halfway level, and colours halfway in each channel between a different
// pair of levels.
inline std::vector<HalfwayTie> halfway_ties()
{
    const std::vector<Halfway> levels = halfway_levels();
    const int ties[6][2] = {{0, 1}, {2, 3}, {0, 2}, {0, 3}, {1, 2}, {1, 3}};
    const SetColours far = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 255}}};
    std::vector<HalfwayTie> cases;
    for (size_t i = 0; i < levels.size(); ++i) {
        for (bool grey : {true, false}) {
            HalfwayTie tie = {{levels[i], grey ? levels[i] : levels[(i + 1) % levels.size()],
                               grey ? levels[i] : levels[(i + 2) % levels.size()]},
                              grey,
                              {}};
            for (const auto& place : ties) {
                SetColours set = far;
                for (int c = 0; c < 3; ++c) {
                    set.rgb[place[0]][c] = tie.channel[c].low;
                    set.rgb[place[1]][c] = tie.channel[c].high;
                }
                tie.sets.push_back(set);
            }
            cases.push_back(tie);
        }
    }
    return cases;
}
