/*
 * Turns a source name into the one path that both the photo check and the write use, so the file
 * compared is the file replaced.
 */
#include "screenprep/source_name.h"

bool source_is_folder(const char* source)
{
    struct stat info {};
    return source_file_name(source).empty() || (stat(source, &info) == 0 && S_ISDIR(info.st_mode));
}

bool source_is_photo(const char* source, const struct stat& photo)
{
    struct stat info {};
    // Device and inode together identify a file; a failed stat counts as a different one.
    return stat(source_file_name(source).c_str(), &info) == 0 && info.st_dev == photo.st_dev &&
           info.st_ino == photo.st_ino;
}

std::string source_file_name(const char* source)
{
    const std::string name = source;
    if (name.empty() || name.back() == '/') {
        return std::string();
    }
    const std::string extension = raster_extension(RASTER_RGB);
    // A bare extension has no stem and gets another: "out/.ppm" becomes "out/.ppm.ppm", while
    // "out/a.ppm" stays.
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
        name[name.size() - extension.size() - 1] != '/') {
        return name;
    }
    return name + extension;
}

RasterStatus write_source(const Raster* raster, const char* source)
{
    return raster_write_replacing(raster, source_file_name(source).c_str());
}
