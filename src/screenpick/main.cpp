// screenpick [OPTIONS] PHOTO...
//
// Photo in, screen file and PNG preview out: each photo is framed to 320 x 200, every
// colour set the screen admits is scored exactly, and the best (or the one asked for) is
// written as NAME.scr with its preview NAME.screen.png. Photos run side by side on all
// cores. One line per photo on standard output; a photo that fails gets one line on
// standard error naming it and why, the others are still done, and the exit status is
// then 1.
#include <vips/vips.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "raster/file_status.h"
#include "raster/shown_text.h"
#include "search/score_sets.h"
#include "screenpick/batch.h"
#include "screenpick/jobs.h"
#include "screenpick/options.h"
#include "screenpick/photo_cost.h"
#include "screenpick/picture.h"
#include "screenpick/own_files.h"
#include "screenpick/report.h"
#include "screenprep/quiet_libraries.h"

namespace {

int refuse(const std::string& message)
{
    std::fprintf(stderr, "screenpick: %s\nTry 'screenpick --help' for more.\n", shown_text(message).c_str());
    return 1;
}

// -q silences the lines for people; records asked for with --json are always written.
Outcome work_on(const Job& job, const Options& options)
{
    Outcome outcome;
    std::string failure = job.refusal;
    if (job.skip != NOT_OWN) {
        outcome.ok = true;
        const char* why = own_file_words(job.skip);
        outcome.err = options.quiet ? "" : "screenpick: " + shown_text(job.photo) + ": " + why + "\n";
        outcome.out = options.json ? report_json_skipped(job.photo, why) : "";
        return outcome;
    }
    if (failure.empty()) {
        const PictureResult result = pick_picture(job.photo, job.screen, job.preview, options.settings);
        outcome.ok = result.done;
        failure = result.reason;
        if (result.done && (options.json || !options.quiet)) {
            const PictureReport report{job.photo,          job.screen,        job.preview,
                                       result.ranking,     options.settings.pick, options.top > 0,
                                       &options.settings.look, options.settings.judge};
            outcome.out = options.json ? report_json(report) : report_text(report);
        }
    }
    if (!outcome.ok) {
        outcome.err = "screenpick: " + shown_text(job.photo + ": " + failure) + "\n";
        outcome.out = options.json ? report_json_failure(job.photo, failure) : "";
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    Options options;
    std::string error;
    switch (parse_options(argc, argv, &options, &error)) {
    case OPTIONS_HELP: std::fputs(usage_text().c_str(), stdout); return close_standard_output("screenpick") ? 0 : 1;
    case OPTIONS_VERSION:
        std::printf("screenpick %s\n", SCREENCONV_VERSION);
        return close_standard_output("screenpick") ? 0 : 1;
    case OPTIONS_REFUSED: return refuse(error);
    case OPTIONS_RUN: break;
    }
    const JobRequest request{options.photos, options.output, options.settings.replace, options.settings.dry_run,
                             own_file, options.settings.sheet, options.settings.look.palette_file};
    const std::vector<Job> jobs = plan_jobs(request, &error);
    if (jobs.empty()) {
        return refuse(error);
    }

    // libvips as screenprep starts it: only photo loaders, warnings kept off the terminal,
    // and what its decoders print themselves too.
    std::FILE* messages = keep_libraries_quiet();
    if (!prepare_start(argv[0])) {
        std::fprintf(messages, "screenpick: libvips could not start\n");
        let_libraries_speak(messages);
        return 1;
    }
    BatchSettings batch;
    batch.count = jobs.size();
    const int processors = score_threads_available();
    batch.workers = std::min<int>(options.jobs > 0 ? options.jobs : processors, static_cast<int>(jobs.size()));
    batch.budget = PICK_MEMORY_BUDGET;
    batch.progress = !options.quiet && isatty(fileno(messages)) == 1;
    batch.messages = messages;
    // Pictures side by side keep libvips to one thread each.
    if (batch.workers > 1) {
        vips_concurrency_set(1);
    }
    // Processors left over by the pictures go to each picture's search.
    options.settings.threads = std::clamp(processors / std::max(batch.workers, 1), 1, SCORE_MAX_THREADS);

    const bool all_ok = run_batch(
        batch,
        [&](size_t i) { return jobs[i].skip != NOT_OWN || !jobs[i].refusal.empty() ? 0 : photo_cost(jobs[i].photo); },
        [&](size_t i) { return work_on(jobs[i], options); });
    vips_shutdown();
    let_libraries_speak(messages);
    // The lines and records are the run's answer: lost, the run has failed.
    const bool printed = close_standard_output("screenpick");
    return all_ok && printed ? 0 : 1;
}
