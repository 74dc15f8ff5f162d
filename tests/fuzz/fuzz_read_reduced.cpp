// The preview's reduced read (tesslib::read_reduced) on arbitrary files, at a
// few bounds.
//
// Input: one byte choosing the bound (1, 7, 64 or 200, as the preview's
// label), then the file's content.
//
// Whatever comes in, read_reduced either gives an image or throws
// tesslib::Error. An image it gives fits the bound, is never larger than the
// input, has the input's size as the header gives it (read_image_info), and
// that size's aspect ratio within rounding. It refuses exactly the files the
// composer's decoder refuses, but for a HEIF file whose thumbnail serves.
// Each input runs twice, the heap filled with one byte and then another
// (heap_fill.h): the header, the reduced pixels and every message must be
// the same, or memory that nothing wrote reached them.
#include "heap_fill.h"
#include "sources/heif.h"
#include "sources/sources.h"
#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pictures beyond this many pixels only slow the search down: the time of a
// read grows with the pixels, and the decoders' own size limit is tested
// elsewhere.
constexpr std::uint64_t kMaxPixels = 1u << 22;

const std::string& source_path()
{
    static const std::string p = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string dir = std::string(base) + "/tessio-fuzz-reduced-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        return dir + "/src";
    }();
    return p;
}

[[noreturn]] void bug(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "fuzz_read_reduced: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

bool from_thumbnail(int bound)
{
    try {
        return tesslib::detail::heif_thumbnail_serves(source_path(), bound);
    } catch (const tesslib::Error&) {
        return false;  // not a HEIF file, or not one libheif reads
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's own event loop, not GLib's: nothing here calls GLib after its
    // start-up, so the leak checker needs no GLib suppression.
    qputenv("QT_NO_GLIB", "1");
    // Qt's image plugins are found through it, as in the programs.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {

// What one run gave: the header or its error, the reduced image or its
// error, and the composer's decoder's error.
struct Outcome {
    bool header_ok = true;
    tesslib::ImageInfo header;
    std::string reduced_error;
    tesslib::ReducedImage reduced;
    std::string full_error;

    bool operator==(const Outcome& o) const
    {
        const auto info = [](const tesslib::ImageInfo& i) { return std::tuple(i.width, i.height, i.channels, i.depth, i.orientation); };
        const auto image = [](const tesslib::ReducedImage& r) {
            return std::tie(r.width, r.height, r.channels, r.full_width, r.full_height, r.pixels, r.icc);
        };
        return header_ok == o.header_ok && info(header) == info(o.header) && reduced_error == o.reduced_error
               && image(reduced) == image(o.reduced) && full_error == o.full_error;
    }
};

// The file already written, read at `bound`; false when it is too large to
// go on with.
bool run(int bound, Outcome& outcome)
{
    try {
        outcome.header = tesslib::read_image_info(source_path());
    } catch (const tesslib::Error&) {
        outcome.header_ok = false;
    }
    if (outcome.header_ok && std::uint64_t(outcome.header.width) * std::uint64_t(outcome.header.height) > kMaxPixels)
        return false;
    try {
        outcome.reduced = tesslib::read_reduced(source_path(), bound);
    } catch (const tesslib::Error& e) {
        outcome.reduced_error = e.what();
        if (outcome.reduced_error.empty()) bug("an error without a message");
    }
    // The composer's decoder must agree on whether the file can be read.
    try {
        tesslib::decode_image(source_path());
    } catch (const tesslib::Error& e) {
        outcome.full_error = e.what();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const int kBounds[] = {1, 7, 64, 200};
    const int bound = kBounds[data[0] % 4];
    {
        std::ofstream out(source_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        if (!out) bug("cannot write the source file");
    }

    Outcome first;
    Outcome second;
    tessio::fuzz::fill_new_memory(0x55);
    const bool read = run(bound, first);
    tessio::fuzz::fill_new_memory(0xaa);
    if (read) run(bound, second);
    tessio::fuzz::stop_filling_memory();
    if (!read) return 0;
    if (!(first == second)) bug("another filling of the heap gave other results: memory that nothing wrote reached them");

    const tesslib::ImageInfo& header = first.header;
    const tesslib::ReducedImage& reduced = first.reduced;
    const std::string& reduced_error = first.reduced_error;
    const std::string& full_error = first.full_error;
    // A HEIF file's thumbnail stands for its picture, whose coded data the
    // reduced read then leaves alone: only there may it accept more.
    if (reduced_error.empty() && !full_error.empty() && !from_thumbnail(bound))
        bug("only the reduced read accepts it", full_error);
    if (!reduced_error.empty() && full_error.empty()) bug("only the composer's decoder accepts it", reduced_error);
    if (!reduced_error.empty()) return 0;

    if (!first.header_ok) bug("an image came back from a file whose header cannot be read");
    const std::int64_t w = reduced.width, h = reduced.height;
    const std::int64_t W = header.width, H = header.height;
    if (reduced.full_width != W || reduced.full_height != H) bug("the full size differs from the header's");
    if (w < 1 || h < 1 || w > bound || h > bound) bug("the image does not fit the bound");
    if (w > W || h > H) bug("the image is larger than the input");
    if (reduced.channels < 1 || reduced.channels > 4
        || reduced.pixels.size() != std::size_t(w * h * reduced.channels))
        bug("the pixels do not match the size");
    // w and h are W and H times one scale, each rounded by less than a
    // pixel: w * H and h * W then differ by less than W + H.
    if (std::llabs(w * H - h * W) >= W + H) bug("the aspect ratio is not the header's");
    // A side that fits is not shrunk.
    if (W <= bound && H <= bound && (w != W || h != H)) bug("an image within the bound was resized");
    return 0;
}
