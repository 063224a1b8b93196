// Where each photo's outputs go, and whether the photo is to be tried at all: decided for
// the whole run before any photo is read, so that no output lands on a photo of the run or
// on another photo's outputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Job {
    std::string photo;    // as given; "-" is standard input
    std::string screen;   // the screen file to write
    std::string preview;  // its preview
    bool skip = false;    // a preview of an earlier run, given among the photos: left alone
    std::string refusal;  // why the photo is not even tried
};

struct JobRequest {
    std::vector<std::string> photos;
    std::string output;    // -o: a folder, a name for one photo's outputs, or empty for beside it
    bool replace = false;  // existing outputs may be replaced
    bool dry_run = false;  // nothing is written, so existing outputs are no obstacle
    // Whether a photo is a preview screenpick wrote; the real check reads its first bytes.
    std::function<bool(const std::string& photo)> is_preview;
};

// The preview written beside a screen file BASE.scr: a name no photo's own outputs take,
// so that a PNG photo converts beside itself.
constexpr const char* PREVIEW_SUFFIX = ".screen.png";

// The jobs in the order of the photos, or an empty list and *error when -o cannot be
// taken: a name that is no folder with several photos, standard input with no -o.
std::vector<Job> plan_jobs(const JobRequest& request, std::string* error);
