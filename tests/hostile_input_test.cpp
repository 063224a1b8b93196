// Sizes and files made to hurt: every one must fail at once, or succeed honestly, without
// the program asking for memory the input gives it no reason to need.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dither/render.h"
#include "raster/raster.h"
#include "screen/palette.h"
#include "search/screen_sets.h"
#include "test_support.h"

namespace {

constexpr uint32_t MAX = UINT32_MAX;

// Checks that every row really holds its bytes: writing the first and last byte of each
// trips the sanitizer, or the page protection, if a size wrapped to something small.
void touch_every_row(const Raster* raster)
{
    const uint64_t row_bytes = uint64_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    for (uint32_t y = 0; y < raster->height; ++y) {
        raster->rows[y][0] = 1;
        if (row_bytes > 0) {
            raster->rows[y][row_bytes - 1] = 2;
        }
    }
    EXPECT_EQ(raster->rows[raster->height], nullptr);
}

struct CreateCase {
    const char* what;
    uint32_t width;
    uint32_t height;
    int32_t kind;
};

TEST(HostileSizes, CreateRefusesWhatCouldNeverBeFilledBeforeAllocating)
{
    const CreateCase cases[] = {
        {"width near 2^32", MAX, 1, RASTER_GREY},
        {"width near 2^32, four bytes a pixel", MAX - 1, 2, RASTER_SAMPLE4},
        {"height near 2^32", 1, MAX - 1, RASTER_GREY},
        {"height + 1 wraps to 0 in 32 bits", 1, MAX, RASTER_RGB},
        {"height + 1 wraps, empty rows", 0, MAX, RASTER_GREY},
        {"width x 3 wraps to 2 in 32 bits", 0x55555556, 1, RASTER_RGB},
        {"width x 4 wraps to 0 in 32 bits", 0x40000000, 3, RASTER_SAMPLE4},
        {"row bytes x rows past 64 bits", MAX, MAX, RASTER_SAMPLE4},
        {"every row small, 4 GiB in all", 65536, 65536, RASTER_GREY},
        {"forty million empty rows", 0, 40'000'000, RASTER_GREY},
    };
    for (const CreateCase& c : cases) {
        Raster* raster = raster_create(c.width, c.height, c.kind);
        EXPECT_EQ(raster, nullptr) << c.what;
        raster_destroy(raster);
    }
}

TEST(HostileSizes, CreateMeetsTheCeilingExactly)
{
    // One row and the two-entry row array: the widest grey row that fits is this wide.
    const uint32_t widest = static_cast<uint32_t>(RASTER_MAX_BYTES - 2 * sizeof(uint8_t*) - RASTER_ROW_OVERHEAD);
    EXPECT_EQ(raster_create(widest + 1, 1, RASTER_GREY), nullptr);
    Raster* raster = raster_create(widest, 1, RASTER_GREY);
    ASSERT_NE(raster, nullptr);
    touch_every_row(raster);
    raster_destroy(raster);

    // No rows cost nothing, however wide they would be.
    raster = raster_create(MAX, 0, RASTER_SAMPLE4);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->rows[0], nullptr);
    raster_destroy(raster);
}

struct LoadCase {
    const char* what;
    const char* extension;
    std::string bytes;
    RasterStatus status;
};

// Small files declaring pictures they cannot hold. Each fails before the rows are made:
// the sanitizer's allocator would otherwise answer null to the huge requests (the test
// preset lets it) only after millions of small ones, and the plain build would sit there.
TEST(HostileSizes, LoadRefusesHeadersTheFileCannotBackCheaply)
{
    using namespace std::string_literals;
    const LoadCase cases[] = {
        {"1 x 4 000 000 000", ".ppm", "P6\n1 4000000000\n255\n", RASTER_TOO_LARGE},
        {"100 000 x 100 000", ".ppm", "P6\n100000 100000\n255\n", RASTER_TOO_LARGE},
        {"width near 2^32", ".pgm", "P5\n4294967295 1\n255\nabcd", RASTER_TOO_LARGE},
        {"height near 2^32, height + 1 wraps", ".pgm", "P5\n1 4294967295\n255\nabcd", RASTER_TOO_LARGE},
        {"both near 2^32, product past 64 bits", ".pfm", "P7\n4294967295 4294967295\n255\nabcd", RASTER_TOO_LARGE},
        // Wrapped to 32 bits these rows would be 2 and 0 bytes: small enough for the file.
        {"width x 3 past 32 bits", ".ppm", "P6\n1431655766 1\n255\nabcdef", RASTER_TOO_LARGE},
        {"width x 4 past 32 bits", ".pfm", "P7\n1073741824 2\n255\n", RASTER_TOO_LARGE},
        {"empty rows by the billion", ".pgm", "P5\n0 4000000000\n255\n", RASTER_TOO_LARGE},
        {"one empty row too many", ".pgm", "P5\n0 65537\n255\n", RASTER_TOO_LARGE},
        {"one sample short", ".ppm", "P6\n2 2\n255\n" + std::string(11, 'x'), RASTER_ENDS_EARLY},
        {"negative sizes", ".ppm", "P6\n-1 -1\n255\n\0\0\0\0"s, RASTER_BAD_HEADER},
    };
    for (const LoadCase& c : cases) {
        ScratchDir dir;
        write_file(dir / "picture"s + c.extension, c.bytes);
        RasterStatus status = RASTER_OK;
        Raster* raster = raster_load((dir / "picture").c_str(), &status);
        EXPECT_EQ(raster, nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what << ": " << raster_strerror(status);
        raster_destroy(raster);
    }
}

TEST(HostileSizes, LoadTakesWhatTheFileBacks)
{
    ScratchDir dir;
    const std::string base = dir / "picture";

    write_file(dir / "picture.pgm", "P5\n0 65536\n255\n");
    Raster* raster = raster_load(base.c_str());
    ASSERT_NE(raster, nullptr) << "as many empty rows as allowed";
    EXPECT_EQ(raster->height, RASTER_MAX_EMPTY_ROWS);
    touch_every_row(raster);
    raster_destroy(raster);

    // A picture wider than 32 bits can count, with no rows, holds nothing and costs nothing.
    write_file(dir / "picture.pgm", "P7\n");
    write_file(dir / "picture.pfm", "P7\n4294967295 0\n255\n");
    raster = raster_load(base.c_str());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, MAX);
    EXPECT_EQ(raster->kind, RASTER_SAMPLE4);
    raster_destroy(raster);

    // Exactly the samples declared, and then some that are ignored.
    write_file(dir / "picture.pfm", "P7\n1 3\n255\n" + std::string(13, 's'));
    raster = raster_load(base.c_str());
    ASSERT_NE(raster, nullptr);
    touch_every_row(raster);
    raster_destroy(raster);
}

// Writes bytes into the named pipe from a thread of its own while the caller reads it.
struct PipeWriter {
    std::thread thread;
    PipeWriter(const std::string& fifo, const std::string& bytes)
        : thread([fifo, bytes] {
              std::FILE* stream = std::fopen(fifo.c_str(), "wb");
              std::fwrite(bytes.data(), 1, bytes.size(), stream);
              std::fclose(stream);
          })
    {
    }
    ~PipeWriter() { thread.join(); }
};

struct PipeCase {
    const char* what;
    const char* extension;
    std::string bytes;
    RasterStatus status;
};

// A pipe cannot be measured, so the loader makes rows only as their samples arrive, and
// has to notice the short file itself. The same cases from a file or memory, which can be
// measured, come to the same answers.
const PipeCase pipe_cases[] = {
    {"one sample short", ".ppm", "P6\n2 2\n255\n" + std::string(11, 'x'), RASTER_ENDS_EARLY},
    {"100 000 x 100 000", ".ppm", "P6\n100000 100000\n255\n", RASTER_TOO_LARGE},
    {"empty rows by the billion", ".pgm", "P5\n0 4000000000\n255\n", RASTER_TOO_LARGE},
    {"6 500 000 rows announced, none sent", ".pgm", "P5\n1 6500000\n255\n", RASTER_ENDS_EARLY},
    {"one row of 200 000 000 pixels, three sent", ".pgm", "P5\n200000000 1\n255\nabc", RASTER_ENDS_EARLY},
    {"all there", ".pfm", "P7\n1 2\n255\n" + std::string(8, 's'), RASTER_OK},
    {"100 000 rows, all there", ".pgm", "P5\n3 100000\n255\n" + std::string(300000, 'g'), RASTER_OK},
};

TEST(HostileSizes, LoadFromAPipeStopsAtTheCeilingAndAtTheEnd)
{
    for (const PipeCase& c : pipe_cases) {
        ScratchDir dir;
        const std::string fifo = dir / "picture" + c.extension;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        RasterStatus status = RASTER_OK;
        Raster* raster = nullptr;
        {
            PipeWriter writer(fifo, c.bytes);
            raster = raster_load((dir / "picture").c_str(), &status);
        }
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(raster != nullptr, c.status == RASTER_OK) << c.what;
        if (raster != nullptr) {
            touch_every_row(raster);
        }
        raster_destroy(raster);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

// Where the bytes come from: a pipe, which cannot be measured, a file or memory, which can.
enum class Source { pipe, file, memory };

// What a picture costs follows what the source holds, not what its header claims: each
// case loads (or fails for the right reason) in a child allowed only 32 MiB of address
// space beyond what it already has, where the raster the header announces (up to 256 MiB)
// would not fit. A pipe's rows are made as the samples arrive; a file or memory that is
// short is found so before anything is allocated.
TEST(HostileSizes, LoadTakesMemoryAsTheSourceBacksIt)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's own address space makes a limit on it meaningless";
#else
    for (const Source source : {Source::pipe, Source::file, Source::memory}) {
        for (const PipeCase& c : pipe_cases) {
            ScratchDir dir;
            const std::string name = dir / "picture" + c.extension;
            if (source == Source::pipe) {
                ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
            } else if (source == Source::file) {
                write_file(name, c.bytes);
            }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                long pages = 0;
                std::FILE* statm = std::fopen("/proc/self/statm", "r");
                if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
                    _exit(100);
                }
                std::fclose(statm);
                const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{32} << 20);
                const rlimit address_space{limit, limit};
                if (setrlimit(RLIMIT_AS, &address_space) != 0) {
                    _exit(101);
                }
                RasterStatus status = RASTER_OK;
                Raster* raster = nullptr;
                if (source == Source::memory) {
                    RasterSource bytes = raster_source_memory(c.bytes.data(), c.bytes.size());
                    status = raster_read(&bytes, RASTER_ANY_KIND, &raster);
                } else {
                    raster = raster_load((dir / "picture").c_str(), &status);
                }
                _exit(raster == nullptr && status == RASTER_OK ? 102 : status);
            }
            if (source == Source::pipe) {
                PipeWriter writer(name, c.bytes);
            }
            int wait_status = 0;
            ASSERT_EQ(waitpid(child, &wait_status, 0), child);
            const char* from = source == Source::pipe ? "pipe" : source == Source::file ? "file" : "memory";
            ASSERT_TRUE(WIFEXITED(wait_status)) << from << ", " << c.what;
            EXPECT_EQ(WEXITSTATUS(wait_status), c.status) << from << ", " << c.what << ": " << raster_strerror(c.status);
        }
    }
#endif
}

// A caller may ask for more best sets than there are: every set in flight keeps room for
// that many totals, so the scorers hold it to the sets and prior totals there are. In a
// child allowed 256 MiB of address space beyond what it has, where room for two billion
// totals a set would not fit, every scorer still scores with the largest keep.
TEST(HostileSizes, AKeepPastEverySetCostsNoMoreThanKeepingEverySet)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's own address space makes a limit on it meaningless";
#else
    const RasterPtr picture = make_rgb(19, 11, [](uint32_t x, uint32_t y, int c) { return (x * 13 + y * (c + 5)) % 256; });
    const std::vector<SetColours> sets = screen_set_colours();
    const double prior[] = {1e30, INFINITY};
    const struct {
        const char* what;
        RenderChoice choice;
        ScoreJudge judge;
    } scorers[] = {
        {"default", RenderChoice{}, SCORE_JUDGE_DITHER},
        {"jarvis", RenderChoice{RENDER_JARVIS, 100, SCAN_SERPENTINE}, SCORE_JUDGE_DITHER},
        {"bayer-4", RenderChoice{RENDER_BAYER_4, 100, SCAN_SERPENTINE}, SCORE_JUDGE_DITHER},
        {"eye", RenderChoice{RENDER_ATKINSON, 100, SCAN_SERPENTINE}, SCORE_JUDGE_EYE},
    };
    for (const auto& scorer : scorers) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
                _exit(100);
            }
            std::fclose(statm);
            const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
            const rlimit address_space{limit, limit};
            if (setrlimit(RLIMIT_AS, &address_space) != 0) {
                _exit(101);
            }
            ScoreOptions options;
            options.keep = INT32_MAX;
            options.prior_totals = prior;
            options.prior_count = 2;
            options.threads = 2;
            options.render = scorer.choice;
            options.judge = scorer.judge;
            std::vector<double> totals(sets.size());
            _exit(score_sets(picture.get(), sets.data(), int(sets.size()), options, totals.data()));
        }
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        ASSERT_TRUE(WIFEXITED(wait_status)) << scorer.what;
        EXPECT_EQ(WEXITSTATUS(wait_status), SCORE_OK)
            << scorer.what << ": " << score_strerror(ScoreStatus(WEXITSTATUS(wait_status)));
    }
#endif
}

TEST(HostileSizes, ConverterEndsWithStatusOne)
{
    ScratchDir dir;
    write_file(dir / "tall.ppm", "P6\n1 4000000000\n255\n");
    write_file(dir / "empty-rows.ppm", "P6\n0 4000000000\n255\n");
    write_file(dir / "huge.ppm", "P6\n100000 100000\n255\n");
    for (const char* name : {"tall", "empty-rows", "huge"}) {
        const CommandResult run = run_command(dir, SCREENCONV_EXE, {dir / name, dir / "preview", dir / "screen.scr"});
        ASSERT_NE(run.status, -1) << name << ": ended by a signal";
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_FALSE(exists(dir / "screen.scr")) << name;
        EXPECT_FALSE(exists(dir / "preview.ppm")) << name;
    }
}

}  // namespace
