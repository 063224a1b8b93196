/*
 * Settles every photo's two output names in one pass over the request, reading at most the photos'
 * status and what is_preview looks at. The kind of -o comes first, as it can stop the whole run;
 * then the status of each photo is gathered, so that the last loop can hold every output against
 * all inputs, including photos later in the list. Trouble with one photo goes into its refusal and
 * the others carry on.
 */
#include "screenpick/jobs.h"

#include <sys/stat.h>

#include <algorithm>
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

}  // namespace

std::vector<Job> plan_jobs(const JobRequest& request, std::string* error)
{
    const std::string& output = request.output;
    OutputKind kind = BESIDE;
    if (!output.empty()) {
        std::error_code ignored;
        // A trailing slash asks for a folder even where none exists, so a mistyped "out/" is
        // refused below instead of becoming a file name.
        kind = output.back() == '/' || fs::is_directory(output, ignored) ? INTO_FOLDER : NAMED;
        if (kind == INTO_FOLDER && !fs::is_directory(output, ignored)) {
            *error = "-o " + output + ": no such folder";
            return {};
        }
        if (kind == NAMED && request.photos.size() != 1) {
            *error = "-o " + output + ": no such folder (a name for the outputs takes one photo)";
            return {};
        }
    }
    if (kind == BESIDE && std::find(request.photos.begin(), request.photos.end(), "-") != request.photos.end()) {
        *error = "-: standard input needs -o NAME or -o DIR to name its outputs";
        return {};
    }

    std::vector<Job> jobs;
    std::vector<struct stat> inputs;
    for (const std::string& photo : request.photos) {
        Job job{photo, {}, {}, false, {}};
        struct stat status {};
        const bool there = photo != "-" && stat(photo.c_str(), &status) == 0;
        job.skip = there && S_ISREG(status.st_mode) && request.is_preview && request.is_preview(photo);
        // An earlier run's preview is no photo to keep: this run may replace it, with --force.
        if (there && !job.skip) {
            inputs.push_back(status);
        }
        jobs.push_back(job);
    }

    std::map<std::string, std::string> claimed;  // output, as an absolute name -> its photo
    for (Job& job : jobs) {
        if (job.skip) {
            continue;
        }
        const bool from_stdin = job.photo == "-";
        const fs::path name = from_stdin ? fs::path("stdin") : fs::path(job.photo).filename();
        // "photos/" has an empty file name, and "." and ".." have no stem to name outputs after.
        if (name.empty() || name == "." || name == "..") {
            job.refusal = "is a folder";
            continue;
        }
        std::string base;
        if (kind == NAMED) {
            // "-o holiday.scr" names the screen file itself.
            const bool ends_scr = output.size() > 4 && output.compare(output.size() - 4, 4, ".scr") == 0;
            base = ends_scr ? output.substr(0, output.size() - 4) : output;
        } else {
            const fs::path folder = kind == INTO_FOLDER ? fs::path(output) : fs::path(job.photo).parent_path();
            // Only the last extension goes, so a.jpg and a.png in one folder both give a.scr, and
            // the second is refused below.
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
            // Neither --force nor a dry run lifts the first two refusals; only the third depends
            // on them.
            if (std::any_of(inputs.begin(), inputs.end(),
                            [&](const struct stat& in) { return same_file(*output_name, in); })) {
                job.refusal = "its output " + *output_name + " would replace a photo (-o DIR writes elsewhere)";
            } else if (owner != claimed.end()) {
                job.refusal = "its output " + *output_name + " is also that of " + owner->second;
            } else if (!request.replace && !request.dry_run && name_taken(output_name->c_str())) {
                job.refusal = *output_name + " already exists (--force replaces it)";
            }
            if (!job.refusal.empty()) {
                break;
            }
        }
        // Claimed only once both names have passed, so a refused photo blocks no later one.
        if (job.refusal.empty()) {
            for (const std::string* output_name : {&job.screen, &job.preview}) {
                claimed.emplace(absolute_name(*output_name), job.photo);
            }
        }
    }
    return jobs;
}
