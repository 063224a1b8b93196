// screenpick [OPTIONS] PHOTO...
//
// Photo in, screen file and PNG preview out: each photo is framed to 320 x 200, every
// colour set the screen admits is scored exactly, and the best (or the one asked for) is
// written as NAME.scr with its preview NAME.png. Photos run side by side on all cores. One
// line per photo on standard output; a photo that fails gets one line on standard error
// naming it and why, the others are still done, and the exit status is then 1.
#include <vips/vips.h>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raster/file_status.h"
#include "search/score_sets.h"
#include "screen/palette.h"
#include "screenprep/prepare.h"
#include "screenpick/picture.h"
#include "screenpick/ranking.h"
#include "screenpick/report.h"

namespace {

namespace fs = std::filesystem;

const char* const USAGE =
    "usage: screenpick [OPTIONS] PHOTO...\n"
    "\n"
    "Turns each photo into a four-colour screen: NAME.scr and its preview NAME.png, beside\n"
    "the photo or in DIR, with the colour set that renders it best.\n"
    "\n"
    "Output:\n"
    "  -o, --output DIR       write the files into DIR (an existing folder)\n"
    "      --scale N          enlarge the preview N times, pixel for pixel (1 to 8; 1)\n"
    "  -f, --force            replace existing output files\n"
    "  -q, --quiet            print nothing on success\n"
    "      --json             one JSON object a photo instead of the line\n"
    "Colour sets:\n"
    "      --top N            list the N best sets, best first\n"
    "      --pick K           write the K-th best set instead of the best\n"
    "      --with I,J,...     only sets holding all these palette indices (0 to 15)\n"
    "      --without I,J,...  only sets holding none of them\n"
    "      --bck I, --fore I, --brd I, --aux I\n"
    "                         only sets with palette index I in that role\n"
    "Framing:\n"
    "      --fit cover|contain   fill the screen and crop (cover), or letterbox (contain)\n"
    "      --gravity WHERE    anchor: centre, north, south, east, west, north-east,\n"
    "                         north-west, south-east or south-west (centre)\n"
    "      --background COLOUR   behind letterbox and transparency: #RRGGBB (#000000)\n"
    "Running:\n"
    "  -j, --jobs N           photos side by side (all processors)\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "Example: screenpick --top 5 -o out holiday.jpg\n";

struct Options {
    PickSettings settings;
    SetFilter filter;
    std::string filter_words;  // the filters as given, for a message
    std::string out_dir;
    bool quiet = false;
    bool json = false;
    int top = 0;
    int jobs = 0;
    std::vector<std::string> photos;
};

[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "screenpick: %s\nTry 'screenpick --help' for more.\n", message.c_str());
    std::exit(1);
}

int whole_number(const char* option, const char* text, int low, int high)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        usage_error(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    }
    return static_cast<int>(value);
}

int palette_index(const char* option, const std::string& text)
{
    return whole_number(option, text.c_str(), 0, 15);
}

uint16_t index_list(const char* option, const char* text)
{
    uint16_t mask = 0;
    std::string list = text;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) {
            usage_error(std::string(option) + " takes palette indices 0 to 15 separated by commas, not '" + list + "'");
        }
        mask = static_cast<uint16_t>(mask | (1u << palette_index(option, item)));
        if (comma == std::string::npos) {
            return mask;
        }
        start = comma + 1;
    }
}

PrepareGravity gravity_named(const std::string& name)
{
    static const std::map<std::string, PrepareGravity> names = {
        {"centre", PREPARE_CENTRE},         {"center", PREPARE_CENTRE},
        {"north", PREPARE_NORTH},           {"south", PREPARE_SOUTH},
        {"east", PREPARE_EAST},             {"west", PREPARE_WEST},
        {"north-east", PREPARE_NORTH_EAST}, {"north-west", PREPARE_NORTH_WEST},
        {"south-east", PREPARE_SOUTH_EAST}, {"south-west", PREPARE_SOUTH_WEST},
    };
    const auto found = names.find(name);
    if (found == names.end()) {
        usage_error("--gravity takes centre, north, south, east, west, north-east, north-west, south-east or "
                    "south-west, not '" + name + "'");
    }
    return found->second;
}

void parse_colour(const std::string& text, uint8_t rgb[3])
{
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    const bool hex = digits.size() == 6 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) {
        usage_error("--background takes a colour as #RRGGBB, not '" + text + "'");
    }
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<uint8_t>(std::stoi(digits.substr(2 * static_cast<size_t>(c), 2), nullptr, 16));
    }
}

enum LongOption {
    OPT_SCALE = 256,
    OPT_JSON,
    OPT_TOP,
    OPT_PICK,
    OPT_WITH,
    OPT_WITHOUT,
    OPT_BCK,
    OPT_FORE,
    OPT_BRD,
    OPT_AUX,
    OPT_FIT,
    OPT_GRAVITY,
    OPT_BACKGROUND,
};

Options parse_options(int argc, char** argv)
{
    static const option long_options[] = {
        {"output", required_argument, nullptr, 'o'},    {"scale", required_argument, nullptr, OPT_SCALE},
        {"force", no_argument, nullptr, 'f'},           {"quiet", no_argument, nullptr, 'q'},
        {"json", no_argument, nullptr, OPT_JSON},       {"top", required_argument, nullptr, OPT_TOP},
        {"pick", required_argument, nullptr, OPT_PICK}, {"with", required_argument, nullptr, OPT_WITH},
        {"without", required_argument, nullptr, OPT_WITHOUT},
        {"bck", required_argument, nullptr, OPT_BCK},   {"fore", required_argument, nullptr, OPT_FORE},
        {"brd", required_argument, nullptr, OPT_BRD},   {"aux", required_argument, nullptr, OPT_AUX},
        {"fit", required_argument, nullptr, OPT_FIT},   {"gravity", required_argument, nullptr, OPT_GRAVITY},
        {"background", required_argument, nullptr, OPT_BACKGROUND},
        {"jobs", required_argument, nullptr, 'j'},      {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},         {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    int choice = 0;
    while ((choice = getopt_long(argc, argv, ":o:fqj:hV", long_options, nullptr)) != -1) {
        // Optopt names a bad short option; a bad long one is the word just passed.
        const std::string given = optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                  : optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (choice) {
        case 'o': options.out_dir = optarg; break;
        case OPT_SCALE: options.settings.scale = whole_number("--scale", optarg, 1, 8); break;
        case 'f': options.settings.replace = true; break;
        case 'q': options.quiet = true; break;
        case OPT_JSON: options.json = true; break;
        case OPT_TOP: options.top = whole_number("--top", optarg, 1, PALETTE_SET_COUNT); break;
        case OPT_PICK: options.settings.pick = whole_number("--pick", optarg, 1, PALETTE_SET_COUNT); break;
        case OPT_WITH: options.filter.with |= index_list("--with", optarg); break;
        case OPT_WITHOUT: options.filter.without |= index_list("--without", optarg); break;
        case OPT_BCK: options.filter.bck = palette_index("--bck", optarg); break;
        case OPT_FORE: options.filter.fore = palette_index("--fore", optarg); break;
        case OPT_BRD: options.filter.brd = palette_index("--brd", optarg); break;
        case OPT_AUX: options.filter.aux = palette_index("--aux", optarg); break;
        case OPT_FIT:
            if (std::strcmp(optarg, "cover") == 0) {
                options.settings.framing.fit = PREPARE_COVER;
            } else if (std::strcmp(optarg, "contain") == 0) {
                options.settings.framing.fit = PREPARE_CONTAIN;
            } else {
                usage_error(std::string("--fit takes cover or contain, not '") + optarg + "'");
            }
            break;
        case OPT_GRAVITY: options.settings.framing.gravity = gravity_named(optarg); break;
        case OPT_BACKGROUND: parse_colour(optarg, options.settings.framing.background); break;
        case 'j': options.jobs = whole_number("-j", optarg, 1, 4096); break;
        case 'h': std::fputs(USAGE, stdout); std::exit(0);
        case 'V': std::printf("screenpick %s\n", SCREENCONV_VERSION); std::exit(0);
        case ':': usage_error("'" + given + "' needs a value");
        default: usage_error("unknown option '" + given + "'");
        }
        if (choice >= OPT_WITH && choice <= OPT_AUX) {
            static const char* const names[] = {"--with", "--without", "--bck", "--fore", "--brd", "--aux"};
            if (!options.filter_words.empty()) {
                options.filter_words += ' ';
            }
            options.filter_words.append(names[choice - OPT_WITH]).append(" ").append(optarg);
        }
    }
    for (int i = optind; i < argc; ++i) {
        options.photos.push_back(argv[i]);
    }
    if (options.photos.empty()) {
        usage_error("no photo given");
    }
    return options;
}

// Where a picture's outputs go, and whether they may be written at all: never over a photo
// of this run, never over another picture's outputs, and over an existing file only with
// --force.
struct Job {
    std::string photo;
    std::string screen;
    std::string preview;
    std::string refusal;  // why the picture is not even tried
};

bool same_file(const std::string& a, const struct stat& b)
{
    struct stat status {};
    return stat(a.c_str(), &status) == 0 && status.st_dev == b.st_dev && status.st_ino == b.st_ino;
}

std::vector<Job> plan_jobs(const Options& options)
{
    std::vector<Job> jobs;
    std::vector<struct stat> inputs;
    for (const std::string& photo : options.photos) {
        struct stat status {};
        if (stat(photo.c_str(), &status) == 0) {
            inputs.push_back(status);
        }
    }
    std::map<std::string, std::string> claimed;  // output, as an absolute name -> its photo
    for (const std::string& photo : options.photos) {
        Job job{photo, {}, {}, {}};
        const fs::path name = fs::path(photo).filename();
        if (name.empty() || name == "." || name == "..") {
            job.refusal = "is a directory";
            jobs.push_back(job);
            continue;
        }
        const fs::path folder = options.out_dir.empty() ? fs::path(photo).parent_path() : fs::path(options.out_dir);
        const fs::path base = folder / name.stem();
        job.screen = base.string() + ".scr";
        job.preview = base.string() + ".png";
        // A photo that is not there is left to fail on its own, with the reason why.
        struct stat status {};
        const bool there = stat(photo.c_str(), &status) == 0;
        for (const std::string* output : {&job.screen, &job.preview}) {
            if (!there) {
                break;
            }
            std::error_code error;
            const std::string key = fs::weakly_canonical(fs::absolute(*output, error), error).string();
            const auto& owner = claimed.find(key);
            if (std::any_of(inputs.begin(), inputs.end(), [&](const struct stat& in) { return same_file(*output, in); })) {
                job.refusal = "its output " + *output + " would replace a photo (-o DIR writes elsewhere)";
            } else if (owner != claimed.end()) {
                job.refusal = "its output " + *output + " is also that of " + owner->second;
            } else if (!options.settings.replace && access(output->c_str(), F_OK) == 0) {
                job.refusal = *output + " already exists (--force replaces it)";
            }
            if (!job.refusal.empty()) {
                break;
            }
        }
        if (job.refusal.empty()) {
            for (const std::string* output : {&job.screen, &job.preview}) {
                std::error_code error;
                claimed.emplace(fs::weakly_canonical(fs::absolute(*output, error), error).string(), photo);
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

// One line about a picture, or its failure, printed in the order the photos were given
// whichever finishes first.
struct Outcome {
    bool ready = false;
    bool done = false;
    std::string out;
    std::string err;
};

// A bar on standard error for runs long enough to wonder about: pictures done, the total
// and an estimate of the time left. Drawn only on a terminal, and only after a while.
struct ProgressBar {
    bool enabled = false;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    static constexpr auto DELAY = std::chrono::seconds(2);

    void draw(size_t done, size_t total)
    {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!enabled || done == total || elapsed < DELAY) {
            return;
        }
        constexpr int WIDTH = 30;
        const int filled = static_cast<int>(WIDTH * done / total);
        std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(WIDTH - filled), '.') + "] " + std::to_string(done) + "/" +
                          std::to_string(total) + " pictures";
        if (done > 0) {
            const double seconds = std::chrono::duration<double>(elapsed).count() * double(total - done) / double(done);
            const long left = static_cast<long>(seconds + 0.5);
            char text[48];
            std::snprintf(text, sizeof text, ", about %ld:%02ld left", left / 60, left % 60);
            bar += text;
        }
        std::fprintf(stderr, "%s\033[K", bar.c_str());
        std::fflush(stderr);
        shown = true;
    }

    void clear()
    {
        if (shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown = false;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    fail_writes_past_size_limit();
    Options options = parse_options(argc, argv);
    if (!options.out_dir.empty()) {
        std::error_code error;
        if (!fs::is_directory(options.out_dir, error)) {
            usage_error("-o " + options.out_dir + ": no such folder");
        }
    }
    options.settings.sets = admitted_sets(options.filter);
    if (options.settings.sets.empty()) {
        usage_error("no colour set the screen admits fits " + options.filter_words +
                    ": a set has four different palette indices, at least two of them below 8, and its roles "
                    "go up with them, brd < fore < bck < aux");
    }
    const int available = static_cast<int>(options.settings.sets.size());
    if (options.settings.pick > available) {
        usage_error("--pick " + std::to_string(options.settings.pick) + ": only " + std::to_string(available) +
                    " colour sets fit" + (options.filter_words.empty() ? "" : " " + options.filter_words));
    }
    options.settings.keep = std::max(options.top, options.settings.pick);

    // libvips as screenprep starts it: only photo loaders, warnings kept off the terminal.
    if (!prepare_start(argv[0])) {
        std::fprintf(stderr, "screenpick: libvips could not start\n");
        return 1;
    }
    const std::vector<Job> jobs = plan_jobs(options);
    const size_t total = jobs.size();
    const int processors = score_threads_available();
    const int workers = std::min<int>(options.jobs > 0 ? options.jobs : processors, static_cast<int>(total));
    // Pictures side by side keep libvips to one thread each.
    if (workers > 1) {
        vips_concurrency_set(1);
    }
    // Processors left over by the pictures go to each picture's search.
    options.settings.threads = std::clamp(processors / std::max(workers, 1), 1, SCORE_MAX_THREADS);

    std::vector<Outcome> outcomes(total);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < total; i = next++) {
            const Job& job = jobs[i];
            Outcome outcome;
            if (!job.refusal.empty()) {
                outcome.err = "screenpick: " + job.photo + ": " + job.refusal + "\n";
            } else {
                const PictureResult result = pick_picture(job.photo, job.screen, job.preview, options.settings);
                outcome.done = result.done;
                if (!result.done) {
                    outcome.err = "screenpick: " + job.photo + ": " + result.reason + "\n";
                } else if (!options.quiet) {
                    const PictureReport report{job.photo, job.screen, job.preview, result.ranking,
                                               options.settings.pick, options.top > 0};
                    outcome.out = options.json ? report_json(report) : report_text(report);
                }
            }
            outcome.ready = true;
            {
                std::lock_guard<std::mutex> guard(lock);
                outcomes[i] = std::move(outcome);
            }
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) {
        threads.emplace_back(work);
    }

    ProgressBar bar;
    bar.enabled = !options.quiet && isatty(STDERR_FILENO) == 1;
    bool all_done = true;
    size_t done = 0;
    size_t printed = 0;
    std::unique_lock<std::mutex> guard(lock);
    while (printed < total) {
        finished.wait_for(guard, std::chrono::milliseconds(250));
        bool cleared = false;
        while (printed < total && outcomes[printed].ready) {
            if (!cleared) {
                bar.clear();
                cleared = true;
            }
            Outcome& outcome = outcomes[printed++];
            std::fputs(outcome.out.c_str(), stdout);
            std::fflush(stdout);
            std::fputs(outcome.err.c_str(), stderr);
            all_done = all_done && outcome.done;
            outcome = Outcome{true, outcome.done, {}, {}};
        }
        done = static_cast<size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.ready; }));
        bar.draw(done, total);
    }
    guard.unlock();
    bar.clear();
    for (std::thread& thread : threads) {
        thread.join();
    }
    vips_shutdown();
    return all_done ? 0 : 1;
}
