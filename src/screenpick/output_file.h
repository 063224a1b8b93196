// Putting a finished output in place without ever leaving half a file behind.
#pragma once

#include <cstddef>
#include <string>

// Writes size bytes to a temporary file created beside path (exclusively, under a name no
// one can guess, following no symbolic link) and then moves it to path. With replace, an
// existing path is replaced; without it, an existing path is left alone and the call fails
// with EEXIST. Returns 0, or the errno value of the step that failed, the temporary gone.
int write_output(const std::string& path, const void* bytes, size_t size, bool replace);
