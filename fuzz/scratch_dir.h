// A scratch folder for the fuzz targets whose code under test reads real files by name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace scratch {

inline std::string& folder()
{
    static std::string path;
    return path;
}

// Removes whatever the target left in its folder, then the folder.
inline void remove_folder()
{
    const std::string& path = folder();
    if (DIR* listing = opendir(path.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::remove((path + "/" + name).c_str());
            }
        }
        closedir(listing);
    }
    rmdir(path.c_str());
}

}  // namespace scratch

// The target's own new folder under $TMPDIR (or /tmp), removed at exit. Called from the
// first input rather than at start-up, so that a process which only hands out work to
// others (-jobs) leaves no folder behind. *made tells whether this call made it.
inline const std::string& scratch_folder(const char* target, bool* made = nullptr)
{
    std::string& path = scratch::folder();
    if (made != nullptr) {
        *made = path.empty();
    }
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + target + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
        std::atexit(scratch::remove_folder);
    }
    return path;
}
