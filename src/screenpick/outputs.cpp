#include "screenpick/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <vector>

#include "raster/replace_file.h"

namespace {

// A hidden name beside name that nothing holds yet.
std::string hidden_beside(const std::string& name, const char* kind)
{
    static thread_local std::mt19937_64 draw{std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32)};
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string hidden;
    do {
        char tail[48];
        std::snprintf(tail, sizeof tail, ".screenpick-%016llx.%s", static_cast<unsigned long long>(draw()), kind);
        hidden = folder + tail;
    } while (name_taken(hidden.c_str()));
    return hidden;
}

struct Placed {
    std::string staged;  // the finished file, under its hidden name
    std::string saved;   // what the name held before, kept until all are in place
    bool in_place = false;
};

// Undoes the files already moved into place and drops every hidden file.
void undo(const OutputFile* files, std::vector<Placed>& placed)
{
    for (size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].in_place) {
            if (!placed[i].saved.empty()) {
                std::rename(placed[i].saved.c_str(), files[i].name.c_str());
            } else {
                unlink(files[i].name.c_str());
            }
        }
        for (const std::string* hidden : {&placed[i].staged, &placed[i].saved}) {
            if (!hidden->empty()) {
                unlink(hidden->c_str());
            }
        }
    }
}

}  // namespace

std::string write_outputs(const OutputFile* files, size_t count, bool replace)
{
    std::vector<Placed> placed(count);
    for (size_t i = 0; i < count; ++i) {
        const OutputFile& file = files[i];
        // Finished under a hidden name of its own, which nothing else may hold either: one
        // that someone takes meanwhile is drawn again.
        ReplaceOptions keep;
        keep.keep_existing = true;
        std::string staged;
        FileStatus status = FILE_EXISTS;
        for (int attempt = 0; attempt < 100 && status == FILE_EXISTS; ++attempt) {
            staged = hidden_beside(file.name, "part");
            status = replace_file(
                staged.c_str(),
                [&](std::FILE* stream) { return std::fwrite(file.bytes, 1, file.size, stream) == file.size; }, keep);
        }
        if (status != FILE_OK) {
            undo(files, placed);
            return "cannot write " + file.name + ": " + file_strerror(status);
        }
        placed[i].staged = staged;
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = files[i].name;
        Placed& place = placed[i];
        FileStatus moved = FILE_OK;
        if (!replace) {
            moved = rename_without_replacing(place.staged.c_str(), name.c_str());
        } else {
            // The old file stays reachable under a hidden name until the last is in place.
            if (name_taken(name.c_str())) {
                place.saved = hidden_beside(name, "old");
                if (link(name.c_str(), place.saved.c_str()) != 0) {
                    place.saved.clear();
                }
            }
            moved = std::rename(place.staged.c_str(), name.c_str()) == 0 ? FILE_OK : FILE_CANNOT_REPLACE;
        }
        if (moved != FILE_OK) {
            undo(files, placed);
            return moved == FILE_EXISTS ? name + " already exists (--force replaces it)"
                                        : "cannot write " + name + ": " + file_strerror(moved);
        }
        place.staged.clear();
        place.in_place = true;
    }
    for (Placed& place : placed) {
        if (!place.saved.empty()) {
            unlink(place.saved.c_str());
        }
    }
    return {};
}
