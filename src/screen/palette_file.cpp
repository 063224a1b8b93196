/*
 * Turns the bytes of a palette file into sixteen colours, or into a status with the line at fault.
 * palette_file_load reads the file into memory and hands it to palette_file_parse, which picks one
 * of three readers by the first line. The reader pulls lines from its own copy of Lines and
 * gathers colours in Found; the count of sixteen is checked only afterwards. The caller's palette
 * is written last, so a failure leaves it as it was.
 */
#include "screen/palette_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "raster/file_status.h"
#include "screen/palette.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The file a line at a time, each without its LF or CR LF, counted from 1.
struct Lines {
    std::string_view rest;
    int number = 0;

    bool next(std::string_view* line)
    {
        // Text that ends in LF has no further empty line after it. At the end number stays at the
        // last line handed out, so a reader that misses a line reports number + 1.
        if (rest.empty()) {
            return false;
        }
        const size_t end = rest.find('\n');
        *line = rest.substr(0, end);
        // Without an LF the last line is all that remains. npos + 1 wraps to 0, so substr(end + 1)
        // would hand out the same line again for ever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line->empty() && line->back() == '\r') {
            line->remove_suffix(1);
        }
        ++number;
        return true;
    }
};

// A decimal number of at most `limit`, read from the front of text.
bool take_number(std::string_view* text, int limit, int* value)
{
    size_t at = 0;
    int v = 0;
    while (at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9') {
        v = v * 10 + ((*text)[at] - '0');
        // Checking after each digit keeps v from overflowing however long the run: with limit 255,
        // "256" goes 2, 25, 256 and stops. Leading zeros pass, so "007" is 7.
        if (v > limit) {
            return false;
        }
        ++at;
    }
    if (at == 0) {
        return false;
    }
    text->remove_prefix(at);
    *value = v;
    return true;
}

// Red, green and blue 0 ... 255 separated by blanks; with a name allowed, anything after a
// blank may follow.
bool parse_rgb(std::string_view line, bool name_allowed, uint8_t rgb[3])
{
    line = trim(line);
    for (int c = 0; c < 3; ++c) {
        int value = 0;
        if (!take_number(&line, 255, &value)) {
            return false;
        }
        rgb[c] = static_cast<uint8_t>(value);
        // A number must end at a blank or at the line's end, so "0,0,0" and "0 0 0black" fail even
        // where a name is allowed. On failure rgb may be partly filled.
        if (!line.empty() && !is_space(line.front())) {
            return false;
        }
        line = trim(line);
    }
    return line.empty() || name_allowed;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex(std::string_view line, uint8_t rgb[3])
{
    line = trim(line);
    if (!line.empty() && line.front() == '#') {
        line.remove_prefix(1);
    }
    if (line.size() != 6) {
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        const int high = hex_digit(line[2 * c]);
        const int low = hex_digit(line[2 * c + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        rgb[c] = static_cast<uint8_t>(16 * high + low);
    }
    return true;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The colours found so far: the first sixteen kept, the rest only counted.
struct Found {
    DisplayPalette palette{};
    int count = 0;

    void add(const uint8_t rgb[3])
    {
        // The bound keeps a long list from writing past the array, while count runs on so that the
        // message can give the true number.
        if (count < DISPLAY_COLOURS) {
            for (int c = 0; c < 3; ++c) {
                palette.rgb[count][c] = rgb[c];
            }
        }
        ++count;
    }
};

PaletteFileResult fault(PaletteFileStatus status, int line)
{
    return {status, line, 0};
}

// Lines comes by value, already past the header with number at 1, so the lines reported are those
// of the whole file. Comments, blank lines and the two header fields are skipped wherever they
// stand.
PaletteFileResult read_gimp(Lines lines, Found* found)
{
    std::string_view line;
    while (lines.next(&line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#' || starts_with(text, "Name:") || starts_with(text, "Columns:")) {
            continue;
        }
        uint8_t rgb[3];
        if (!parse_rgb(text, true, rgb)) {
            return fault(PALETTE_FILE_BAD_RGB_LINE, lines.number);
        }
        found->add(rgb);
    }
    return fault(PALETTE_FILE_OK, 0);
}

PaletteFileResult read_jasc(Lines lines, Found* found)
{
    std::string_view line;
    const bool has_version = lines.next(&line);
    if (!has_version || trim(line) != "0100") {
        return fault(PALETTE_FILE_BAD_JASC_VERSION, has_version ? lines.number : lines.number + 1);
    }
    int promised = 0;
    if (!lines.next(&line)) {
        return fault(PALETTE_FILE_BAD_JASC_COUNT, lines.number + 1);
    }
    std::string_view count = trim(line);
    // The limit only bounds the number; a count other than sixteen is accepted here and becomes
    // PALETTE_FILE_WRONG_COUNT once the lines match it. Text after the number is refused.
    if (!take_number(&count, 1 << 20, &promised) || !count.empty()) {
        return fault(PALETTE_FILE_BAD_JASC_COUNT, lines.number);
    }
    while (found->count < promised) {
        uint8_t rgb[3];
        if (!lines.next(&line)) {
            return fault(PALETTE_FILE_JASC_SHORT, lines.number + 1);
        }
        if (!parse_rgb(line, false, rgb)) {
            return fault(PALETTE_FILE_BAD_RGB_LINE, lines.number);
        }
        found->add(rgb);
    }
    while (lines.next(&line)) {
        if (!trim(line).empty()) {
            return fault(PALETTE_FILE_JASC_EXTRA, lines.number);
        }
    }
    return fault(PALETTE_FILE_OK, 0);
}

PaletteFileResult read_hex(Lines lines, Found* found)
{
    std::string_view line;
    while (lines.next(&line)) {
        if (trim(line).empty()) {
            continue;
        }
        uint8_t rgb[3];
        if (!parse_hex(line, rgb)) {
            return fault(PALETTE_FILE_BAD_HEX_LINE, lines.number);
        }
        found->add(rgb);
    }
    return fault(PALETTE_FILE_OK, 0);
}

}  // namespace

const char* palette_file_strerror(PaletteFileStatus status)
{
    switch (status) {
    case PALETTE_FILE_OK: return "no error";
    case PALETTE_FILE_CANNOT_OPEN: return "cannot be opened";
    case PALETTE_FILE_NOT_FOUND: return "no such file or folder";
    case PALETTE_FILE_NO_PERMISSION: return "permission denied";
    case PALETTE_FILE_IS_FOLDER: return "is a folder";
    case PALETTE_FILE_NOT_A_FILE: return "not a regular file (a device, pipe or socket)";
    case PALETTE_FILE_CANNOT_READ: return "cannot be read";
    case PALETTE_FILE_TOO_LARGE: return "is too large for a palette (over 64 KiB)";
    case PALETTE_FILE_EMPTY: return "is empty; expected a palette of sixteen colours";
    case PALETTE_FILE_BAD_RGB_LINE: return "expected a colour as red, green and blue, each 0 to 255";
    case PALETTE_FILE_BAD_HEX_LINE: return "expected a colour as RRGGBB (six hexadecimal digits)";
    case PALETTE_FILE_BAD_JASC_VERSION: return "expected 0100, the version of a JASC palette";
    case PALETTE_FILE_BAD_JASC_COUNT: return "expected the number of colours of a JASC palette";
    case PALETTE_FILE_JASC_SHORT: return "expected more colours: the file ends before its count of them";
    case PALETTE_FILE_JASC_EXTRA: return "expected the end of the file after the colours its count gives";
    case PALETTE_FILE_WRONG_COUNT: return "a display palette has exactly sixteen colours";
    }
    return "unknown status";
}

PaletteFileResult palette_file_parse(const char* bytes, size_t size, DisplayPalette* palette)
{
    if (size > PALETTE_FILE_MAX_BYTES) {
        return fault(PALETTE_FILE_TOO_LARGE, 0);
    }
    std::string_view text(bytes, size);
    // The mark would otherwise stick to the first line and hide a header.
    if (starts_with(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return fault(PALETTE_FILE_EMPTY, 0);
    }
    Lines lines{text};
    // A second cursor reads the first line, so that lines still stands at the start for read_hex,
    // whose first line may already be a colour.
    Lines after_first = lines;
    std::string_view first;
    after_first.next(&first);
    Found found;
    PaletteFileResult result;
    if (trim(first) == "GIMP Palette") {
        result = read_gimp(after_first, &found);
    } else if (trim(first) == "JASC-PAL") {
        result = read_jasc(after_first, &found);
    } else {
        result = read_hex(lines, &found);
    }
    if (result.status != PALETTE_FILE_OK) {
        return result;
    }
    if (found.count != DISPLAY_COLOURS) {
        return {PALETTE_FILE_WRONG_COUNT, 0, found.count};
    }
    *palette = found.palette;
    return result;
}

PaletteFileResult palette_file_load(const char* path, DisplayPalette* palette)
{
    // Opening never blocks, whatever the name is by then; what is read is the open file,
    // and only if it is a plain one.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        switch (file_status_of_errno(errno, FILE_CANNOT_OPEN)) {
        case FILE_NOT_FOUND: return fault(PALETTE_FILE_NOT_FOUND, 0);
        case FILE_NO_PERMISSION: return fault(PALETTE_FILE_NO_PERMISSION, 0);
        case FILE_IS_FOLDER: return fault(PALETTE_FILE_IS_FOLDER, 0);
        default: return fault(PALETTE_FILE_CANNOT_OPEN, 0);
        }
    }
    struct stat info {};
    PaletteFileStatus status = PALETTE_FILE_OK;
    if (fstat(file, &info) != 0) {
        status = PALETTE_FILE_CANNOT_READ;
    } else if (S_ISDIR(info.st_mode)) {
        status = PALETTE_FILE_IS_FOLDER;
    } else if (!S_ISREG(info.st_mode)) {
        status = PALETTE_FILE_NOT_A_FILE;
    }
    // One byte over the limit is room enough to tell a file that is too large: size then reaches
    // 65537 and palette_file_parse refuses it, without the rest being read.
    std::vector<char> bytes(PALETTE_FILE_MAX_BYTES + 1);
    size_t size = 0;
    while (status == PALETTE_FILE_OK && size < bytes.size()) {
        const ssize_t got = read(file, bytes.data() + size, bytes.size() - size);
        // A signal may interrupt read before it delivers anything; that is no failure, and the
        // call is made again. A read may also return fewer bytes than asked, hence the loop until
        // it gives 0.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            status = PALETTE_FILE_CANNOT_READ;
        }
        if (got <= 0) {
            break;
        }
        size += static_cast<size_t>(got);
    }
    // The faults above set status instead of returning, so that the descriptor is closed here
    // first.
    close(file);
    if (status != PALETTE_FILE_OK) {
        return fault(status, 0);
    }
    return palette_file_parse(bytes.data(), size, palette);
}

std::string palette_file_message(const PaletteFileResult& result)
{
    if (result.status == PALETTE_FILE_WRONG_COUNT) {
        return "holds " + std::to_string(result.colours) + (result.colours == 1 ? " colour" : " colours") +
               "; a display palette has exactly 16";
    }
    if (result.line > 0) {
        return "line " + std::to_string(result.line) + ": " + palette_file_strerror(result.status);
    }
    return palette_file_strerror(result.status);
}

DisplayPalette target_display_palette()
{
    DisplayPalette palette;
    for (int i = 0; i < DISPLAY_COLOURS; ++i) {
        for (int c = 0; c < 3; ++c) {
            palette.rgb[i][c] = TARGET_PALETTE[i][c];
        }
    }
    return palette;
}
