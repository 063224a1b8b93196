// screenpick's command line: one table of options yields the parser, the usage text and
// the words that name the filters in messages, so an option is added as one row.
#pragma once

#include <string>
#include <vector>

#include "screenpick/picture.h"
#include "search/screen_sets.h"

struct Options {
    PickSettings settings;
    SetFilter filter;
    std::string filter_words;  // the filters as given, for a message
    std::string output;        // -o: a folder, or the name of one photo's outputs
    bool quiet = false;
    bool json = false;
    const char* render_tuned = nullptr;  // "--strength" or "--scan" when given
    int top = 0;
    int jobs = 0;
    std::vector<std::string> photos;
};

enum OptionsOutcome : int {
    OPTIONS_RUN,      // photos to work on
    OPTIONS_HELP,     // -h: print usage_text() and stop
    OPTIONS_VERSION,  // -V: print the version and stop
    OPTIONS_REFUSED,  // *error says why
};

// Reads argv into *options, checking each value as it comes; on OPTIONS_REFUSED *error is
// one line without the program's name, such as "--scale takes a whole number from 1 to 8,
// not '9'". Filters that leave no set, or fewer than --pick asks for, are refused here too,
// before any photo is read.
OptionsOutcome parse_options(int argc, char** argv, Options* options, std::string* error);

// What --help prints.
std::string usage_text();

// The lowest and highest palette index a role takes in any set the screen admits, since
// roles go up with the indices (the border 0 to 6, say).
struct IndexRange {
    int low;
    int high;
};
IndexRange role_range(Role role);
