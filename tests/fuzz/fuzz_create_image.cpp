// Arbitrary bytes as the source image, through decoding and create_image into
// PNG and JPEG (and now and then a Qt-written format), with small grids.
//
// Input: four bytes of settings, then the source file's content.
//   [0] columns - 1 (mod 3)   [1] rows - 1 (mod 3)   [2] gap (mod 6)
//   [3] bits 0-1 background: 1 a grey, 2 a colour, else none;
//       bits 2-3 which colour; bit 4 also a ".bmp" output;
//       bit 5 the library on two threads, else on one;
//       bits 6-7 the tile: 0 the whole picture, 1 a crop of it, 2 that
//       crop turned 90, 3 turned 270.
// With bits 6-7 set, the quotients left by [0] to [2] (what their moduli
// leave unread) choose the crop from the decoded source's size: most lie
// inside it, one in eight is refused (or, without a crop, the turn 180).
// Inputs made before crops came have bits 6-7 clear, and mean what they
// meant.
//
// Whatever comes in, create_image either writes a file or throws
// tesslib::Error; any other exception, crash or sanitizer report is a bug.
// A PNG it writes must hold exactly the grid of the crop, turned, that the
// decoded source gives; a crop or a turn refused is a tesslib::Error.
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
#include <cstring>
#include <limits>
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

// The tile every copy is: `crop` of the stored pixels, turned a quarter
// clockwise (90) or counter-clockwise (270), a pixel at a time.
tesslib::Image naive_tile(const tesslib::Image& src, const tesslib::PixelRect& crop, int turn)
{
    tesslib::Image t;
    t.width = turn ? crop.height : crop.width;
    t.height = turn ? crop.width : crop.height;
    t.channels = src.channels;
    t.depth = src.depth;
    const std::size_t pixel_bytes = std::size_t(src.bytes_per_pixel());
    t.pixels.assign(t.stride() * std::size_t(t.height), 0);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            // Where tile pixel (x, y) lies in the crop.
            int cx = x, cy = y;
            if (turn == 90) {
                cx = y;
                cy = crop.height - 1 - x;
            } else if (turn == 270) {
                cx = crop.width - 1 - y;
                cy = x;
            }
            std::memcpy(t.row(y) + std::size_t(x) * pixel_bytes,
                        src.row(crop.y + cy) + std::size_t(crop.x + cx) * pixel_bytes, pixel_bytes);
        }
    return t;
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

// The JPEG's size: a grid of tiles of `tile_width` x `tile_height`, or,
// `either_way`, of those turned by the source's orientation (a crop is of
// the upright picture already).
void check_jpeg(int tile_width, int tile_height, bool either_way, int cols, int rows, int gap)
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
    if (!is_grid_of(tile_width, tile_height) && !(either_way && is_grid_of(tile_height, tile_width)))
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
             std::string& error, std::string& bytes, const tesslib::Options& options = {},
             tesslib::ErrorKind* kind = nullptr)
{
    std::remove(dst.c_str());
    try {
        tesslib::create_image(paths().src, dst, cols, rows, gap, bg, options);
        bytes = read_file(dst);
        return true;
    } catch (const tesslib::Error& e) {
        if (e.what()[0] == '\0') bug("an error without a message");
        error = e.what();
        if (kind) *kind = e.kind();
        return false;
    }
}

// The part of the picture the tiles are, and its turn, as the settings
// choose them for a source of `width` x `height` pixels.
struct TileChoice {
    std::optional<tesslib::PixelRect> crop;
    int turn = 0;
    bool valid = true;  // check_crop takes it
};

TileChoice choose_tile(const std::uint8_t* data, int width, int height)
{
    TileChoice t;
    const int kind = data[3] >> 6;
    if (kind == 0) return t;
    t.turn = kind == 2 ? 90 : kind == 3 ? 270 : 0;
    const std::int64_t q0 = data[0] / 3, q1 = data[1] / 3, q2 = data[2] / 6;  // 0-85, 0-85, 0-42
    const std::int64_t w = width, h = height;
    switch (q2 % 8) {
    case 0:
        // The whole picture: said in so many words when it is not turned.
        if (t.turn == 0) t.crop = tesslib::PixelRect{0, 0, width, height};
        return t;
    case 7: {
        t.valid = false;
        constexpr int kMax = std::numeric_limits<int>::max();
        const int x = int(w * q0 / 86), y = int(h * (q2 / 8) / 6);
        switch (q0 % 6) {
        case 0: t.crop = tesslib::PixelRect{x, y, 0, 1}; break;
        case 1: t.crop = tesslib::PixelRect{-1, y, 1, 1}; break;
        case 2: t.crop = tesslib::PixelRect{x, 0, width - x + 1, 1}; break;
        case 3: t.crop = tesslib::PixelRect{0, y, 1, height - y + 1}; break;
        case 4: t.crop = tesslib::PixelRect{kMax, kMax, kMax, kMax}; break;
        default: t.turn = 180; break;
        }
        return t;
    }
    default: {
        const std::int64_t x = w * q0 / 86, y = h * (q2 / 8) / 6;
        const std::int64_t cw = 1 + (w - x - 1) * q1 / 85, ch = 1 + (h - y - 1) * (q2 % 8 - 1) / 5;
        t.crop = tesslib::PixelRect{int(x), int(y), int(cw), int(ch)};
        return t;
    }
    }
}

bool fits(const std::optional<tesslib::PixelRect>& crop, int turn, int width, int height)
{
    if (turn != 0 && turn != 90 && turn != 270) return false;
    if (!crop) return true;
    const tesslib::PixelRect& c = *crop;
    return c.width >= 1 && c.height >= 1 && c.x >= 0 && c.y >= 0 && std::int64_t(c.x) + c.width <= width
           && std::int64_t(c.y) + c.height <= height;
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
    const TileChoice tile = choose_tile(data, src.width, src.height);
    if (tile.valid != fits(tile.crop, tile.turn, src.width, src.height)) bug("the settings misjudge a crop");
    tesslib::Options stored;
    stored.keep_profile_and_resolution = false;
    stored.apply_orientation = false;
    stored.crop = tile.crop;
    stored.turn = tile.turn;
    tesslib::ErrorKind refused = tesslib::ErrorKind::Other;
    const bool png_made = compose(paths().png, cols, rows, gap, bg, outcome.png_error, outcome.png, stored, &refused);
    if (!tile.valid) {
        if (png_made) bug("a crop or a turn outside the picture made a PNG");
        if (refused != tesslib::ErrorKind::CropOutsidePicture && refused != tesslib::ErrorKind::EmptyCrop
            && refused != tesslib::ErrorKind::BadTurn)
            bug("a crop or a turn outside the picture refused for another reason");
    } else {
        if (!png_made) bug("a source that decodes did not make a PNG");
        check_png(naive_tile(src, tile.crop.value_or(tesslib::PixelRect{0, 0, src.width, src.height}), tile.turn), cols,
                  rows, gap, bg);
    }
    // The JPEG as a user gets it: turned upright, with the profile carried,
    // so its tiles are the stored picture's size or that size turned, and
    // the crop is of the upright picture, which it may not fit.
    // JPEG holds no alpha, and no side over 65,500 pixels.
    const int crop_w = tile.crop ? tile.crop->width : src.width, crop_h = tile.crop ? tile.crop->height : src.height;
    const int tile_w = tile.turn ? crop_h : crop_w, tile_h = tile.turn ? crop_w : crop_h;
    const bool alpha = src.channels == 2 || src.channels == 4;
    const auto holds = [&](int tile_width, int tile_height) {
        const std::int64_t w = std::int64_t(tile_width) * cols + std::int64_t(gap) * (cols + 1);
        const std::int64_t h = std::int64_t(tile_height) * rows + std::int64_t(gap) * (rows + 1);
        const std::int64_t max_side = tesslib::JpegWriter::kMaxSide;
        return !alpha && w <= max_side && h <= max_side;
    };
    const bool fits_stored = fits(tile.crop, tile.turn, src.width, src.height);
    const bool fits_turned = fits(tile.crop, tile.turn, src.height, src.width);
    tesslib::Options upright;
    upright.crop = tile.crop;
    upright.turn = tile.turn;
    if (compose(paths().jpg, cols, rows, gap, bg, outcome.jpg_error, outcome.jpg, upright)) {
        if (!fits_stored && !fits_turned) bug("a crop or a turn outside the picture made a JPEG");
        if (!holds(tile_w, tile_h) && !holds(tile_h, tile_w)) bug("a JPEG was written of a grid that JPEG cannot hold");
        check_jpeg(tile_w, tile_h, !tile.crop, cols, rows, gap);
    } else if (fits_stored && fits_turned && holds(tile_w, tile_h) && holds(tile_h, tile_w)) {
        bug("a grid that JPEG can hold did not make a JPEG");
    }
    if (also_bmp) compose(paths().bmp, cols, rows, gap, bg, outcome.bmp_error, outcome.bmp, upright);
    return outcome;
}

}  // namespace
