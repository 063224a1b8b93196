#include "screenpick/jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "raster/replace_file.h"

namespace {

namespace fs = std::filesystem;

// Compares device and inode, so a link or another spelling of a photo's name counts as the photo.
// A name that does not exist matches nothing.
bool same_file(const std::string& a, const struct stat& b)
{
    struct stat status {};
    return stat(a.c_str(), &status) == 0 && status.st_dev == b.st_dev && status.st_ino == b.st_ino;
}

// The weak form accepts names whose last parts do not exist yet, as outputs often do not, so that
// a/../x.scr and x.scr make one key.
std::string absolute_name(const std::string& name)
{
    std::error_code error;
    return fs::weakly_canonical(fs::absolute(name, error), error).string();
}

enum OutputKind { BESIDE, INTO_FOLDER, NAMED };

// The photos directly in a folder, in name order, as FOLDER/* would give them: not what
// is below it, nothing hidden, nothing that is not a regular file, and none of
// screenpick's own outputs, so that a folder converts again as it did the first time.
// False and *why when the folder cannot be listed.
bool folder_photos(const std::string& folder, const JobRequest& request, std::vector<std::string>* photos,
                   std::string* why)
{
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    std::vector<std::string> names;
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    if (error) {
        const int code = error.value();
        *why = code == EACCES || code == EPERM ? "permission denied" : "cannot be read";
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string photo = (fs::path(folder) / name).string();
        struct stat status {};
        if (name[0] == '.' || stat(photo.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            (request.own_file && request.own_file(photo) != NOT_OWN)) {
            continue;
        }
        photos->push_back(photo);
    }
    return true;
}

// A file the run reads, which no output replaces: a photo, or the palette file.
struct Input {
    struct stat status;
    const char* what;
};

// The sheet is one photo's, and like its outputs replaces no input, no other output, and
// no file without --force; it is written even when the outputs are only looked at.
bool sheet_allowed(const JobRequest& request, const std::vector<Job>& jobs, const std::vector<Input>& inputs,
                   std::string* error)
{
    const std::string& sheet = request.sheet;
    const auto photo = std::find_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.skip == NOT_OWN; });
    const auto photos = std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.skip == NOT_OWN; });
    if (photos != 1) {
        *error = "--sheet " + sheet + ": a sheet holds the sets of one photo, not of " + std::to_string(photos);
    } else if (const auto input = std::find_if(inputs.begin(), inputs.end(),
                                               [&](const Input& in) { return same_file(sheet, in.status); });
               input != inputs.end()) {
        *error = "--sheet " + sheet + " would replace " + input->what;
    } else if (absolute_name(sheet) == absolute_name(photo->screen) ||
               absolute_name(sheet) == absolute_name(photo->preview)) {
        *error = "--sheet " + sheet + " is also an output of " + photo->photo;
    } else if (!request.replace && name_taken(sheet.c_str())) {
        *error = "--sheet " + sheet + " already exists (--force replaces it)";
    }
    return error->empty();
}

}  // namespace

std::vector<Job> plan_jobs(const JobRequest& request, std::string* error)
{
    const std::string& output = request.output;
    OutputKind kind = BESIDE;
    if (!output.empty()) {
        std::error_code ignored;
        kind = output.back() == '/' || fs::is_directory(output, ignored) ? INTO_FOLDER : NAMED;
        if (kind == INTO_FOLDER && !fs::is_directory(output, ignored)) {
            *error = "-o " + output + ": no such folder";
            return {};
        }
    }
    // A dry run writes nothing, so standard input's outputs need no name: stdin.scr here.
    if (kind == BESIDE && !request.dry_run &&
        std::find(request.photos.begin(), request.photos.end(), "-") != request.photos.end()) {
        *error = "-: standard input needs -o NAME or -o DIR to name its outputs";
        return {};
    }

    std::vector<Job> jobs;
    std::vector<Input> inputs;
    if (struct stat status {}; !request.palette_file.empty() && stat(request.palette_file.c_str(), &status) == 0) {
        inputs.push_back({status, "the palette file"});
    }
    for (const std::string& given : request.photos) {
        struct stat status {};
        std::vector<std::string> photos = {given};
        if (given != "-" && stat(given.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            photos.clear();
            std::string why;
            if (!folder_photos(given, request, &photos, &why) || photos.empty()) {
                jobs.push_back(Job{given, {}, {}, NOT_OWN, why.empty() ? "a folder with no photo in it" : why});
                continue;
            }
        }
        for (const std::string& photo : photos) {
            Job job{photo, {}, {}, NOT_OWN, {}};
            const bool there = photo != "-" && stat(photo.c_str(), &status) == 0;
            job.skip = there && S_ISREG(status.st_mode) && request.own_file ? request.own_file(photo) : NOT_OWN;
            // An earlier run's output is no photo to keep: this run may replace it, with --force.
            if (there && job.skip == NOT_OWN) {
                inputs.push_back({status, "a photo"});
            }
            jobs.push_back(job);
        }
    }

    // Only photos claim names: an earlier run's outputs given beside one do not count.
    const auto is_photo = [](const Job& job) { return job.skip == NOT_OWN; };
    if (kind == NAMED && std::count_if(jobs.begin(), jobs.end(), is_photo) != 1) {
        *error = "-o " + output + ": no such folder (a name for the outputs takes one photo)";
        return {};
    }

    std::map<std::string, std::string> claimed;  // output, as an absolute name -> its photo
    for (Job& job : jobs) {
        if (job.skip != NOT_OWN || !job.refusal.empty()) {
            continue;
        }
        const bool from_stdin = job.photo == "-";
        const fs::path name = from_stdin ? fs::path("stdin") : fs::path(job.photo).filename();
        // A folder is listed above; a name ending in / that is no folder is nothing.
        if (name.empty() || name == "." || name == "..") {
            job.refusal = "no such file or folder";
            continue;
        }
        std::string base;
        if (kind == NAMED) {
            // "-o holiday.scr" names the screen file itself.
            const bool ends_scr = output.size() > 4 && output.compare(output.size() - 4, 4, ".scr") == 0;
            base = ends_scr ? output.substr(0, output.size() - 4) : output;
        } else {
            const fs::path folder = kind == INTO_FOLDER ? fs::path(output) : fs::path(job.photo).parent_path();
            base = (folder / name.stem()).string();
        }
        job.screen = base + ".scr";
        job.preview = base + PREVIEW_SUFFIX;
        // A photo that is not there is left to fail on its own, with the reason why.
        struct stat status {};
        if (!from_stdin && stat(job.photo.c_str(), &status) != 0) {
            continue;
        }
        for (const std::string* output_name : {&job.screen, &job.preview}) {
            const auto owner = claimed.find(absolute_name(*output_name));
            const auto input = std::find_if(inputs.begin(), inputs.end(),
                                            [&](const Input& in) { return same_file(*output_name, in.status); });
            if (input != inputs.end()) {
                job.refusal = "its output " + *output_name + " would replace " + input->what + " (-o DIR writes elsewhere)";
            } else if (owner != claimed.end()) {
                job.refusal = "its output " + *output_name + " is also that of " + owner->second;
            } else if (!request.replace && !request.dry_run && name_taken(output_name->c_str())) {
                job.refusal = *output_name + " already exists (--force replaces it)";
            }
            if (!job.refusal.empty()) {
                break;
            }
        }
        if (job.refusal.empty()) {
            for (const std::string* output_name : {&job.screen, &job.preview}) {
                claimed.emplace(absolute_name(*output_name), job.photo);
            }
        }
    }
    if (!request.sheet.empty() && !sheet_allowed(request, jobs, inputs, error)) {
        return {};
    }
    return jobs;
}
