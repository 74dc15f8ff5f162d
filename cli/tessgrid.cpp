// tessgrid: the grid composer from the command line.
#include "progress_bar.h"

#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <new>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: tessgrid [--cols N] [--rows N] [--gap N] [--bg COLOR] [--strip] [--ignore-orientation] [--quiet]"
    " [--dry-run] SRC DST\n";

constexpr const char* kHelp =
    "Writes to DST a grid of copies of the image SRC, with a band of background\n"
    "between neighbouring tiles and around the grid.\n"
    "\n"
    "  -c, --cols N    columns, 1..9999 (default 3)\n"
    "  -r, --rows N    rows, 1..9999 (default 2)\n"
    "  -g, --gap N     separator and margin in pixels, 0..9999 (default 5)\n"
    "  -b, --bg COLOR  background colour #rrggbb (default: transparent for .png,\n"
    "                  white otherwise)\n"
    "  -s, --strip     carry neither SRC's colour profile nor its resolution; the\n"
    "                  background's bytes exactly as given\n"
    "      --ignore-orientation\n"
    "                  tile SRC's pixels as stored, not turned upright by its\n"
    "                  EXIF orientation\n"
    "  -q, --quiet     no progress bar\n"
    "  -n, --dry-run   write nothing: print the size of the grid and its format,\n"
    "                  as in \"920 x 415 PNG\", reading only SRC's header\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "The format follows DST's extension: .png, .jpg or .jpeg, or another one Qt\n"
    "can write (.bmp, .webp, .tif, ...).\n"
    "A photo is tiled upright, and the grid keeps SRC's colour profile (where it\n"
    "fits the pixels) and its resolution; a --bg colour is sRGB, converted into\n"
    "that profile. Nothing else of SRC's metadata is copied: no EXIF, camera,\n"
    "dates, GPS position, comments, XMP or text.\n"
    "On a terminal, a job that takes more than half a second shows its progress\n"
    "on standard error. Ctrl+C (SIGINT) or SIGTERM stops it, leaving DST as it was.\n"
    "Exit status: 0 done, 1 the grid could not be made (or, with --dry-run, would\n"
    "not be), 2 bad usage, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n";

struct Request {
    int cols = 3;
    int rows = 2;
    int gap = 5;
    std::optional<std::string> bg;
    std::vector<std::string> paths;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool dry_run = false;
    bool strip = false;
    bool ignore_orientation = false;
};

struct UsageError {
    std::string message;
};

int parse_count(std::string_view option, const std::string& text, int low, int high)
{
    long value = -1;
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
        value = std::stol(text);
    if (value < low || value > high)
        throw UsageError{std::string(option) + " takes a whole number from " + std::to_string(low) + " to "
                         + std::to_string(high) + ", not '" + text + "'"};
    return int(value);
}

// The library's own rule and message, refused here as bad usage.
std::string parse_colour(const std::string& text)
{
    try {
        tesslib::check_colour(text);
    } catch (const tesslib::Error& e) {
        throw UsageError{e.what()};
    }
    return text;
}

// Long options as "--name VALUE" or "--name=VALUE", short ones as "-c VALUE"
// or "-cVALUE"; "--" ends the options.
Request parse(int argc, char** argv)
{
    Request r;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            r.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            r.help = true;
            continue;
        }
        if (arg == "--version") {
            r.version = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            r.quiet = true;
            continue;
        }
        if (arg == "--dry-run" || arg == "-n") {
            r.dry_run = true;
            continue;
        }
        if (arg == "--strip" || arg == "-s") {
            r.strip = true;
            continue;
        }
        if (arg == "--ignore-orientation") {
            r.ignore_orientation = true;
            continue;
        }

        std::string name;
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            name = arg.substr(0, eq);
            if (eq != std::string::npos) value = arg.substr(eq + 1);
        } else {
            name = arg.substr(0, 2);
            if (arg.size() > 2) value = arg.substr(2);
        }
        const char key = name == "--cols" || name == "-c"   ? 'c'
                         : name == "--rows" || name == "-r" ? 'r'
                         : name == "--gap" || name == "-g"  ? 'g'
                         : name == "--bg" || name == "-b"   ? 'b'
                                                            : 0;
        if (!key) throw UsageError{"unknown option '" + name + "'"};
        if (!value) {
            if (i + 1 >= argc) throw UsageError{"option '" + name + "' needs a value"};
            value = argv[++i];
        }
        switch (key) {
        case 'c': r.cols = parse_count("--cols", *value, 1, 9999); break;
        case 'r': r.rows = parse_count("--rows", *value, 1, 9999); break;
        case 'g': r.gap = parse_count("--gap", *value, 0, 9999); break;
        default: r.bg = parse_colour(*value); break;
        }
    }
    if (!r.help && !r.version && r.paths.size() != 2)
        throw UsageError{r.paths.size() < 2 ? "SRC and DST are needed" : "too many arguments"};
    return r;
}

// Set by the first SIGINT or SIGTERM, which the job then stops for.
// Lock-free atomics are safe in a signal handler, which may run on any of
// the library's threads.
std::atomic<bool> g_cancel{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signal)
{
    g_signal.store(signal);
    g_cancel.store(true);
}

// A second signal takes its default action, should the job not stop.
void stop_on_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

tesslib::Options options_for(const Request& request)
{
    tesslib::Options options;
    options.keep_profile_and_resolution = !request.strip;
    options.apply_orientation = !request.ignore_orientation;
    return options;
}

int compose(const Request& request)
{
    ProgressBar bar(STDERR_FILENO, !request.quiet && isatty(STDERR_FILENO));
    tesslib::Options options = options_for(request);
    options.cancel = &g_cancel;
    options.progress = [&bar](double fraction) { bar.update(fraction); };
    stop_on_signals();
    try {
        tesslib::create_image(request.paths[0], request.paths[1], request.cols, request.rows, request.gap,
                              request.bg, options);
    } catch (const tesslib::Cancelled& e) {
        bar.clear();
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        const int signal = g_signal.load();
        return signal != 0 ? 128 + signal : 1;
    } catch (const std::bad_alloc&) {
        // create_image names what it was doing; memory can run out around it too.
        bar.clear();
        std::fprintf(stderr, "tessgrid: not enough memory to make '%s'\n", request.paths[1].c_str());
        return 1;
    } catch (const std::exception& e) {
        bar.clear();
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    bar.clear();
    return 0;
}

int dry_run(const Request& request)
{
    try {
        const tesslib::GridInfo grid =
            tesslib::grid_info(tesslib::read_image_info(request.paths[0]), request.paths[1], request.cols,
                               request.rows, request.gap, request.bg, options_for(request));
        if (!grid.writable()) {
            std::fprintf(stderr, "tessgrid: %s\n", grid.refusal.c_str());
            return 1;
        }
        std::printf("%lld x %lld %s\n", static_cast<long long>(grid.width), static_cast<long long>(grid.height),
                    grid.format.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Request request;
    try {
        request = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessgrid: %s\n%sTry 'tessgrid --help' for more.\n", e.message.c_str(), kUsage);
        return 2;
    }
    if (request.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (request.version) {
        std::puts("tessgrid " TESSIO_VERSION);
        return 0;
    }

    // Qt's image plugins, for formats other than PNG and JPEG, are found
    // through the application object.
    QCoreApplication app(argc, argv);
    return request.dry_run ? dry_run(request) : compose(request);
}
