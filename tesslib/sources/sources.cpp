// Opens a source file and hands it to the decoder its first bytes call for.
#include "sources/sources_internal.h"
#include "sources/image.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#ifdef _WIN32
#include <cwchar>
#endif

namespace tesslib {
namespace detail {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string no_memory_to_decode(const std::string& path) { return "not enough memory to decode " + quoted(path); }

namespace {

std::string describe_limit(std::uint64_t bytes)
{
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    constexpr std::uint64_t kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0)
        return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0)
        return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

File open_for_reading(const std::string& path)
{
#ifdef _WIN32
    // The narrow fopen would read the path in the ANSI code page, not UTF-8.
    const std::wstring wide = QString::fromStdString(path).toStdWString();
    return File(_wfopen(wide.c_str(), L"rb"));
#else
    return File(std::fopen(path.c_str(), "rb"));
#endif
}

Kind sniff(const unsigned char* head, std::size_t n)
{
    // The first four of the eight signature bytes are enough: libpng checks
    // the rest, so a file cut inside the signature is reported as truncated
    // and a text-mode copy as corrupted by ASCII conversion.
    if (n >= 4 && std::memcmp(head, "\x89PNG", 4) == 0)
        return Kind::Png;
    // libjpeg itself only requires SOI; anything odd after it is its to report.
    if (n >= 2 && head[0] == 0xff && head[1] == 0xd8)
        return Kind::Jpeg;
    return Kind::Other;
}

}  // namespace

void check_decoded_size(const std::string& path, std::uint64_t width, std::uint64_t height,
                        int channels, std::uint64_t max_bytes)
{
    if (width == 0 || height == 0)
        throw Error(quoted(path) + " is damaged: it has no pixels");
    // Every format's sides are below 2^31, so with at most four channels the
    // product cannot overflow 64 bits.
    const std::uint64_t bytes = width * height * std::uint64_t(channels);
    if (bytes > max_bytes)
        throw Error(quoted(path) + " is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, too large to open (limit " + describe_limit(max_bytes) + " decoded)");
}

Image allocate_image(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    return image;
}

}  // namespace detail

namespace {

using namespace detail;

// A decoded picture handed out a row at a time.
class DecodedRows final : public ImageReader {
public:
    explicit DecodedRows(Image image)
        : ImageReader(image.width, image.height, image.channels), image_(std::move(image))
    {
    }

    void read_row(std::uint8_t* out) override
    {
        if (next_ >= image_.height) throw Error("image reader: more rows than the image has");
        std::memcpy(out, image_.row(next_++), image_.stride());
    }

    void finish() override {}
    const Image* picture() const override { return &image_; }

private:
    Image image_;
    int next_ = 0;
};

}  // namespace

namespace detail {

Opened open_source(const std::string& path)
{
    // fopen succeeds on a directory on POSIX, and opening a FIFO would block.
    const QFileInfo info(QString::fromStdString(path));
    if (info.isDir())
        throw Error(quoted(path) + " is a directory, not an image file");
    if (info.exists() && !info.isFile())
        throw Error(quoted(path) + " is not a regular file");

    errno = 0;
    File file = open_for_reading(path);
    if (!file) {
        const int err = errno;
        throw Error("cannot open " + quoted(path) + ": " +
                    (err != 0 ? std::strerror(err) : "unknown error"));
    }

    unsigned char head[8] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file.get());
    if (n < sizeof head && std::ferror(file.get()))
        throw Error("cannot read " + quoted(path) + ": " + std::strerror(errno));
    if (n == 0)
        throw Error(quoted(path) + " is not an image in a known format (the file is empty)");
    std::rewind(file.get());
    return {std::move(file), sniff(head, n)};
}

}  // namespace detail

namespace {

Image decode_whole(const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    Opened source = open_source(path);
    switch (source.kind) {
    case Kind::Png:
        return decode_png(source.file.get(), path, max_bytes, progress);
    case Kind::Jpeg: {
        // The picture takes more memory than the second core's decoder.
        const auto reader = open_jpeg(std::move(source.file), path, max_bytes, Decoding::Parallel, progress);
        Image image = allocate_image(reader->width(), reader->height(), reader->channels());
        for (int y = 0; y < image.height; ++y) {
            reader->read_row(image.row(y));
            if (progress) progress->part_done(double(y + 1) / image.height);
        }
        reader->finish();
        return image;
    }
    case Kind::Other:
        break;
    }
    return decode_qt(source.file.get(), path, max_bytes, progress);
}

std::unique_ptr<ImageReader> open_reader(const std::string& path, Decoding decoding, std::uint64_t max_bytes,
                                         Progress* progress)
{
    Opened source = open_source(path);
    switch (source.kind) {
    case Kind::Png:
        return std::make_unique<DecodedRows>(decode_png(source.file.get(), path, max_bytes, progress));
    case Kind::Jpeg:
        return open_jpeg(std::move(source.file), path, max_bytes, decoding, progress);
    case Kind::Other:
        break;
    }
    return std::make_unique<DecodedRows>(decode_qt(source.file.get(), path, max_bytes, progress));
}

}  // namespace

Image decode_image(const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    try {
        return decode_whole(path, max_bytes, progress);
    } catch (const std::bad_alloc&) {
        throw Error(no_memory_to_decode(path));
    }
}

std::unique_ptr<ImageReader> open_image(const std::string& path, Decoding decoding, std::uint64_t max_bytes,
                                        Progress* progress)
{
    try {
        return open_reader(path, decoding, max_bytes, progress);
    } catch (const std::bad_alloc&) {
        throw Error(no_memory_to_decode(path));
    }
}

ImageInfo read_image_info(const std::string& path)
{
    Opened source = open_source(path);
    switch (source.kind) {
    case Kind::Png:
        return png_info(source.file.get(), path, kMaxDecodedBytes);
    case Kind::Jpeg:
        return jpeg_info(source.file.get(), path, kMaxDecodedBytes);
    case Kind::Other:
        break;
    }
    return qt_info(source.file.get(), path, kMaxDecodedBytes);
}

}  // namespace tesslib
