/*
 * Tests reading, writing and creating rasters on disk, in memory and on open streams. One table of
 * header cases drives two parameterized suites: RasterLoad writes a case's files into a scratch
 * directory and lets raster_load choose among them, while RasterRead feeds the bytes of one-file
 * cases to raster_read from both kinds of source. The other tests look at single steps: where a
 * source stands after header and samples, how long lines are split, and what saving produces or
 * refuses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_header.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

// Joins the rows into one string, taking only the bytes their pixels fill. The explicit length
// keeps zero samples, at which a C string would stop. Height 0 gives an empty string.
std::string samples_of(const Raster* raster)
{
    std::string bytes;
    const size_t row_bytes = size_t{raster->width} * raster_bytes_per_pixel(raster->kind);
    for (uint32_t y = 0; y < raster->height; ++y) {
        bytes.append(reinterpret_cast<const char*>(raster->rows[y]), row_bytes);
    }
    return bytes;
}

// One picture as files, and the outcome expected of it. A disengaged optional means that the file
// does not exist, which differs from an empty file. The last four fields are compared only when
// status is RASTER_OK.
struct HeaderCase {
    const char* name;
    std::optional<std::string> pgm, ppm, pfm;  // files present beside the base name
    RasterStatus status;  // RASTER_OK: it loads, as follows
    int32_t kind = 0;
    uint32_t width = 0, height = 0;
    std::string samples = "";
};

// Fills a header line to its limit, so whatever follows starts a new line even without a newline.
// It must be defined before header_cases, which copies its text while being initialized, in order
// of definition.
const std::string long79 = "#" + std::string(78, 'x');  // a comment line of exactly 79 characters

// The s suffix keeps a string's full length, which the case with a zero byte after the magic
// needs. Lines break after 79 characters: in the size-line case long79 is dropped as a comment and
// the remaining "2 1" is read as the size. Likewise "255" with 76 spaces is 79 characters, so the
// samples begin at "AB". With "2 1 255" as the size line, "XY" passes as the maximum.
const HeaderCase header_cases[] = {
    {"plain rgb", {}, "P6\n2 1\n255\nabcdef"s, {}, RASTER_OK, RASTER_RGB, 2, 1, "abcdef"},
    {"four-byte samples", {}, {}, "P7\n1 2\n255\nABCDEFGH"s, RASTER_OK, RASTER_SAMPLE4, 1, 2, "ABCDEFGH"},
    {"grey is preferred to rgb", "P5\n1 1\n255\nG"s, "P6\n1 1\n255\nrgb"s, {}, RASTER_OK, RASTER_GREY, 1, 1, "G"},
    {"pgm with the wrong magic gives way", "P6\n1 1\n255\nrgb"s, "P6\n1 1\n255\nRGB"s, {}, RASTER_OK, RASTER_RGB, 1, 1, "RGB"},
    {"trailing space on the magic line", "P5 \n1 1\n255\nG"s, "P6\n1 1\n255\nRGB"s, {}, RASTER_OK, RASTER_RGB, 1, 1, "RGB"},
    {"carriage return on the magic line", "P5\r\n1 1\n255\nG"s, {}, "P7\n1 1\n255\nABCD"s, RASTER_OK, RASTER_SAMPLE4, 1, 1, "ABCD"},
    {"magic, size and maximum on one line", {}, "P6 1 1 255\nRGB"s, {}, RASTER_NO_MAGIC},
    {"zero byte after the magic", "P5\0junk\n1 1\n255\nG"s, {}, {}, RASTER_OK, RASTER_GREY, 1, 1, "G"},
    {"comments before size and maximum", "P5\n# one\n#two\n2 1\n# three\n255\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"# only counts as the first character", "P5\n # not a comment\n2 1\n255\nAB"s, {}, {}, RASTER_BAD_HEADER},
    {"# after the maximum is a sample", "P5\n3 1\n255\n#\nA"s, {}, {}, RASTER_OK, RASTER_GREY, 3, 1, "#\nA"},
    {"79-character comment read whole", "P5\n" + long79 + "\n2 1\n255\nAB", {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"long comment continues as the size line", "P5\n" + long79 + "2 1\n255\nAB", {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"long comment continuing as a comment", "P5\n" + long79 + "#more\n2 1\n255\nAB", {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"long comment continues as the maximum", "P5\n2 1\n" + long79 + "junk\nAB", {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"rest of a long maximum line is samples", "P5\n2 1\n255" + std::string(76, ' ') + "AB", {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"text after width and height", "P5\n2 1 and more\n255\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"three numbers on the size line", "P5\n2 1 255\nXY\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"maximum value is not interpreted", "P5\n2 1\n65535\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"data after the samples is ignored", "P5\n2 1\n255\nABCDEF"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"height zero", "P5\n5 0\n255\n"s, {}, {}, RASTER_OK, RASTER_GREY, 5, 0, ""},
    // Sizes are unsigned 32-bit numbers: a minus sign, or a value that would wrap, fails.
    {"size past 32 bits", {}, "P6\n4294967298 1\n255\nabcdef"s, {}, RASTER_BAD_HEADER},
    {"2^32 exactly", {}, "P6\n2 4294967296\n255\nabcdef"s, {}, RASTER_BAD_HEADER},
    {"minus sign that would wrap", {}, "P6\n-4294967294 1\n255\nabcdef"s, {}, RASTER_BAD_HEADER},
    {"minus zero", "P5\n-0 1\n255\n"s, {}, {}, RASTER_BAD_HEADER},
    {"plus signs, zeros and tabs", "P5\n\t+0002\t01\n255\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"a sign starts the second number", "P5\n2+1\n255\nAB"s, {}, {}, RASTER_OK, RASTER_GREY, 2, 1, "AB"},
    {"sign without digits", "P5\n2 + 1\n255\nAB"s, {}, {}, RASTER_BAD_HEADER},
    {"one number on the size line", "P5\n2\n255\nAB"s, {}, {}, RASTER_BAD_HEADER},
    {"width and height on two lines", "P5\n2\n1\n255\nAB"s, {}, {}, RASTER_BAD_HEADER},
    {"empty size line", "P5\n\n2 1\n255\nAB"s, {}, {}, RASTER_BAD_HEADER},
    {"ends inside a comment before the size", "P5\n# no newline"s, {}, {}, RASTER_BAD_HEADER},
    {"ends after the size line", "P5\n2 1\n"s, {}, {}, RASTER_ENDS_EARLY},
    {"ends after the maximum line", {}, "P6\n2 1\n255\n"s, {}, RASTER_ENDS_EARLY},
    {"ends inside the samples", {}, "P6\n2 1\n255\nabcde"s, {}, RASTER_ENDS_EARLY},
    {"ends inside a four-byte sample", {}, {}, "P7\n1 1\n255\nABC"s, RASTER_ENDS_EARLY},
    {"huge size in a tiny file", {}, "P6\n100000 100000\n255\nabc"s, {}, RASTER_TOO_LARGE},
    {"no file at all", {}, {}, {}, RASTER_CANNOT_OPEN},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class RasterLoad : public testing::TestWithParam<HeaderCase> {};

// Writes just the files a case has, since their presence and magic decide what raster_load
// returns: with P6 bytes in the .pgm it moves on to the .ppm and yields "RGB", not "rgb".
TEST_P(RasterLoad, ReadsHeaderAsWritten)
{
    const HeaderCase& c = GetParam();
    ScratchDir dir;
    const std::string base = dir / "picture";
    if (c.pgm) write_file(base + ".pgm", *c.pgm);
    if (c.ppm) write_file(base + ".ppm", *c.ppm);
    if (c.pfm) write_file(base + ".pfm", *c.pfm);

    RasterStatus status = RASTER_OK;
    Raster* raster = raster_load(base.c_str(), &status);
    EXPECT_EQ(status, c.status) << raster_strerror(status);
    if (c.status != RASTER_OK) {
        EXPECT_EQ(raster, nullptr);
        raster_destroy(raster);
        return;
    }
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->kind, c.kind);
    EXPECT_EQ(raster->width, c.width);
    EXPECT_EQ(raster->height, c.height);
    EXPECT_EQ(samples_of(raster), c.samples);
    // The row table has one entry more than there are rows, and a null pointer ends it; with
    // height 0 that is rows[0].
    EXPECT_EQ(raster->rows[raster->height], nullptr);
    raster_destroy(raster);
}


// The one file of a case, and the kind of its extension; a case with none or several is
// about finding the file by name.
struct OneFile {
    int32_t kind;
    std::string bytes;
};

// Goes through the files in step with the kinds of their extensions. A second file ends the search
// with nullopt, and a case without files returns the still empty found, so both look alike to the
// caller.
std::optional<OneFile> one_file(const HeaderCase& c)
{
    const std::optional<std::string>* const files[] = {&c.pgm, &c.ppm, &c.pfm};
    const int32_t kinds[] = {RASTER_GREY, RASTER_RGB, RASTER_SAMPLE4};
    std::optional<OneFile> found;
    for (int i = 0; i < 3; ++i) {
        if (files[i]->has_value()) {
            if (found) {
                return std::nullopt;
            }
            found = OneFile{kinds[i], **files[i]};
        }
    }
    return found;
}

// Leaves out the cases about choosing between files and the one without a file, because
// raster_read gets a single run of bytes and has no such choice to make.
std::vector<HeaderCase> one_file_cases()
{
    std::vector<HeaderCase> cases;
    for (const HeaderCase& c : header_cases) {
        if (one_file(c)) {
            cases.push_back(c);
        }
    }
    return cases;
}

// The same rules whatever the bytes come from: a case with one file reads alike from
// memory and from an open stream, asked for that file's kind.
class RasterRead : public testing::TestWithParam<HeaderCase> {};

TEST_P(RasterRead, ReadsHeaderAlikeFromMemoryAndStreams)
{
    const HeaderCase& c = GetParam();
    // one_file_cases kept only cases for which one_file has a value. The binding copies that
    // value; a reference would dangle, as the temporary optional ends with this statement.
    const auto [kind, bytes] = *one_file(c);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // A stream must be repositioned between writing and reading, and the reader has to start at
    // the first byte.
    std::rewind(stream);
    RasterSource sources[] = {raster_source_memory(bytes.data(), bytes.size()), raster_source_stream(stream)};
    for (RasterSource& source : sources) {
        const char* from = source.stream == nullptr ? "memory" : "stream";
        Raster* raster = nullptr;
        const RasterStatus status = raster_read(&source, kind, &raster);
        EXPECT_EQ(status, c.status) << from << ": " << raster_strerror(status);
        if (c.status != RASTER_OK) {
            EXPECT_EQ(raster, nullptr) << from;
            raster_destroy(raster);
            continue;
        }
        ASSERT_NE(raster, nullptr) << from;
        EXPECT_EQ(raster->kind, c.kind) << from;
        EXPECT_EQ(raster->width, c.width) << from;
        EXPECT_EQ(raster->height, c.height) << from;
        EXPECT_EQ(samples_of(raster), c.samples) << from;
        raster_destroy(raster);
    }
    std::fclose(stream);
}

// GoogleTest accepts only letters, digits and underscores here, so "2^32 exactly" becomes
// "2_32_exactly". Two cases must not turn out alike this way, as duplicate names stop the test
// program.
std::string case_name(const testing::TestParamInfo<HeaderCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Headers, RasterLoad, testing::ValuesIn(header_cases), case_name);
// The prefix makes this suite Headers/RasterRead, so it stands apart from the plain RasterRead
// tests below.
INSTANTIATE_TEST_SUITE_P(Headers, RasterRead, testing::ValuesIn(one_file_cases()), case_name);

// Reads in two steps, with source.offset showing how far each went. The header ends after 38
// bytes; two pixels of three bytes bring the offset to 44, where "XYZ" starts. The maximum of
// 65535 does not widen the samples to two bytes.
TEST(RasterRead, ShowsTheHeaderBeforeAnySampleAndLeavesWhatFollows)
{
    const std::string bytes = "P6\n# made by hand\n2 1\n# 16 bits\n65535\nabcdefXYZ";
    RasterSource source = raster_source_memory(bytes.data(), bytes.size());
    RasterHeader header{};
    ASSERT_EQ(raster_read_header(&source, RASTER_RGB, &header), RASTER_OK);
    EXPECT_EQ(header.kind, RASTER_RGB);
    EXPECT_EQ(header.width, 2u);
    EXPECT_EQ(header.height, 1u);
    EXPECT_STREQ(header.maximum, "65535");
    EXPECT_EQ(source.offset, bytes.find("abcdef"));

    Raster* raster = nullptr;
    ASSERT_EQ(raster_read_samples(&source, header, &raster), RASTER_OK);
    EXPECT_EQ(samples_of(raster), "abcdef");
    EXPECT_EQ(bytes.substr(source.offset), "XYZ");
    raster_destroy(raster);

    // From a stream the caller opened, which stays open just past the samples.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs(bytes.c_str(), stream);
    std::rewind(stream);
    RasterSource from_stream = raster_source_stream(stream);
    ASSERT_EQ(raster_read(&from_stream, RASTER_ANY_KIND, &raster), RASTER_OK);
    EXPECT_EQ(samples_of(raster), "abcdef");
    EXPECT_EQ(std::fgetc(stream), 'X');
    raster_destroy(raster);
    std::fclose(stream);
}

// The kind asked for limits which magic is accepted, while RASTER_ANY_KIND takes the kind from the
// magic itself. Kind 0 in the failing rows stands for no raster, as the comparison below maps null
// to 0.
TEST(RasterRead, TheMagicAskedForOrAnyOfTheThree)
{
    const struct {
        std::string bytes;
        int32_t asked;
        RasterStatus status;
        int32_t kind;
    } cases[] = {
        {"P5\n1 1\n255\nG", RASTER_ANY_KIND, RASTER_OK, RASTER_GREY},
        {"P6\n1 1\n255\nRGB", RASTER_ANY_KIND, RASTER_OK, RASTER_RGB},
        {"P7\n1 1\n255\nABCD", RASTER_ANY_KIND, RASTER_OK, RASTER_SAMPLE4},
        {"P7\n1 1\n255\nABCD", RASTER_SAMPLE4, RASTER_OK, RASTER_SAMPLE4},
        {"P6\n1 1\n255\nRGB", RASTER_GREY, RASTER_NO_MAGIC, 0},
        {"P4\n1 1\n255\nRGB", RASTER_ANY_KIND, RASTER_NO_MAGIC, 0},
        {"", RASTER_ANY_KIND, RASTER_NO_MAGIC, 0},
    };
    for (const auto& c : cases) {
        RasterSource source = raster_source_memory(c.bytes.data(), c.bytes.size());
        Raster* raster = nullptr;
        EXPECT_EQ(raster_read(&source, c.asked, &raster), c.status) << c.bytes;
        EXPECT_EQ(raster == nullptr ? 0 : raster->kind, c.kind) << c.bytes;
        if (c.status == RASTER_NO_MAGIC) {
            // Two magic characters and a newline are three bytes, so a refused source has not
            // moved into its second line.
            EXPECT_LE(source.offset, 3u) << "nothing read past the first line: " << c.bytes;
        }
        raster_destroy(raster);
    }
    // No bytes at all, as a page hands over an empty file.
    RasterSource empty = raster_source_memory(nullptr, 0);
    Raster* raster = nullptr;
    EXPECT_EQ(raster_read(&empty, RASTER_RGB, &raster), RASTER_NO_MAGIC);
}

// The extension goes after the whole base name, whatever it already ends in, and the base
// name itself is never opened.
TEST(RasterLoad, AppendsTheExtensionToTheWholeBaseName)
{
    ScratchDir dir;
    write_file(dir / "picture", "P6\n1 1\n255\nRGB");
    write_file(dir / "photo.ppm", "P6\n1 1\n255\nRGB");
    write_file(dir / "photo.ppm.ppm", "P6\n1 1\n255\nrgb");
    EXPECT_EQ(raster_load((dir / "picture").c_str()), nullptr);
    EXPECT_EQ(raster_load(nullptr), nullptr);
    RasterStatus status = RASTER_OK;
    RasterPtr raster(raster_load((dir / "photo.ppm").c_str(), &status));
    ASSERT_NE(raster, nullptr) << raster_strerror(status);
    EXPECT_EQ(samples_of(raster.get()), "rgb");
    raster.reset(raster_load((dir / "photo").c_str(), &status));
    ASSERT_NE(raster, nullptr) << raster_strerror(status);
    EXPECT_EQ(samples_of(raster.get()), "RGB");
}

// The newline is consumed but not stored, and does not count towards the limit. After 79 letters
// and a newline the next read sees 'z'; with 80 letters the line ends after 79 and the next read
// sees the last 'a'.
TEST(ReadHeaderLine, KeepsAtMost79CharactersAndPushesTheRestBack)
{
    const struct {
        std::string input;
        std::string line;
        int next;  // the character the following read sees
    } cases[] = {
        {"abc\nrest", "abc", 'r'},
        {"", "", EOF},
        {"no newline", "no newline", EOF},
        {std::string(79, 'a') + "\nz", std::string(79, 'a'), 'z'},
        {std::string(80, 'a') + "\nz", std::string(79, 'a'), 'a'},
        {std::string(79, 'a'), std::string(79, 'a'), EOF},
    };
    for (const auto& c : cases) {
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), stream);
        std::rewind(stream);
        RasterSource from_stream = raster_source_stream(stream);
        RasterSource from_memory = raster_source_memory(c.input.data(), c.input.size());
        char buffer[RASTER_LINE_SIZE];
        read_header_line(&from_stream, buffer);
        EXPECT_EQ(std::string(buffer), c.line);
        EXPECT_EQ(std::fgetc(stream), c.next) << "after " << c.line.size() << " characters";
        read_header_line(&from_memory, buffer);
        EXPECT_EQ(std::string(buffer), c.line) << "from memory";
        // Mirrors fgetc, which gives the byte as an unsigned char value, or EOF at the end, so one
        // expected value serves both sources.
        const int next = from_memory.offset < c.input.size() ? static_cast<unsigned char>(c.input[from_memory.offset]) : EOF;
        EXPECT_EQ(next, c.next) << "from memory, after " << c.line.size() << " characters";
        std::fclose(stream);
    }
}

// Checks the saved file byte by byte, then the way through memory, then raster_load. The header
// takes 11 bytes here, so the grey raster with its 15 samples makes 26.
TEST(RasterSave, RoundTripsEveryKind)
{
    ScratchDir dir;
    const struct {
        int32_t kind;
        const char* extension;
        const char* magic;
    } kinds[] = {{RASTER_GREY, ".pgm", "P5"}, {RASTER_RGB, ".ppm", "P6"}, {RASTER_SAMPLE4, ".pfm", "P7"}};
    for (const auto& k : kinds) {
        Raster* raster = raster_create(5, 3, k.kind);
        ASSERT_NE(raster, nullptr);
        Lcg lcg{static_cast<uint32_t>(k.kind)};
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t i = 0; i < 5 * raster_bytes_per_pixel(k.kind); ++i) {
                raster->rows[y][i] = lcg.next_byte();
            }
        }
        // The kind is part of the name because raster_load prefers .pgm: under one shared name the
        // grey file of the first round would be loaded again for the later kinds.
        const std::string base = dir / ("round" + std::to_string(k.kind));
        raster_save(raster, base.c_str());
        EXPECT_EQ(read_file(base + k.extension), std::string(k.magic) + "\n5 3\n255\n" + samples_of(raster));

        // The same bytes in memory, which read back as the same raster.
        std::string in_memory(raster_file_size(raster), '\0');
        size_t length = 0;
        ASSERT_EQ(raster_write_memory(raster, in_memory.data(), in_memory.size(), &length), RASTER_OK);
        EXPECT_EQ(length, in_memory.size());
        EXPECT_EQ(in_memory, read_file(base + k.extension));
        RasterSource source = raster_source_memory(in_memory.data(), in_memory.size());
        Raster* read = nullptr;
        ASSERT_EQ(raster_read(&source, RASTER_ANY_KIND, &read), RASTER_OK);
        EXPECT_EQ(read->kind, k.kind);
        EXPECT_EQ(samples_of(read), samples_of(raster));
        raster_destroy(read);

        Raster* loaded = raster_load(base.c_str());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->kind, k.kind);
        EXPECT_EQ(loaded->width, 5u);
        EXPECT_EQ(loaded->height, 3u);
        EXPECT_EQ(samples_of(loaded), samples_of(raster));
        raster_destroy(loaded);
        raster_destroy(raster);
    }
}

TEST(RasterSave, HeightZeroWritesTheHeaderAlone)
{
    ScratchDir dir;
    Raster* raster = raster_create(7, 0, RASTER_RGB);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->rows[0], nullptr);
    raster_save(raster, (dir / "empty").c_str());
    EXPECT_EQ(read_file(dir / "empty.ppm"), "P6\n7 0\n255\n");
    raster_destroy(raster);
}

// The empty directory is the evidence here: none of the calls may leave a file behind, not even an
// empty one for the kind that cannot be written.
TEST(RasterSave, FailsSilently)
{
    ScratchDir dir;
    Raster* raster = raster_create(1, 1, RASTER_GREY);
    ASSERT_NE(raster, nullptr);
    raster_save(raster, (dir / "missing/dir/picture").c_str());
    raster_save(nullptr, (dir / "none").c_str());
    raster_save(raster, nullptr);
    raster->kind = 5;
    raster_save(raster, (dir / "oddkind").c_str());
    raster->kind = RASTER_GREY;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    raster_destroy(raster);
}

// The header takes 11 bytes and the four samples make 15, so a buffer of 14 is one byte short. The
// refusal must come before the first byte is written, and length starts at 99 to show that it is
// set to 0.
TEST(RasterWrite, IntoMemoryOnlyWhenAllOfItFits)
{
    Raster* raster = raster_create(2, 2, RASTER_GREY);
    ASSERT_NE(raster, nullptr);
    raster->rows[0][0] = 'a', raster->rows[0][1] = 'b', raster->rows[1][0] = 'c', raster->rows[1][1] = 'd';
    ASSERT_EQ(raster_file_size(raster), 15u);
    std::string out(15, '.');
    size_t length = 99;
    EXPECT_EQ(raster_write_memory(raster, out.data(), 14, &length), RASTER_CANNOT_WRITE);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out, std::string(15, '.')) << "nothing written into too small a buffer";
    EXPECT_EQ(raster_write_memory(raster, out.data(), out.size(), &length), RASTER_OK);
    EXPECT_EQ(out.substr(0, length), "P5\n2 2\n255\nabcd");

    raster->kind = 5;
    EXPECT_EQ(raster_file_size(raster), 0u);
    EXPECT_EQ(raster_write_memory(raster, out.data(), out.size(), &length), RASTER_BAD_KIND);
    EXPECT_EQ(raster_write_memory(nullptr, out.data(), out.size(), &length), RASTER_BAD_KIND);
    raster->kind = RASTER_GREY;
    raster_destroy(raster);
}

// Both lists use bare numbers, so changing the value of a kind constant would show up here. The
// negative of an accepted code, -17, is refused too.
TEST(RasterCreate, RefusesCodesThatAreNotKinds)
{
    for (int32_t code : {0, 1, 2, 3, 5, 7, 16, 18, -17}) {
        EXPECT_EQ(raster_create(2, 2, code), nullptr) << "code " << code;
    }
    for (int32_t code : {4, 17, 6}) {
        Raster* raster = raster_create(2, 2, code);
        EXPECT_NE(raster, nullptr) << "code " << code;
        raster_destroy(raster);
    }
}

// Rows without bytes still get non-null pointers; a null there would look like the end of the row
// table.
TEST(RasterCreate, WidthZeroStillHasARowPerLine)
{
    Raster* raster = raster_create(0, 3, RASTER_GREY);
    ASSERT_NE(raster, nullptr);
    for (uint32_t y = 0; y < 3; ++y) {
        EXPECT_NE(raster->rows[y], nullptr);
    }
    EXPECT_EQ(raster->rows[3], nullptr);
    raster_destroy(raster);
}

}  // namespace
