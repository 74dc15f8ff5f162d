// tessgrid: the grid composer from the command line.
#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <new>

namespace {

constexpr const char* kUsage = "Usage: tessgrid [--cols N] [--rows N] [--gap N] [--bg COLOR] SRC DST\n";

constexpr const char* kHelp =
    "Writes to DST a grid of copies of the image SRC, with a band of background\n"
    "between neighbouring tiles and around the grid.\n"
    "\n"
    "  -c, --cols N    columns, 1..9999 (default 3)\n"
    "  -r, --rows N    rows, 1..9999 (default 2)\n"
    "  -g, --gap N     separator and margin in pixels, 0..9999 (default 5)\n"
    "  -b, --bg COLOR  background colour #rrggbb (default: transparent for .png,\n"
    "                  white otherwise)\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "The format follows DST's extension: .png, .jpg or .jpeg, or another one Qt\n"
    "can write (.bmp, .webp, .tif, ...).\n"
    "Exit status: 0 done, 1 the grid could not be made, 2 bad usage.\n";

struct Request {
    int cols = 3;
    int rows = 2;
    int gap = 5;
    std::optional<std::string> bg;
    std::vector<std::string> paths;
    bool help = false;
    bool version = false;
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

std::string parse_colour(const std::string& text)
{
    bool ok = text.size() == 7 && text[0] == '#'
              && text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!ok) throw UsageError{"--bg takes a colour of the form #rrggbb, not '" + text + "'"};
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    return lower;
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
    try {
        tesslib::create_image(request.paths[0], request.paths[1], request.cols, request.rows, request.gap,
                              request.bg);
    } catch (const std::bad_alloc&) {
        // create_image names what it was doing; memory can run out around it too.
        std::fprintf(stderr, "tessgrid: not enough memory to make '%s'\n", request.paths[1].c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return 0;
}
