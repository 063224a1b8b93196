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
// Standard input is not a name: prepare_descriptor takes it, pipes included.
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
