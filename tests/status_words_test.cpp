// The words for every status of the raster, file and screen libraries: one each, each its
// own, the same for "all went well" everywhere, and the limits in them as the program
// keeps them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dither/dither.h"
#include "raster/file_status.h"
#include "raster/raster.h"
#include "screen/screen_file.h"

namespace {

template <typename Status, typename Words>
void expect_own_words(const char* library, Status last, Words words)
{
    std::set<std::string> seen;
    for (int code = 0; code <= static_cast<int>(last); ++code) {
        const std::string text = words(static_cast<Status>(code));
        EXPECT_NE(text, "unknown status") << library << " status " << code;
        EXPECT_TRUE(seen.insert(text).second) << library << " status " << code << " shares its words: " << text;
    }
    EXPECT_STREQ(words(static_cast<Status>(static_cast<int>(last) + 1)), "unknown status") << library;
    EXPECT_STREQ(words(static_cast<Status>(0)), "no error") << library;
}

TEST(StatusWords, EveryStatusHasWordsOfItsOwn)
{
    expect_own_words("raster", RASTER_CANNOT_REPLACE, raster_strerror);
    expect_own_words("file", FILE_EXISTS, file_strerror);
    expect_own_words("screen", SCREEN_CANNOT_WRITE, screen_strerror);
    EXPECT_STREQ(dither_strerror(DITHER_OK), "no error");
}

TEST(StatusWords, LimitsAreWordedAsTheyAre)
{
    EXPECT_STREQ(raster_strerror(RASTER_BAD_HEADER), "no width and height from 0 to 4294967295 on the size line");
    EXPECT_STREQ(screen_strerror(SCREEN_TOO_SHORT), "shorter than 16002 bytes: not a screen file");
    EXPECT_STREQ(screen_strerror(SCREEN_TOO_LONG), "longer than 16002 bytes: not a screen file");
    EXPECT_STREQ(screen_strerror(SCREEN_BAD_RASTER), "the index raster is not 320 x 200 grey");
}

}  // namespace
