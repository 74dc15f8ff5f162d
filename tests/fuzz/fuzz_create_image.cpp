// Arbitrary bytes as the source image, through decoding and create_image into
// PNG and JPEG (and now and then a Qt-written format), with small grids.
//
// Input: four bytes of settings, then the source file's content.
//   [0] columns - 1 (mod 3)   [1] rows - 1 (mod 3)   [2] gap (mod 6)
//   [3] bits 0-1 background: 1 a grey, 2 a colour, else none;
//       bits 2-3 which colour; bit 4 also a ".bmp" output;
//       bit 5 the library on two threads, else on one
//
// Whatever comes in, create_image either writes a file or throws
// tesslib::Error; any other exception, crash or sanitizer report is a bug.
// A PNG it writes must hold exactly the grid that the decoded source gives.
// Each input runs twice, the heap filled with one byte and then another
// (heap_fill.h): the two runs must write the same bytes and fail with the
// same messages, or memory that nothing wrote reached an output.
#include "heap_fill.h"
#include "sources/sources.h"
#include "jpeg/jpeg_writer.h"
#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sources that decode to more than this are left out of the grid: the
// decoders' own limit is checked by the tests, and big grids only slow the
// search down.
constexpr std::uint64_t kMaxSourceBytes = 1u << 20;

struct Paths {
    std::string src, png, jpg, bmp;
};

const Paths& paths()
{
    static const Paths p = [] {
        // tmpfs when there is one: the source is rewritten for every input.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string dir = std::string(base) + "/tessio-fuzz-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        return Paths{dir + "/src", dir + "/out.png", dir + "/out.jpg", dir + "/out.bmp"};
    }();
    return p;
}

[[noreturn]] void bug(const char* what)
{
    std::fprintf(stderr, "fuzz_create_image: %s\n", what);
    std::abort();
}

void write_source(const std::uint8_t* data, std::size_t size)
{
    const int fd = open(paths().src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) bug("cannot write the source file");
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) bug("cannot write the source file");
        data += n;
        size -= std::size_t(n);
    }
    close(fd);
}

// A pixel at 16 bits a sample, whatever the image's depth: an 8-bit sample
// v is v * 257, as a 16-bit grid holds an 8-bit colour.
using Rgba = std::array<std::uint16_t, 4>;

Rgba pixel(const tesslib::Image& im, int x, int y)
{
    const std::size_t bytes = std::size_t(im.depth / 8);
    const std::uint8_t* p = im.row(y) + std::size_t(x) * std::size_t(im.channels) * bytes;
    const auto s = [&](int c) {
        const std::uint8_t* at = p + std::size_t(c) * bytes;
        return std::uint16_t(bytes == 2 ? at[0] << 8 | at[1] : at[0] * 257);
    };
    switch (im.channels) {
    case 1: return {s(0), s(0), s(0), 65535};
    case 2: return {s(0), s(0), s(0), s(1)};
    case 3: return {s(0), s(1), s(2), 65535};
    default: return {s(0), s(1), s(2), s(3)};
    }
}

Rgba parse_bg(const std::optional<std::string>& bg)
{
    if (!bg) return {0, 0, 0, 0};  // a PNG's default
    const unsigned long v = std::strtoul(bg->c_str() + 1, nullptr, 16);
    return {std::uint16_t((v >> 16 & 255) * 257), std::uint16_t((v >> 8 & 255) * 257), std::uint16_t((v & 255) * 257),
            65535};
}

// The naive grid, pixel by pixel, against what the PNG decodes to.
void check_png(const tesslib::Image& src, int cols, int rows, int gap, const std::optional<std::string>& bg)
{
    tesslib::Image out;
    try {
        out = tesslib::decode_image(paths().png);
    } catch (const tesslib::Error&) {
        bug("the PNG written does not decode");
    }
    const std::int64_t w = std::int64_t(src.width) * cols + std::int64_t(gap) * (cols + 1);
    const std::int64_t h = std::int64_t(src.height) * rows + std::int64_t(gap) * (rows + 1);
    if (out.width != w || out.height != h) bug("the PNG has the wrong size");
    if (out.depth != src.depth) bug("the PNG has another depth than its source");
    const Rgba band = parse_bg(bg);
    for (int y = 0; y < out.height; ++y) {
        const int ty = (y - gap) % (src.height + gap);
        const bool band_row = y < gap || ty >= src.height;
        for (int x = 0; x < out.width; ++x) {
            const int tx = (x - gap) % (src.width + gap);
            const bool in_band = band_row || x < gap || tx >= src.width;
            const Rgba want = in_band ? band : pixel(src, tx, ty);
            if (pixel(out, x, y) != want) bug("the PNG differs from the naive grid");
        }
    }
}

void check_jpeg(const tesslib::Image& src, int cols, int rows, int gap)
{
    tesslib::Image out;
    try {
        out = tesslib::decode_image(paths().jpg);
    } catch (const tesslib::Error&) {
        bug("the JPEG written does not decode");
    }
    const auto is_grid_of = [&](int tile_width, int tile_height) {
        return out.width == tile_width * cols + gap * (cols + 1) && out.height == tile_height * rows + gap * (rows + 1);
    };
    if (!is_grid_of(src.width, src.height) && !is_grid_of(src.height, src.width))
        bug("the JPEG has the wrong size");
}

// What one run gave: each step's error (empty: it succeeded) and the bytes
// of each file written.
struct Outcome {
    std::string decode_error;
    std::string png_error, png;
    std::string jpg_error, jpg;
    std::string bmp_error, bmp;
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs one create_image; true when it wrote the file, whose bytes go to
// `bytes`, else the message to `error`. Only tesslib::Error may come out of it.
bool compose(const std::string& dst, int cols, int rows, int gap, const std::optional<std::string>& bg,
             std::string& error, std::string& bytes, const tesslib::Options& options = {})
{
    std::remove(dst.c_str());
    try {
        tesslib::create_image(paths().src, dst, cols, rows, gap, bg, options);
        bytes = read_file(dst);
        return true;
    } catch (const tesslib::Error& e) {
        if (e.what()[0] == '\0') bug("an error without a message");
        error = e.what();
        return false;
    }
}

Outcome run(const std::uint8_t* data);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's own event loop, not GLib's: nothing here calls GLib after its
    // start-up, so the leak checker needs no GLib suppression.
    qputenv("QT_NO_GLIB", "1");
    // Qt's image plugins (GIF, BMP, TIFF, ...) are found through it, as in
    // the programs.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    write_source(data + 4, size - 4);
    // Every thread of an instrumented build writes the fuzzer's shared
    // tables of comparisons: on many threads a large input took seven times
    // as long as on one, and the committed corpus alone outlasted the run.
    // Threads and their ordering are the tests' and ThreadSanitizer's; here
    // some inputs run on two, so that the workers' paths stay covered.
    setenv("TESSIO_THREADS", data[3] & 32 ? "2" : "1", 1);
    tessio::fuzz::fill_new_memory(0x55);
    const Outcome first = run(data);
    tessio::fuzz::fill_new_memory(0xaa);
    const Outcome second = run(data);
    tessio::fuzz::stop_filling_memory();
    // The first output that differs, named.
    const auto differs = [&](const char* what, const std::string& a, const std::string& b) {
        if (a != b) bug((std::string("another filling of the heap changed the ") + what
                         + ": memory that nothing wrote reached it").c_str());
    };
    differs("decoder's error", first.decode_error, second.decode_error);
    differs("PNG's error", first.png_error, second.png_error);
    differs("PNG", first.png, second.png);
    differs("JPEG's error", first.jpg_error, second.jpg_error);
    differs("JPEG", first.jpg, second.jpg);
    differs("BMP's error", first.bmp_error, second.bmp_error);
    differs("BMP", first.bmp, second.bmp);
    return 0;
}

namespace {

// The source, already written, with the settings in `data`'s first bytes.
Outcome run(const std::uint8_t* data)
{
    const int cols = 1 + data[0] % 3;
    const int rows = 1 + data[1] % 3;
    const int gap = data[2] % 6;
    static const char* const kColours[] = {"#ff0000", "#00ff7f", "#123456", "#ffffff"};
    std::optional<std::string> bg;
    if ((data[3] & 3) == 1) bg = "#7f7f7f";
    if ((data[3] & 3) == 2) bg = kColours[(data[3] >> 2) & 3];
    const bool also_bmp = data[3] & 16;

    Outcome outcome;
    tesslib::Image src;
    try {
        src = tesslib::decode_image(paths().src, kMaxSourceBytes);
    } catch (const tesslib::Error& e) {
        if (e.what()[0] == '\0') bug("an error without a message");
        outcome.decode_error = e.what();
        return outcome;
    }
    // A source that decodes once decodes the same way inside create_image.
    // The naive grid is of the stored pixels, with the background's bytes
    // as given: the PNG is made so, neither turned nor with a profile.
    tesslib::Options stored;
    stored.keep_profile_and_resolution = false;
    stored.apply_orientation = false;
    if (!compose(paths().png, cols, rows, gap, bg, outcome.png_error, outcome.png, stored))
        bug("a source that decodes did not make a PNG");
    check_png(src, cols, rows, gap, bg);
    // The JPEG as a user gets it: turned upright, with the profile carried,
    // so its tiles are the stored picture's size or that size turned.
    // JPEG holds no alpha, and no side over 65,500 pixels.
    const bool alpha = src.channels == 2 || src.channels == 4;
    const auto holds = [&](int tile_width, int tile_height) {
        const std::int64_t w = std::int64_t(tile_width) * cols + std::int64_t(gap) * (cols + 1);
        const std::int64_t h = std::int64_t(tile_height) * rows + std::int64_t(gap) * (rows + 1);
        const std::int64_t max_side = tesslib::JpegWriter::kMaxSide;
        return !alpha && w <= max_side && h <= max_side;
    };
    const bool holds_stored = holds(src.width, src.height);
    const bool holds_turned = holds(src.height, src.width);
    if (compose(paths().jpg, cols, rows, gap, bg, outcome.jpg_error, outcome.jpg)) {
        if (!holds_stored && !holds_turned) bug("a JPEG was written of a grid that JPEG cannot hold");
        check_jpeg(src, cols, rows, gap);
    } else if (holds_stored && holds_turned) {
        bug("a grid that JPEG can hold did not make a JPEG");
    }
    if (also_bmp) compose(paths().bmp, cols, rows, gap, bg, outcome.bmp_error, outcome.bmp);
    return outcome;
}

}  // namespace
