// Standard error kept for the tool's own lines: some decoders under libvips (the AV1 ones
// behind AVIF among them) print there themselves, past any GLib handler, which would make
// a failure two lines, or a line where a photo went well.
#pragma once

#include <cstdio>

// Points standard error at /dev/null and returns a stream on a copy of it taken first, for
// the tool's own lines (and a sanitizer build's reports); standard error itself when any
// of that cannot be done. Called before libvips starts, with no other thread running.
std::FILE* keep_libraries_quiet();

// Points standard error back where messages, keep_libraries_quiet()'s stream, goes, and
// closes that stream: for what is printed once no decoder runs any more.
void let_libraries_speak(std::FILE* messages);
