#include "screenpick/output_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// A new file beside path under a name no one can guess. "x" creates it exclusively, and
// an exclusive create never follows a symbolic link; the file gets the usual permissions.
std::FILE* create_temporary(const std::string& path, std::string* name, int* error)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        // Hidden, in the folder of path, so that the final move stays on one file system.
        *name = folder + ".screenpick-" + suffix;
        std::FILE* stream = std::fopen(name->c_str(), "wbx");
        if (stream != nullptr) {
            return stream;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    *error = errno;
    return nullptr;
}

// Moves the finished temporary to path. Without replace, link() does it, which refuses an
// existing path, so a file that appeared while the picture was being worked on is not lost
// either; a file system without hard links gets a last look and a rename instead.
int place(const std::string& temporary, const std::string& path, bool replace)
{
    if (!replace) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            unlink(temporary.c_str());
            return 0;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
            return errno;
        }
        if (access(path.c_str(), F_OK) == 0) {
            return EEXIST;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int write_output(const std::string& path, const void* bytes, size_t size, bool replace)
{
    std::string temporary;
    int error = 0;
    std::FILE* stream = create_temporary(path, &temporary, &error);
    if (stream == nullptr) {
        return error;
    }
    if (std::fwrite(bytes, 1, size, stream) != size) {
        error = errno != 0 ? errno : EIO;
    }
    // A full disk often shows only when the buffer is flushed on closing.
    if (std::fclose(stream) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0) {
        error = place(temporary, path, replace);
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}
