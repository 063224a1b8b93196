// Replacing a file: it appears complete or not at all, a failure keeps what was there,
// nothing planted beside it is written through, and an output to be kept is never replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "raster/replace_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The explicit length 9 is needed because the first byte is zero: built from a plain C string, the
// text would end there and come out empty. The two halves are the rows SetUp fills, 0 to 8 and 10
// to 18 (0x0a to 0x12).
const std::string samples = std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9) + "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";

// A writer reports success by its return value. fputs gives a negative number on failure, so any
// other result counts as written.
bool write_new(std::FILE* stream)
{
    return std::fputs("new", stream) >= 0;
}

// GoogleTest builds a new fixture for each test, so one test's changes to its raster do not reach
// the next.
class ReplaceFile : public testing::Test {
protected:
    void SetUp() override
    {
        raster.reset(raster_create(3, 2, RASTER_RGB));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // null raster.
        ASSERT_NE(raster, nullptr);
        // Three RGB pixels make nine bytes a row. Row 1 starts at 10, so every byte of the picture
        // differs and a swapped row or channel would show in the file.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t i = 0; i < 9; ++i)
                raster->rows[y][i] = static_cast<uint8_t>(10 * y + i);
    }
    ScratchDir dir;
    RasterPtr raster;
};

TEST_F(ReplaceFile, WritesTheRasterUnderThePathAsItStands)
{
    write_file(dir / "picture.ppm", "an older picture");
    ASSERT_EQ(raster_write_replacing(raster.get(), (dir / "picture.ppm").c_str()), RASTER_OK);
    EXPECT_EQ(read_file(dir / "picture.ppm"), "P6\n3 2\n255\n" + samples);
    // Comparing the whole listing, not just looking for one name, catches a leftover whatever it
    // is called.
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"picture.ppm"}) << "no temporary is left";

    // A name without a folder lands in the current one.
    const fs::path here = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before anything else is
    // checked. The check in between is an EXPECT because a failing ASSERT would return at once and
    // leave later tests running inside the scratch folder.
    fs::current_path(dir.path);
    EXPECT_EQ(replace_file("plain.txt", [](std::FILE* f) { return std::fputs("text", f) >= 0; }), FILE_OK);
    fs::current_path(here);
    EXPECT_EQ(read_file(dir / "plain.txt"), "text");
}

TEST_F(ReplaceFile, FailuresKeepTheEarlierFileAndLeaveNothingBehind)
{
    fs::create_directory(dir / "folder");
    write_file(dir / "kept.ppm", "the earlier picture");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Writes something before failing, so there is a partly written file to clear away when the
    // failure is reported.
    const auto failing_writer = [](std::FILE* f) {
        std::fputs("half a picture", f);
        return false;
    };
    ReplaceOptions keep;
    keep.keep_existing = true;
    // The calls run in order while this table is being filled, before any status is checked. They
    // share one folder, so each case also relies on the ones before it having left kept.ppm,
    // folder and dangling as they were.
    const struct {
        const char* what;
        FileStatus status;
        FileStatus expected;
    } cases[] = {
        {"writer fails", replace_file((dir / "kept.ppm").c_str(), failing_writer), FILE_CANNOT_WRITE},
        {"no such folder", replace_file((dir / "no/such/folder/x").c_str(), write_new), FILE_NO_SUCH_FOLDER},
        {"a file where a folder should be", replace_file((dir / "kept.ppm/x").c_str(), write_new), FILE_NO_SUCH_FOLDER},
        {"target is a folder", replace_file((dir / "folder").c_str(), write_new), FILE_CANNOT_REPLACE},
        {"empty name", replace_file("", write_new), FILE_CANNOT_CREATE},
        {"kept: a file", replace_file((dir / "kept.ppm").c_str(), write_new, keep), FILE_EXISTS},
        {"kept: a folder", replace_file((dir / "folder").c_str(), write_new, keep), FILE_EXISTS},
        {"kept: a link to nothing", replace_file((dir / "dangling").c_str(), write_new, keep), FILE_EXISTS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
        // A failure must not be described in the words used for success.
        EXPECT_STRNE(file_strerror(c.status), file_strerror(FILE_OK)) << c.what;
    }

    // The raster writer words the same failures in its own statuses, with the same words.
    const struct {
        const char* what;
        RasterStatus status;
        RasterStatus expected;
        FileStatus same_words;
    } raster_cases[] = {
        {"no raster", raster_write_replacing(nullptr, (dir / "kept.ppm").c_str()), RASTER_BAD_KIND, FILE_OK},
        {"no such folder", raster_write_replacing(raster.get(), (dir / "no/x.ppm").c_str()), RASTER_NO_SUCH_FOLDER,
         FILE_NO_SUCH_FOLDER},
        {"target is a folder", raster_write_replacing(raster.get(), (dir / "folder").c_str()), RASTER_CANNOT_REPLACE,
         FILE_CANNOT_REPLACE},
    };
    for (const auto& c : raster_cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
        // FILE_OK marks a case with no matching file status, here the missing raster, so there are
        // no words to compare.
        if (c.same_words != FILE_OK) {
            EXPECT_STREQ(raster_strerror(c.status), file_strerror(c.same_words)) << c.what;
        }
    }
    // A kind that is none of the raster's own must be refused before kept.ppm is touched. The
    // right kind is put back straight after, so nothing later meets the odd value.
    raster->kind = 5;
    EXPECT_EQ(raster_write_replacing(raster.get(), (dir / "kept.ppm").c_str()), RASTER_BAD_KIND);
    raster->kind = RASTER_RGB;

    // Checked once, after every failing call above, so a single one that damaged the file is
    // enough to fail here.
    EXPECT_EQ(read_file(dir / "kept.ppm"), "the earlier picture");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    // The full listing also shows that no call made the missing folder "no", or created "nowhere"
    // by writing through the dangling link.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"dangling", "folder", "kept.ppm"}));
}

TEST_F(ReplaceFile, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    write_file(dir / "elsewhere", "not to be touched");
    fs::create_symlink(dir / "elsewhere", dir / "picture.ppm");
    ASSERT_EQ(raster_write_replacing(raster.get(), (dir / "picture.ppm").c_str()), RASTER_OK);
    // Reading picture.ppm follows a link, so the bytes alone could not tell a replaced link from
    // one written through. This check and the one on elsewhere settle it.
    EXPECT_FALSE(fs::is_symlink(dir / "picture.ppm"));
    EXPECT_EQ(read_file(dir / "picture.ppm"), "P6\n3 2\n255\n" + samples);
    EXPECT_EQ(read_file(dir / "elsewhere"), "not to be touched");
}

// The draws a test hands out, in turn, and how many were asked for.
struct Draws {
    std::vector<uint64_t> values;
    size_t asked = 0;
    // Once the list runs out, its last value is repeated while asked goes on counting: with the
    // single value 42, every draw is 42. values must hold at least one entry, since the index is
    // held to size() - 1.
    uint64_t next() { return values[std::min(asked++, values.size() - 1)]; }
};

// Builds the name replace_file is expected to use for a draw, so the format here must stay in step
// with it. Draw 42 gives .screenconv-000000000000002a.tmp, 32 characters, which fits the buffer
// with its ending zero.
std::string temporary(const ScratchDir& dir, uint64_t draw)
{
    char name[40];
    std::snprintf(name, sizeof name, ".screenconv-%016llx.tmp", static_cast<unsigned long long>(draw));
    return dir / name;
}

// What someone might have waiting at the name the next temporary is drawn under: each is
// passed over, unopened, for the next name drawn.
TEST_F(ReplaceFile, NeverOpensWhatIsPlantedAtTheDrawnName)
{
    const uint64_t planted_draw = 0x0123456789abcdef, free_draw = 0xfedcba9876543210;
    const std::string planted = temporary(dir, planted_draw);
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas below capture nothing and are handed the folder
        // and the name instead.
        void (*plant)(const ScratchDir&, const std::string&);
    } plants[] = {
        {"a link to a file of the user's",
         [](const ScratchDir& d, const std::string& at) { fs::create_symlink(d / "victim", at); }},
        {"a link to a name not yet made",
         [](const ScratchDir& d, const std::string& at) { fs::create_symlink(d / "made-through-the-link", at); }},
        {"another run's temporary", [](const ScratchDir&, const std::string& at) { write_file(at, "theirs"); }},
    };
    for (const auto& p : plants) {
        write_file(dir / "victim", "the user's own");
        p.plant(dir, planted);
        // The link's own target is recorded apart from the bytes, because read_file on a link
        // gives what lies behind it. A plain file is recorded as an empty target.
        const std::string before_link = fs::is_symlink(planted) ? fs::read_symlink(planted).string() : "";
        const std::string before_bytes = read_file(planted);

        Draws draws{{planted_draw, free_draw}};
        ReplaceOptions options;
        options.draw_name = [&] { return draws.next(); };
        EXPECT_EQ(replace_file((dir / "out").c_str(), write_new, options), FILE_OK) << p.what;
        // Two draws mean the first name was tried and found taken. If temporary() built a
        // different name from replace_file, the plant would not be in the way and this would be 1.
        EXPECT_EQ(draws.asked, 2u) << p.what << ": the planted name is passed over";
        EXPECT_EQ(read_file(dir / "out"), "new") << p.what;
        EXPECT_EQ(read_file(dir / "victim"), "the user's own") << p.what;
        // Opening a dangling link for writing without exclusive creation would make the file it
        // points to.
        EXPECT_FALSE(exists(dir / "made-through-the-link")) << p.what;
        EXPECT_EQ(fs::is_symlink(planted) ? fs::read_symlink(planted).string() : "", before_link) << p.what;
        EXPECT_EQ(read_file(planted), before_bytes) << p.what;
        EXPECT_FALSE(exists(temporary(dir, free_draw))) << p.what;
        // Removes the link itself, not its target. The next plant goes under the same name, and
        // creating a link there would fail if this one were still present.
        fs::remove(planted);
        fs::remove(dir / "out");
    }
}

TEST_F(ReplaceFile, GivesUpAfterAHundredTakenNames)
{
    const uint64_t taken = 42;
    write_file(temporary(dir, taken), "theirs");
    // One value is enough: Draws repeats it, so every name drawn is the one already taken.
    Draws draws{{taken}};
    ReplaceOptions options;
    options.draw_name = [&] { return draws.next(); };
    EXPECT_EQ(replace_file((dir / "out").c_str(), write_new, options), FILE_CANNOT_CREATE);
    EXPECT_EQ(draws.asked, 100u);
    EXPECT_EQ(read_file(temporary(dir, taken)), "theirs");
    // The planted file is the one entry left, so neither an output nor a temporary was made.
    EXPECT_EQ(files_in(dir).size(), 1u);
}

// Another run makes the output while this one writes its temporary: the rename that puts
// the finished file in place refuses, and the other run's file stays.
TEST_F(ReplaceFile, AnOutputToKeepThatAppearsWhileWritingIsKept)
{
    const std::string out = dir / "out";
    ReplaceOptions keep;
    keep.keep_existing = true;
    // The rival file is made from inside the writer, after any check replace_file could do before
    // writing. Only a refusal at the final rename can still protect it.
    const auto racing_writer = [&](std::FILE* stream) {
        write_file(out, "the other run's");
        return write_new(stream);
    };
    EXPECT_EQ(replace_file(out.c_str(), racing_writer, keep), FILE_EXISTS);
    EXPECT_EQ(read_file(out), "the other run's");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"out"}) << "no temporary is left";

    fs::remove(out);
    // With the name free again the same options succeed, so the refusal above came from the file
    // and not from keep_existing by itself.
    EXPECT_EQ(replace_file(out.c_str(), write_new, keep), FILE_OK);
    EXPECT_EQ(read_file(out), "new");
}

// Both ways of renaming without replacing, the system's own and the fallback for file
// systems without it, against every kind of name already taken.
TEST(RenameWithoutReplacing, MovesOnlyOntoAFreeName)
{
    const struct {
        const char* what;
        FileStatus (*rename)(const char*, const char*);
    } ways[] = {{"rename", rename_without_replacing}, {"link", link_without_replacing}};
    const struct {
        const char* what;
        void (*make)(const ScratchDir&, const std::string&);
        FileStatus expected;
    } targets[] = {
        {"free", [](const ScratchDir&, const std::string&) {}, FILE_OK},
        {"a file", [](const ScratchDir&, const std::string& at) { write_file(at, "theirs"); }, FILE_EXISTS},
        {"a link to nothing",
         [](const ScratchDir& d, const std::string& at) { fs::create_symlink(d / "nowhere", at); }, FILE_EXISTS},
        {"a folder", [](const ScratchDir&, const std::string& at) { fs::create_directory(at); }, FILE_EXISTS},
    };
    for (const auto& way : ways) {
        for (const auto& target : targets) {
            // A new folder for each pairing, so that what one way of renaming leaves cannot affect
            // the next.
            ScratchDir dir;
            write_file(dir / "from", "mine");
            target.make(dir, dir / "to");
            // Both are taken before the rename, which may change them. symlink_status does not
            // follow links, so a link to nothing is seen as a link and not as a missing file.
            const bool was_taken = name_taken((dir / "to").c_str());
            const fs::file_type was = fs::symlink_status(dir / "to").type();
            EXPECT_EQ(was_taken, target.expected == FILE_EXISTS) << way.what << ", " << target.what;
            EXPECT_EQ(way.rename((dir / "from").c_str(), (dir / "to").c_str()), target.expected)
                << way.what << ", " << target.what;
            if (target.expected == FILE_OK) {
                EXPECT_EQ(read_file(dir / "to"), "mine") << way.what;
                // The old name must be gone as well. A move made by adding a second link has both
                // names until the first is removed.
                EXPECT_EQ(files_in(dir), std::vector<std::string>{"to"}) << way.what;
            } else {
                EXPECT_EQ(read_file(dir / "from"), "mine") << way.what << ", " << target.what;
                EXPECT_EQ(fs::symlink_status(dir / "to").type(), was) << way.what << ", " << target.what;
                // Among the taken targets, the plain file is the one with bytes of its own to
                // compare; for the link and the folder the unchanged type is the check.
                if (was == fs::file_type::regular) {
                    EXPECT_EQ(read_file(dir / "to"), "theirs") << way.what;
                }
            }
        }
    }
}

}  // namespace
