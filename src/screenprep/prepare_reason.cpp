// The preparation's statuses in words. Every limit is formatted from its constant, so a
// message can never disagree with the check it explains.
#include <string>

#include "screenprep/prepare.h"

namespace {

// The shift drops any remainder, so a limit reads exactly only while it is a whole number of MiB,
// as those worded here are: uint64_t{8} << 20 gives "8 MiB". A limit of 1.5 MiB would read as "1
// MiB".
std::string mebibytes(uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// Decimal millions, not powers of two, rounded down: 16'000'000 gives "16 megapixels".
std::string megapixels(uint64_t pixels)
{
    return std::to_string(pixels / 1'000'000) + " megapixels";
}

// One list for both the plain and the detailed message, made on the first call. The reference
// stays valid because the string is static.
const std::string& formats()
{
    static const std::string words = "JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm";
    return words;
}

// Reads "16384 pixels a side or 50 megapixels".
std::string size_ceiling()
{
    return std::to_string(PREPARE_MAX_SIDE) + " pixels a side or " + megapixels(PREPARE_MAX_PIXELS);
}

// The fields start at 0, so a check that returns a status worded with the size must fill in both,
// or the message says "0 x 0".
std::string size_of(const Prepared& prepared)
{
    return std::to_string(prepared.width) + " x " + std::to_string(prepared.height);
}

// Megabytes here are decimal, unlike mebibytes(): 50'000'000 pixels times 8 bytes gives "400 MB".
// The comparison with 16-bit RGBA holds because four samples of two bytes make those 8 bytes; a
// change to that factor needs new words here.
std::string sample_ceiling()
{
    return std::to_string(PREPARE_MAX_SAMPLE_BYTES / 1'000'000) + " MB of samples, those of " +
           megapixels(PREPARE_MAX_PIXELS) + " of 16-bit RGBA";
}

// The words of each status, made once: prepare_strerror hands out pointers into them.
std::string wording(PrepareStatus status)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new status. A value outside the enum drops through to the last return.
    switch (status) {
    case PREPARE_OK: return "no error";
    case PREPARE_NOT_STARTED: return "libvips could not start";
    case PREPARE_NOT_FOUND: return "no such file or folder";
    case PREPARE_ACCESS_DENIED: return "permission denied";
    case PREPARE_IS_FOLDER: return "is a folder";
    case PREPARE_NOT_A_FILE: return "not a regular file (a device, pipe or socket)";
    case PREPARE_CANNOT_OPEN: return "cannot be opened";
    case PREPARE_READ_FAILED: return "cannot be read";
    case PREPARE_STREAM_TOO_LONG: return "standard input holds more than " + mebibytes(PREPARE_MAX_STREAM_BYTES);
    case PREPARE_UNKNOWN_FORMAT: return "not a " + formats() + " picture";
    // This list is spelled out apart from formats() because it ends in "and", so a newly allowed
    // format has to be added in both places.
    case PREPARE_REFUSED_FORMAT:
        return "a format that is not read (only JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF and Netpbm are)";
    case PREPARE_TOO_LARGE: return "the picture is larger than " + size_ceiling();
    case PREPARE_TOO_LARGE_WHOLE:
        return "an interlaced picture too large to decode in one piece (at most " + mebibytes(PREPARE_MAX_WHOLE_BYTES) +
               " of samples)";
    // prepare_bytes gives this status for a failed load and for any null from picture_from_photo,
    // so a stage that fails for another reason also ends up with these words.
    case PREPARE_DAMAGED: return "the picture is damaged or cut short";
    case PREPARE_OUT_OF_MEMORY: return "out of memory";
    case PREPARE_EMPTY: return "the file is empty";
    case PREPARE_TOO_MANY_SAMPLES:
        return "more samples a pixel than a photo has (at most " + std::to_string(PREPARE_MAX_SAMPLES) + ")";
    case PREPARE_TOO_MANY_SAMPLE_BYTES: return "more samples than a photo has (at most " + sample_ceiling() + ")";
    case PREPARE_TOO_MANY_SCANS:
        return "a JPEG of more than " + std::to_string(PREPARE_MAX_SCANS) + " scans, which no photo has";
    case PREPARE_TOO_MANY_FRAMES:
        return "an animation of more than " + std::to_string(PREPARE_MAX_FRAMES) +
               " frames, whose every header would be read for the first frame";
    case PREPARE_METADATA_TOO_LARGE:
        return "more than " + mebibytes(PREPARE_MAX_METADATA_BYTES) +
               " of metadata (EXIF, XMP, colour profile, text), which no photo has";
    case PREPARE_TOO_MANY_COEFFICIENTS:
        return "a progressive JPEG too large to decode in one piece (at most " +
               mebibytes(PREPARE_MAX_COEFFICIENT_BYTES) + " of coefficients)";
    case PREPARE_CMYK_TOO_LARGE:
        return "a CMYK picture larger than " + megapixels(PREPARE_MAX_CMYK_PIXELS) +
               ", whose colour conversion would take too long";
    case PREPARE_PROGRESSIVE_CMYK_TOO_LARGE:
        return "a progressive CMYK JPEG larger than " + megapixels(PREPARE_MAX_PROGRESSIVE_CMYK_PIXELS) +
               ", whose decoding and colour conversion would take too long";
    }
    return "unknown failure";
}

}  // namespace

// The pointer leads into a static string: the caller must not free it, and it stays good for later
// calls.
const char* prepare_strerror(PrepareStatus status)
{
    // Indexed by the status value, so the entries must stand in the order of the enum, from
    // PREPARE_OK at 0.
    static const std::string words[] = {
        wording(PREPARE_OK),
        wording(PREPARE_NOT_STARTED),
        wording(PREPARE_NOT_FOUND),
        wording(PREPARE_ACCESS_DENIED),
        wording(PREPARE_IS_FOLDER),
        wording(PREPARE_NOT_A_FILE),
        wording(PREPARE_CANNOT_OPEN),
        wording(PREPARE_READ_FAILED),
        wording(PREPARE_STREAM_TOO_LONG),
        wording(PREPARE_UNKNOWN_FORMAT),
        wording(PREPARE_REFUSED_FORMAT),
        wording(PREPARE_TOO_LARGE),
        wording(PREPARE_TOO_LARGE_WHOLE),
        wording(PREPARE_DAMAGED),
        wording(PREPARE_OUT_OF_MEMORY),
        wording(PREPARE_EMPTY),
        wording(PREPARE_TOO_MANY_SAMPLES),
        wording(PREPARE_TOO_MANY_SAMPLE_BYTES),
        wording(PREPARE_TOO_MANY_SCANS),
        wording(PREPARE_TOO_MANY_FRAMES),
        wording(PREPARE_METADATA_TOO_LARGE),
        wording(PREPARE_TOO_MANY_COEFFICIENTS),
        wording(PREPARE_CMYK_TOO_LARGE),
        wording(PREPARE_PROGRESSIVE_CMYK_TOO_LARGE),
    };
    // This checks the number of entries, not their order. It names the last enumerator, so a
    // status appended to the enum must take its place here as well as gain an entry above.
    static_assert(std::size(words) == PREPARE_PROGRESSIVE_CMYK_TOO_LARGE + 1, "a status without words");
    // No status has the value -1, so wording() gives its fallback, "unknown failure".
    static const std::string unknown = wording(static_cast<PrepareStatus>(-1));
    // Unsigned, a negative status becomes a huge index, so the one comparison below turns away
    // values beyond either end of the table.
    const auto index = static_cast<size_t>(status);
    return index < std::size(words) ? words[index].c_str() : unknown.c_str();
}

// Returns a string of its own, since the words hold this photo's numbers. Statuses with no details
// to add share the plain wording at the end. Advice on saving the picture differently belongs
// here, not in prepare_strerror.
std::string prepare_reason(const Prepared& prepared)
{
    switch (prepared.status) {
    case PREPARE_REFUSED_FORMAT:
        // A std::string cannot be built from null, so a result without a name falls back to the
        // plain wording.
        if (prepared.found != nullptr) {
            return std::string(prepared.found) + ", not a " + formats() + " picture";
        }
        break;
    case PREPARE_TOO_LARGE:
        return size_of(prepared) + " pixels, more than a photo may have (at most " + std::to_string(PREPARE_MAX_SIDE) +
               " a side and " + megapixels(PREPARE_MAX_PIXELS) + ")";
    case PREPARE_TOO_LARGE_WHOLE:
        return "an interlaced " + size_of(prepared) + " picture, which is decoded in one piece and would take more than " +
               mebibytes(PREPARE_MAX_WHOLE_BYTES) + "; save it without interlacing";
    case PREPARE_TOO_MANY_SAMPLES:
        return std::to_string(prepared.count) + " samples a pixel, more than a photo has (at most " +
               std::to_string(PREPARE_MAX_SAMPLES) + ")";
    // Here count is the samples of one pixel, not of the picture: 8000 x 5000 pixels of 8 samples
    // of 2 bytes come to 640 MB, past the 400 MB ceiling.
    case PREPARE_TOO_MANY_SAMPLE_BYTES:
        return size_of(prepared) + " pixels of " + std::to_string(prepared.count) + " samples of " +
               std::to_string(prepared.sample_bytes) + " bytes, more than a photo has (at most " + sample_ceiling() + ")";
    // For this status count holds colour components instead.
    case PREPARE_TOO_MANY_COEFFICIENTS:
        return "a progressive " + size_of(prepared) + " JPEG of " + std::to_string(prepared.count) +
               " colour components, which is decoded in one piece and would take more than " +
               mebibytes(PREPARE_MAX_COEFFICIENT_BYTES) + "; save it without progressive scans";
    case PREPARE_CMYK_TOO_LARGE:
        return size_of(prepared) + " pixels of CMYK, more than " + megapixels(PREPARE_MAX_CMYK_PIXELS) +
               ", whose colour conversion would take too long; save it as RGB";
    case PREPARE_PROGRESSIVE_CMYK_TOO_LARGE:
        return "a progressive JPEG of " + size_of(prepared) + " pixels of CMYK, more than " +
               megapixels(PREPARE_MAX_PROGRESSIVE_CMYK_PIXELS) +
               ", whose decoding and colour conversion would take too long; save it as RGB, or without "
               "progressive scans";
    default: break;
    }
    return prepare_strerror(prepared.status);
}
