// Where each photo's outputs go, and whether the photo is to be tried at all: decided for
// the whole run before any photo is read, so that no output lands on a photo of the run or
// on another photo's outputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screenpick/own_files.h"

struct Job {
    std::string photo;       // as given, or found in a folder given; "-" is standard input
    std::string screen;      // the screen file to write
    std::string preview;     // its preview
    OwnFile skip = NOT_OWN;  // an output of an earlier run, given among the photos: left alone
    std::string refusal;     // why the photo is not even tried
};

struct JobRequest {
    std::vector<std::string> photos;  // a folder among them stands for the photos directly in it
    std::string output;    // -o: a folder, a name for one photo's outputs, or empty for beside it
    bool replace = false;  // existing outputs may be replaced
    bool dry_run = false;  // nothing is written, so existing outputs are no obstacle
    // Whether a photo is an output screenpick wrote; the real check, own_file, reads its
    // first bytes. Null: every file is a photo.
    std::function<OwnFile(const std::string& photo)> own_file;
    std::string sheet = {};  // --sheet: written even in a dry run, for one photo only
    // The palette file the run reads, or empty: no output replaces it either.
    std::string palette_file = {};
};

// The preview written beside a screen file BASE.scr: a name no photo's own outputs take,
// so that a PNG photo converts beside itself.
constexpr const char* PREVIEW_SUFFIX = ".screen.png";

// The jobs in the order of the photos, a folder's photos in name order in its place
// (neither hidden files, nor what is below it, nor the outputs of earlier runs), or an
// empty list and *error when -o cannot be taken: a name that is no folder with several
// photos, standard input with no -o unless nothing is written, a sheet for more than one
// photo or over a photo, an output or an existing file.
std::vector<Job> plan_jobs(const JobRequest& request, std::string* error);
