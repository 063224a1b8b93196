// screenprep PHOTO SOURCE, or screenprep --help / --version
//
// Turns PHOTO (or standard input, for "-") into SOURCE.ppm: the 320 x 200 RGB picture that
// `screenconv SOURCE PREVIEW SCREEN` converts. A SOURCE already ending in ".ppm" is the
// file's own name. Silent on success; on failure one line on standard error and exit
// status 1, with no file written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "raster/file_status.h"
#include "raster/raster.h"
#include "raster/shown_text.h"
#include "screenprep/prepare.h"
#include "screenprep/quiet_libraries.h"
#include "screenprep/source_name.h"
#include "version/help_or_version.h"

namespace {

std::FILE* messages = stderr;

constexpr const char* USAGE = "usage: screenprep PHOTO SOURCE\n";

constexpr const char* HELP =
    "\n"
    "Turns PHOTO, a JPEG, PNG, WebP, GIF, TIFF, HEIF, AVIF or Netpbm picture, into SOURCE.ppm:\n"
    "the 320 x 200 picture that `screenconv SOURCE PREVIEW SCREEN` converts. PHOTO - reads\n"
    "standard input; a SOURCE ending in .ppm is the file's own name.\n"
    "\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

int fail(const std::string& file, const std::string& reason)
{
    std::fprintf(messages, "screenprep: %s: %s\n", shown_text(file).c_str(), reason.c_str());
    std::fflush(messages);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    if (const int answered = answer_help_or_version(argc, argv, "screenprep", USAGE, HELP); answered >= 0) {
        return answered;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    const char* photo = argv[1];
    const char* source = argv[2];
    const std::string photo_name = std::strcmp(photo, "-") == 0 ? "standard input" : photo;
    // Refused before the photo is read, so that a mistyped name costs nothing.
    const std::string source_name = source_file_name(source);
    if (source_is_folder(source)) {
        return fail(source, prepare_strerror(PREPARE_IS_FOLDER));
    }
    // Checked before the photo is read: the photo, by whatever name or link, must not be
    // replaced by its own preparation.
    struct stat photo_file {};
    const bool photo_known = std::strcmp(photo, "-") == 0 ? fstat(STDIN_FILENO, &photo_file) == 0
                                                          : stat(photo, &photo_file) == 0;
    if (photo_known && S_ISREG(photo_file.st_mode) && source_is_photo(source, photo_file)) {
        return fail(photo_name, "its source " + source_name + " would replace the photo");
    }
    messages = keep_libraries_quiet();
    if (!prepare_start(argv[0])) {
        return fail(photo_name, prepare_strerror(PREPARE_NOT_STARTED));
    }

    const PrepareOptions options;
    const Prepared prepared = std::strcmp(photo, "-") == 0 ? prepare_descriptor(STDIN_FILENO, options)
                                                           : prepare_file(photo, options);
    if (prepared.picture == nullptr) {
        // Only standard input may be a pipe, so the way to read one is said here.
        const char* advice = prepared.status == PREPARE_NOT_A_FILE ? "; give a pipe as standard input, -" : "";
        return fail(photo_name, prepare_reason(prepared) + advice);
    }
    const RasterStatus written = write_source(prepared.picture, source);
    raster_destroy(prepared.picture);
    if (written != RASTER_OK) {
        return fail(source_name, raster_strerror(written));
    }
    return 0;
}
