// Opening a photo by name, the one check every tool that reads photos goes through.
//
// A photo given by name must be a regular file. A device, named pipe or socket is refused
// without being opened, since opening one can block (a FIFO with no writer) or do something
// (a terminal, a tape); reading /dev/zero never ends. The name is looked at with stat first,
// then opened with O_NONBLOCK and O_NOCTTY so that a name swapped for a device in between
// can neither block nor become the controlling terminal, and the open file is compared with
// what stat saw: any difference is refused as not a regular file.
//
//     int descriptor = -1;
//     struct stat opened {};
//     const PrepareStatus status = open_photo_file(name, &descriptor, &opened);
//     if (status != PREPARE_OK) { report prepare_strerror(status); }
//     ... read from descriptor, opened.st_size bytes ...; close(descriptor);
//
// Standard input is not a name: open_photo_stream takes it, pipes included, and hands
// back a regular file, so that a photo from a pipe is read exactly as one by name.
#pragma once

#include <sys/stat.h>

#include "screenprep/prepare.h"

// On PREPARE_OK, *descriptor is open for reading (O_RDONLY | O_NONBLOCK | O_NOCTTY |
// O_CLOEXEC; harmless for a regular file) and the caller closes it; *opened, if given, holds
// the open file's fstat. Otherwise *descriptor is -1 and the status says why:
// PREPARE_NOT_FOUND, PREPARE_ACCESS_DENIED, PREPARE_IS_FOLDER, PREPARE_NOT_A_FILE,
// PREPARE_OUT_OF_MEMORY or PREPARE_CANNOT_OPEN.
PrepareStatus open_photo_file(const char* path, int* descriptor, struct stat* opened = nullptr);

// The status for a failed open, stat or read by its errno, or otherwise when none fits.
PrepareStatus prepare_status_of_errno(int error, PrepareStatus otherwise);

// A photo on an open descriptor (standard input) as a regular file: a regular file is
// taken as it stands (a duplicate of the descriptor), a pipe or
// socket is read to its end, within PREPARE_MAX_STREAM_BYTES, into an unnamed temporary
// file under $TMPDIR (or /tmp), so that it costs no more memory than the same photo by
// name, and nothing is left behind. Where no temporary file can be made, into memory the
// system gives back once the file is closed. On PREPARE_OK, *file is open on the photo and
// the caller closes it; *opened holds its fstat. Otherwise *file is -1: PREPARE_IS_FOLDER,
// PREPARE_NOT_A_FILE (a device), PREPARE_READ_FAILED, PREPARE_STREAM_TOO_LONG,
// PREPARE_OUT_OF_MEMORY or PREPARE_CANNOT_OPEN.
PrepareStatus open_photo_stream(int descriptor, int* file, struct stat* opened);
