#include "screenprep/refused_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Enough for any magic number below.
constexpr size_t HEAD_BYTES = 64;

// How far into a text file to look for an SVG drawing's tag: past any prolog, comment or
// doctype a real drawing has, and cheap to search.
constexpr size_t MARKUP_BYTES = size_t{1} << 20;

bool starts_with(std::string_view head, std::string_view magic, size_t at = 0)
{
    return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

bool contains_ignoring_case(std::string_view text, const char* word)
{
    const auto found = std::search(text.begin(), text.end(), word, word + std::strlen(word),
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

// Markup: a drawing or document that opens, after a byte-order mark and blank space, with
// a tag, comment or doctype of any length.
const char* markup(const PhotoBytes& bytes)
{
    const std::string text = head_of(bytes, MARKUP_BYTES);
    const std::string_view view = starts_with(text, "\xEF\xBB\xBF") ? std::string_view(text).substr(3) : text;
    const size_t first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || view[first] != '<') {
        return nullptr;
    }
    return contains_ignoring_case(view, "<svg") ? "an SVG drawing" : "an XML or HTML document";
}

}  // namespace

const char* refused_format(const PhotoBytes& bytes)
{
    using namespace std::literals;
    const struct {
        std::string_view magic;
        size_t at;
        const char* name;
    } magics[] = {
        {"%PDF"sv, 0, "a PDF document"},
        {"%!PS"sv, 0, "a PostScript document"},
        {"\xC5\xD0\xD3\xC6"sv, 0, "a PostScript document"},
        {"BM"sv, 0, "a BMP picture"},
        {"\0\0\1\0"sv, 0, "an icon file"},
        {"8BPS"sv, 0, "a Photoshop document"},
        {"\xFF\x0A"sv, 0, "a JPEG XL picture"},
        {"JXL \r\n\x87\n"sv, 4, "a JPEG XL picture"},
        {"jP  \r\n\x87\n"sv, 4, "a JPEG 2000 picture"},
        {"\xFF\x4F\xFF\x51"sv, 0, "a JPEG 2000 picture"},
        {"v/1\x01"sv, 0, "an OpenEXR picture"},
        {"SIMPLE  ="sv, 0, "a FITS file"},
        {"MATLAB"sv, 0, "a MATLAB file"},
        {"#?RADIANCE"sv, 0, "a Radiance picture"},
        {"#?RGBE"sv, 0, "a Radiance picture"},
        {"\x08\xF2\xA6\xB6"sv, 0, "a libvips image"},
        {"\xB6\xA6\xF2\x08"sv, 0, "a libvips image"},
        {"P7"sv, 0, "a PAM picture"},
        {"ftyp"sv, 4, "a video or other ISO media file"},
        {"PK\x03\x04"sv, 0, "a ZIP archive"},
        {"\x1F\x8B"sv, 0, "a gzip archive"},
    };
    const std::string head = head_of(bytes, HEAD_BYTES);
    for (const auto& m : magics) {
        if (starts_with(head, m.magic, m.at)) {
            return m.name;
        }
    }
    return markup(bytes);
}
