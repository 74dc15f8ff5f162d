// The parallel progressive JPEG decoder, a decoder for each scan, against the
// ordinary one-core one.
//
// Input: a JPEG file, nothing else.
//
// The parallel reader (open_jpeg_split) either declines the file, or reads
// it; what it reads must be what the one-core reader (open_image with
// Decoding::LeastMemory) reads: the same size, channels and every pixel, or
// an error from both. Where it gives pixels, plain libjpeg, called here
// with the same settings and no help from tesslib, must give them too.
// A decline is always safe (the ordinary path then reads the file), but
// only a decline on purpose (a reason open_jpeg_split names) may happen to a
// file the one-core reader reads.
#include "sources/jpeg.h"
#include "sources/sources.h"
#include <tesslib/tesslib.h>

#include <QCoreApplication>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bigger pictures only slow the search down; the split does not depend on
// the size beyond its blocks.
constexpr std::uint64_t kMaxDecodedBytes = 1u << 22;

const std::string& source_path()
{
    static const std::string p = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string dir = std::string(base) + "/tessio-fuzz-jpeg-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        return dir + "/src.jpg";
    }();
    return p;
}

[[noreturn]] void bug(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "fuzz_jpeg_parallel: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void write_source(const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(source_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) bug("cannot write the source file");
}

struct Decoded {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

// Every row, then the rest of the file; nullopt and the message on Error.
std::optional<Decoded> read_all(tesslib::ImageReader& reader, std::string* error)
{
    Decoded d{reader.width(), reader.height(), reader.channels(), {}};
    d.pixels.resize(std::size_t(d.width) * std::size_t(d.height) * std::size_t(d.channels));
    try {
        for (int y = 0; y < d.height; ++y)
            reader.read_row(d.pixels.data() + std::size_t(y) * std::size_t(d.width) * std::size_t(d.channels));
        reader.finish();
    } catch (const tesslib::Error& e) {
        *error = e.what();
        return std::nullopt;
    }
    return d;
}

// Plain libjpeg: libjpeg's defaults (slow integer DCT, fancy upsampling,
// block smoothing), grey out of a grey file, else RGB. Warnings are counted,
// not fatal.
struct PlainErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void plain_error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<PlainErrors*>(cinfo->err)->jump, 1);
}

void plain_message(j_common_ptr cinfo, int level)
{
    if (level < 0) cinfo->err->num_warnings++;
}

struct Plain {
    bool ok = false;
    long warnings = 0;
    Decoded image;
};

// All state that must survive a longjmp lives in `out` and `rows`, outside
// this function's registers.
void plain_decode_into(const std::uint8_t* data, std::size_t size, Plain* out, std::vector<JSAMPROW>* rows)
{
    jpeg_decompress_struct cinfo{};
    PlainErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = plain_error_exit;
    errors.base.emit_message = plain_message;
    if (setjmp(errors.jump)) {
        out->warnings = errors.base.num_warnings;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->image.width = int(cinfo.output_width);
    out->image.height = int(cinfo.output_height);
    out->image.channels = cinfo.output_components;
    const std::size_t stride = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
    out->image.pixels.resize(stride * cinfo.output_height);
    rows->resize(cinfo.output_height);
    for (JDIMENSION y = 0; y < cinfo.output_height; ++y) (*rows)[y] = out->image.pixels.data() + y * stride;
    while (cinfo.output_scanline < cinfo.output_height)
        if (jpeg_read_scanlines(&cinfo, rows->data() + cinfo.output_scanline,
                                cinfo.output_height - cinfo.output_scanline) == 0)
            break;
    jpeg_finish_decompress(&cinfo);
    out->warnings = errors.base.num_warnings;
    out->ok = true;
    jpeg_destroy_decompress(&cinfo);
}

bool same(const Decoded& a, const Decoded& b)
{
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.pixels == b.pixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's own event loop, not GLib's: nothing here calls GLib after its
    // start-up, so the leak checker needs no GLib suppression.
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8) return 0;  // only JPEGs reach the split
    write_source(data, size);

    // The one-core reader, within a small bound.
    std::optional<Decoded> one;
    std::string one_error;
    try {
        auto reader = tesslib::open_image(source_path(), tesslib::Decoding::LeastMemory, kMaxDecodedBytes);
        one = read_all(*reader, &one_error);
    } catch (const tesslib::Error& e) {
        one_error = e.what();
        // The split is only ever tried on files within the size bound.
        if (one_error.find("too large to open") != std::string::npos) return 0;
    }

    // The parallel reader, as open_jpeg calls it.
    std::unique_ptr<tesslib::ImageReader> split;
    const char* declined = nullptr;
    try {
        split = tesslib::detail::open_jpeg_split(source_path(), &declined);
    } catch (const tesslib::Error& e) {
        bug("the parallel reader threw instead of declining", e.what());
    }
    if (!split) {
        // Declined: fine on purpose, but a file the one-core reader reads
        // must not make either half of the split fail.
        if (one && !declined) bug("the rows' decoder failed on a file the one-core reader reads");
        return 0;
    }
    std::string split_error;
    const std::optional<Decoded> two = read_all(*split, &split_error);
    // A scan whose decoder skipped bytes hands over even where the whole
    // file's reading never warns of them (it would at a later marker).
    bool skipped = false;
    if (one && tesslib::detail::jpeg_took_over(*split, &skipped) && !skipped)
        bug("a scan's decoder failed on a file the one-core reader reads");
    if (!two && one) bug("only the one-core reader reads it", split_error);
    if (two && !one) bug("only the parallel reader reads it", one_error);
    if (!two) return 0;
    if (!same(*one, *two)) bug("the two readers give different pixels");

    // Plain libjpeg must agree as well.
    Plain plain;
    std::vector<JSAMPROW> rows;
    plain_decode_into(data, size, &plain, &rows);
    if (!plain.ok) bug("plain libjpeg refuses what the parallel reader reads");
    if (!same(plain.image, *two)) bug("plain libjpeg gives other pixels than the parallel reader");
    return 0;
}
