// What went wrong with a file, for every library that reads or writes one: the one place
// where the system's error numbers become words.
#pragma once

enum FileStatus : int {
    FILE_OK = 0,
    FILE_NOT_FOUND,       // no such file, or no such folder on the way to it
    FILE_NO_SUCH_FOLDER,  // creating: the folder to create it in does not exist
    FILE_NO_PERMISSION,   // it may not be read there, or created there
    FILE_IS_FOLDER,       // a folder where a file was wanted
    FILE_OUT_OF_MEMORY,
    FILE_CANNOT_OPEN,     // reading, for another reason
    FILE_CANNOT_CREATE,   // creating, for another reason
    FILE_CANNOT_WRITE,    // not every byte reached the file
    FILE_CANNOT_REPLACE,  // the finished file cannot be moved into place
    FILE_EXISTS,          // something is already there, and is not to be replaced
};

// A short English reason for a status, such as "no such folder".
const char* file_strerror(FileStatus status);

// The status for the errno of a failed open, stat, create or rename: FILE_NOT_FOUND,
// FILE_NO_PERMISSION, FILE_IS_FOLDER, FILE_OUT_OF_MEMORY or FILE_EXISTS, or otherwise
// when none of those fits.
FileStatus file_status_of_errno(int error, FileStatus otherwise);

// Makes a write past the file-size limit (ulimit -f) fail with an error the writer
// reports, instead of killing the process with SIGXFSZ. Each tool calls it first thing.
void fail_writes_past_size_limit();

// Flushes and closes standard output, for a tool whose job includes what it prints there:
// true when every byte reached it. Otherwise prints "PROGRAM: standard output: cannot
// write ..." on standard error and returns false, and the tool ends in status 1, so that
// records lost to a full disk (--json > sets.jsonl) are never a success.
bool close_standard_output(const char* program);
