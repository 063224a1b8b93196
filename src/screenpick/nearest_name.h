// The names a mistyped one was most likely meant to be, for a message's way forward:
// "unknown option '--dihter'; did you mean --dither?".
#pragma once

#include <string>
#include <vector>

// The names that begin with given (a shortening, which may fit several), or else those
// nearest to it by edits (a letter added, dropped, changed, or two side by side swapped)
// when they are few against its length: at most one edit in three letters. Empty when
// none is near; in the order of names.
std::vector<std::string> nearest_names(const std::string& given, const std::vector<std::string>& names);

// "; did you mean A?" or "; did you mean A, B or C?", or nothing when names is empty.
std::string did_you_mean(const std::vector<std::string>& names);
