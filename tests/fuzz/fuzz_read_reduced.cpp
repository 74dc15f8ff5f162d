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
#include "sources/heif.h"
#include "sources/sources.h"
#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
    // Qt's image plugins are found through it, as in the programs.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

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

    tesslib::ImageInfo header;
    bool header_ok = true;
    try {
        header = tesslib::read_image_info(source_path());
    } catch (const tesslib::Error&) {
        header_ok = false;
    }
    if (header_ok && std::uint64_t(header.width) * std::uint64_t(header.height) > kMaxPixels) return 0;

    tesslib::ReducedImage reduced;
    std::string reduced_error;
    try {
        reduced = tesslib::read_reduced(source_path(), bound);
    } catch (const tesslib::Error& e) {
        reduced_error = e.what();
        if (reduced_error.empty()) bug("an error without a message");
    }

    // The composer's decoder must agree on whether the file can be read.
    std::string full_error;
    try {
        tesslib::decode_image(source_path());
    } catch (const tesslib::Error& e) {
        full_error = e.what();
    }
    // A HEIF file's thumbnail stands for its picture, whose coded data the
    // reduced read then leaves alone: only there may it accept more.
    if (reduced_error.empty() && !full_error.empty() && !from_thumbnail(bound))
        bug("only the reduced read accepts it", full_error);
    if (!reduced_error.empty() && full_error.empty()) bug("only the composer's decoder accepts it", reduced_error);
    if (!reduced_error.empty()) return 0;

    if (!header_ok) bug("an image came back from a file whose header cannot be read");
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
