// -h/--help and -V/--version for the tools whose arguments are file names. Either counts
// only as the one argument, so that with two arguments any name is a file's, "-h" included.
#pragma once

#include <cstdio>
#include <cstring>

#include "raster/file_status.h"

// The exit status once argv has asked for the help text (usage then help, on standard
// output) or the version ("PROGRAM VERSION"), or -1 when it asks for neither; 1 with a
// line on standard error when standard output cannot take them.
inline int answer_help_or_version(int argc, char** argv, const char* program, const char* usage, const char* help)
{
    if (argc != 2) {
        return -1;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s%s", usage, help);
    } else if (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, SCREENCONV_VERSION);
    } else {
        return -1;
    }
    return close_standard_output(program) ? 0 : 1;
}
