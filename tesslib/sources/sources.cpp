// The table of source formats: a file is opened, its first bytes tell its
// format, and that format's entry reads it.
#include "sources/sources.h"

#include "job/progress.h"
#include "metadata/carried.h"
#include "metadata/orientation.h"
#include "reduce/area_reducer.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#ifdef _WIN32
#include <cwchar>
#endif

namespace tesslib {
namespace detail {

// Each defined in the file of its name. The first that recognises a file
// reads it; Qt's, which takes whatever is left, comes last.
extern const SourceFormat png_source;
extern const SourceFormat jpeg_source;
extern const SourceFormat webp_source;
extern const SourceFormat heif_source;
extern const SourceFormat qt_source;

namespace {

// Probed front to back by format_of, and walked in the same order by input_formats, so moving an
// entry changes both which format claims a file and the order of the listed formats.
const SourceFormat* const kFormats[] = {
    &png_source,
    &jpeg_source,
    &webp_source,
    &heif_source,
    &qt_source,
};

}  // namespace

std::string quoted(const std::string& path) { return "'" + path + "'"; }

namespace {

File open_for_reading(const std::string& path)
{
#ifdef _WIN32
    // The narrow fopen would read the path in the ANSI code page, not UTF-8.
    const std::wstring wide = QString::fromStdString(path).toStdWString();
    // A failed open gives a null File. unique_ptr does not call its deleter on null, so fclose
    // never sees it, and the caller tests for it.
    return File(_wfopen(wide.c_str(), L"rb"));
#else
    return File(std::fopen(path.c_str(), "rb"));
#endif
}

// Hands back a reference into the static table, which is why Opened can keep it for as long as it
// likes. `n` may be less than kHeadBytes, and a format must not judge by bytes past it.
const SourceFormat& format_of(const std::uint8_t* head, std::size_t n)
{
    for (const SourceFormat* format : kFormats) {
        if (format->recognises(head, n))
            return *format;
    }
    // The last entry takes every file; this is only for a table without one.
    return *kFormats[std::size(kFormats) - 1];
}

// What open_source hands on: the open file and the table entry that claimed it. Whoever reads the
// pixels moves `file` out and leaves it null, while `format` stays usable because it refers to the
// table.
struct Opened {
    File file;
    const SourceFormat& format;
};

// Opens `path` for reading and tells its format by its first bytes. Throws
// Error for a directory, a special file, one that can't be opened, or an
// empty one.
Opened open_source(const std::string& path)
{
    // fopen succeeds on a directory on POSIX, and opening a FIFO would block.
    const QFileInfo info(QString::fromStdString(path));
    // Asked first because isFile() is false for a directory too, which would otherwise get the
    // message for special files.
    if (info.isDir())
        throw errors::directory(path);
    // A path that does not exist passes on to the open below, whose errno then says why it failed.
    if (info.exists() && !info.isFile())
        throw errors::not_regular_file(path);

    // Cleared so that a number left by an earlier call can't be reported as the reason for this
    // failure.
    errno = 0;
    File file = open_for_reading(path);
    if (!file) {
        throw errors::open_failed(path, errno);
    }

    std::uint8_t head[kHeadBytes] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file.get());
    // A short count means either the end of the file or a failed read, and ferror tells them
    // apart: a 10-byte file gives n = 10 with no error and is matched on those 10 bytes.
    if (n < sizeof head && std::ferror(file.get()))
        throw errors::read_failed(path, errno);
    if (n == 0)
        throw errors::empty_file(path);
    // The formats' functions expect the file at its start, and the read above moved it by up to 32
    // bytes.
    std::rewind(file.get());
    return {std::move(file), format_of(head, n)};
}

// A decoded picture handed out a row at a time.
class DecodedRows final : public ImageReader {
public:
    // The base class is initialised before image_, so the sizes are read from `image` before it is
    // moved from.
    explicit DecodedRows(Image image)
        : ImageReader(image.width, image.height, image.channels, image.depth), image_(std::move(image))
    {
    }

    // Copies one row of stride() bytes, so `out` must have room for that many. Rows 0 to height -
    // 1 come in turn, and one call more throws.
    void read_row(std::uint8_t* out) override
    {
        if (next_ >= image_.height) throw Error("image reader: more rows than the image has");
        std::memcpy(out, image_.row(next_++), image_.stride());
    }

    void finish() override {}
    // Points into this reader, so it is valid no longer than the reader is. Taking it does not
    // move the next row on.
    const Image* picture() const override { return &image_; }

private:
    Image image_;
    int next_ = 0;
};

// A picture decoded on first demand, then handed out like DecodedRows.
class DecodedLater final : public ImageReader {
public:
    // Reads nothing from the file: the reader's shape comes from `info` alone. `progress` is kept
    // as a bare pointer for the decode to come, so it must still exist when the first row or the
    // picture is asked for.
    DecodedLater(const ImageInfo& info, File file, std::string path, std::uint64_t max_bytes, Progress* progress,
                 WholeDecode decode)
        : ImageReader(info.width, info.height, info.channels, info.depth), file_(std::move(file)),
          path_(std::move(path)), max_bytes_(max_bytes), progress_(progress), decode_(decode)
    {
    }

    void read_row(std::uint8_t* out) override
    {
        const Image& image = decoded();
        if (next_ >= image.height) throw Error("image reader: more rows than the image has");
        std::memcpy(out, image.row(next_++), image.stride());
    }

    // Does not start the decode, so a reader finished before a row or the picture was asked for
    // never pays for one.
    void finish() override {}
    const Image* picture() const override { return &decoded(); }

private:
    // The one place the decode is started, shared by read_row() and picture(). It is const because
    // picture() is, hence the mutable members it fills.
    const Image& decoded() const
    {
        if (!decoded_) {
            // Has its own out-of-memory handling because it runs when a row is asked for, after
            // the or_no_memory around open_image has returned. decode_ borrows the file, which
            // stays owned here until the reader is destroyed.
            image_ = errors::or_no_memory(errors::no_memory_to_decode, path_,
                                          [&] { return decode_(file_.get(), path_, max_bytes_, progress_); });
            decoded_ = true;
            if (image_.width != width() || image_.height != height() || image_.channels != channels()
                || image_.depth != depth())
                throw errors::damaged(path_, "its picture is not the shape its header gives");
        }
        return image_;
    }

    File file_;
    std::string path_;
    std::uint64_t max_bytes_;
    Progress* progress_;
    WholeDecode decode_;
    mutable bool decoded_ = false;
    mutable Image image_;
    int next_ = 0;
};

// Moves the file out of `source`, so whatever else is wanted from it must be read before. A format
// without `rows` is decoded whole right here, and `decoding` then plays no part.
std::unique_ptr<ImageReader> reader_of(Opened& source, const std::string& path, Decoding decoding,
                                       std::uint64_t max_bytes, Progress* progress)
{
    if (source.format.rows)
        return source.format.rows(std::move(source.file), path, max_bytes, decoding, progress);
    return std::make_unique<DecodedRows>(source.format.decode(std::move(source.file), path, max_bytes, progress));
}

std::unique_ptr<ImageReader> open_reader(const std::string& path, Decoding decoding, std::uint64_t max_bytes,
                                         Progress* progress)
{
    Opened source = open_source(path);
    return reader_of(source, path, decoding, max_bytes, progress);
}

// Leaves the file wherever the format stopped reading, so a caller that goes on to the pixels must
// rewind. An Error turns into default metadata; other exceptions, std::bad_alloc among them, pass
// through.
Metadata metadata_of(Opened& source, const std::string& path)
{
    try {
        return source.format.metadata(source.file.get(), path);
    } catch (const Error&) {
        return {};  // the decoders say what is wrong with the file
    }
}

}  // namespace

std::unique_ptr<ImageReader> decoded_later(const ImageInfo& info, File file, const std::string& path,
                                           std::uint64_t max_bytes, Progress* progress, WholeDecode decode)
{
    return std::make_unique<DecodedLater>(info, std::move(file), path, max_bytes, progress, decode);
}

void check_decoded_size(const std::string& path, std::uint64_t width, std::uint64_t height,
                        int channels, std::uint64_t max_bytes, int depth)
{
    if (width == 0 || height == 0)
        throw errors::damaged(path, "it has no pixels");
    // Every format's sides are below 2^31, so width * height fits in 64 bits;
    // eight bytes a pixel may not.
    std::uint64_t bytes = 0;
    // For 4000 x 3000 with 4 channels of 16 bits this is 12,000,000 * (4 * 2) = 96,000,000 bytes.
    // Two sides near 2^31 multiply to about 2^62, which eight bytes a pixel takes to 2^65, and the
    // builtin reports that instead of wrapping to a small number. A picture of exactly max_bytes
    // is accepted.
    if (__builtin_mul_overflow(width * height, std::uint64_t(channels) * std::uint64_t(depth / 8), &bytes)
        || bytes > max_bytes)
        throw errors::too_large_to_open(path, width, height, max_bytes);
}

namespace {

// Feeds the picture to `reducer` but leaves finish() to the caller. `bound`, `coefficient_budget`
// and `oversample` matter just to a format with its own `reduce`; the fallback holds the whole
// decoded picture in memory.
void read_through(Opened source, const std::string& path, AreaReducer& reducer, int bound, std::uint64_t max_bytes,
                  Progress* progress, std::uint64_t coefficient_budget, int oversample)
{
    if (source.format.reduce) {
        // Filled by position, so the order must follow the fields of Reduction.
        const Reduction reduction{bound, max_bytes, progress, coefficient_budget, oversample};
        source.format.reduce(std::move(source.file), path, reduction, reducer);
        return;
    }
    reducer.feed(source.format.decode(std::move(source.file), path, max_bytes, progress));
}

}  // namespace

void read_through(const std::string& path, AreaReducer& reducer, int bound, std::uint64_t max_bytes,
                  Progress* progress, std::uint64_t coefficient_budget, int oversample)
{
    read_through(open_source(path), path, reducer, bound, max_bytes, progress, coefficient_budget, oversample);
}

}  // namespace detail

using namespace detail;

// Gives the picture as stored; the orientation is not applied, as it is in read_reduced.
Image decode_image(const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    return errors::or_no_memory(errors::no_memory_to_decode, path, [&] {
        Opened source = open_source(path);
        return source.format.decode(std::move(source.file), path, max_bytes, progress);
    });
}

std::unique_ptr<ImageReader> open_image(const std::string& path, Decoding decoding, std::uint64_t max_bytes,
                                        Progress* progress)
{
    return errors::or_no_memory(errors::no_memory_to_decode, path,
                                [&] { return open_reader(path, decoding, max_bytes, progress); });
}

OpenedImage open_image_once(const std::string& path, Decoding decoding, std::uint64_t max_bytes,
                            Progress* progress)
{
    return errors::or_no_memory(errors::no_memory_to_decode, path, [&] {
        Opened source = open_source(path);
        OpenedImage opened;
        // Read before the reader is made, since reader_of gives the file away. Damaged metadata
        // does not stop the opening: it is left at its defaults.
        opened.metadata = metadata_of(source, path);
        std::rewind(source.file.get());
        opened.reader = reader_of(source, path, decoding, max_bytes, progress);
        return opened;
    });
}

// A file that can't be opened also gives default metadata here, so the result does not tell a
// missing file from one with nothing to say.
Metadata read_file_metadata(const std::string& path)
{
    try {
        Opened source = open_source(path);
        return metadata_of(source, path);
    } catch (const Error&) {
        return {};  // the decoders say what is wrong with the file
    }
}

std::vector<InputFormatInfo> input_formats()
{
    std::vector<InputFormatInfo> all;
    for (const SourceFormat* format : kFormats) {
        std::vector<InputFormatInfo> read = format->formats();
        all.insert(all.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return all;
}

namespace {

// read_image_info from `source`, open at its start.
ImageInfo info_of(Opened& source, const std::string& path)
{
    // Where the header does not tell, the picture is decoded whole.
    return errors::or_no_memory(errors::no_memory_to_decode, path, [&] {
        // This may read far into the file, so it is rewound before the metadata is looked for.
        ImageInfo info = source.format.info(source.file.get(), path, kMaxDecodedBytes);
        std::rewind(source.file.get());
        info.orientation = source.format.metadata(source.file.get(), path).orientation;
        // The size returned is that of the upright picture, though `orientation` stays set: a 4000
        // x 3000 picture stored on its side is reported as 3000 x 4000, and a caller must not swap
        // the sides again.
        upright_size(info.width, info.height, info.orientation);
        return info;
    });
}

}  // namespace

ImageInfo read_image_info(const std::string& path)
{
    return errors::or_no_memory(errors::no_memory_to_decode, path, [&] {
        Opened source = open_source(path);
        return info_of(source, path);
    });
}

ReducedImage read_reduced(const std::string& path, int bound, const std::atomic<bool>* cancel)
{
    return read_reduced(path, bound, cancel, kOversample);
}

namespace {

// read_reduced from `source`, open at its start; `metadata`: null to read
// it from the file once reduced, as the formats that learn it as they
// decode need.
ReducedImage reduce_opened(Opened source, const std::string& path, int bound, const std::atomic<bool>* cancel,
                           int oversample, const Metadata* known)
{
    // Checked here as well as in read_reduced, because OpenedSource::reduced comes straight to
    // this function.
    if (bound < 1)
        throw errors::bad_bound();
    // Made just to carry `cancel` to the Progress, which the decoder hears of; the reducer is
    // given the same flag.
    Options options;
    options.cancel = cancel;
    Progress progress(options, path);
    try {
        return errors::or_no_memory(errors::no_memory_to_decode, path, [&] {
            AreaReducer reducer(bound, cancel);
            read_through(std::move(source), path, reducer, bound, kMaxDecodedBytes, &progress, kCoefficientBudget,
                         oversample);
            Image image = reducer.finish();
            // Every way of reading gives the stored picture; the small result is
            // what is turned.
            Metadata metadata = known ? *known : read_file_metadata(path);
            // Must come before the orientation and the profile are used, since some formats learn
            // them while decoding.
            learn_from(image.metadata, metadata);
            // Turning after the reduction moves at most bound x bound pixels instead of the full
            // picture. The sizes below are read after it, so they are the upright ones.
            image = upright(std::move(image), metadata.orientation);
            ReducedImage reduced;
            reduced.width = image.width;
            reduced.height = image.height;
            reduced.channels = image.channels;
            reduced.pixels = image.pixels.take_vector();
            reduced.full_width = reducer.full_width();
            reduced.full_height = reducer.full_height();
            // The reducer saw the picture as stored, so its full size is turned too, to agree with
            // the reduced sides.
            upright_size(reduced.full_width, reduced.full_height, metadata.orientation);
            reduced.icc = carried_into(metadata, reduced.channels).icc;
            return reduced;
        });
    } catch (const Cancelled&) {
        // Cancelled is how the work is stopped inside; callers get the error for a cancelled
        // reduced read, with the path.
        throw errors::reduced_read_cancelled(path);
    }
}

}  // namespace

ReducedImage read_reduced(const std::string& path, int bound, const std::atomic<bool>* cancel, int oversample)
{
    // Before the file is opened, so that a bad bound is reported even when the path is bad too.
    if (bound < 1)
        throw errors::bad_bound();
    // With null metadata the path is opened a second time after the reduction, so the file must
    // still be there and unchanged by then.
    return reduce_opened(open_source(path), path, bound, cancel, oversample, nullptr);
}

struct OpenedSource::Open {
    Opened source;
};

// Throws what open_source throws, so an object that exists began with an open, non-empty file
// whose format is known.
OpenedSource::OpenedSource(const std::string& path) : open_(new Open{open_source(path)}), path_(path) {}

// Defined here, where Open is a complete type and can be deleted.
OpenedSource::~OpenedSource() = default;

const std::string& OpenedSource::path() const { return path_; }

ImageInfo OpenedSource::info()
{
    // The calls share one file position, so each starts by rewinding and they can come in varying
    // order before the pixels are read.
    std::rewind(open_->source.file.get());
    return info_of(open_->source, path_);
}

Metadata OpenedSource::metadata()
{
    std::rewind(open_->source.file.get());
    return metadata_of(open_->source, path_);
}

// The file's first `most` bytes, or the whole file when it is shorter; 0 gives an empty vector.
std::vector<std::uint8_t> OpenedSource::bytes(std::size_t most)
{
    std::FILE* file = open_->source.file.get();
    std::rewind(file);
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[1 << 16];
    while (out.size() < most) {
        // Never asks past `most`: for 100,000 the reads ask for 65,536 and then 34,464 bytes. A
        // 70,000-byte file gives 4,464 on the second, and the short count ends the loop.
        const std::size_t asked = std::min(sizeof chunk, most - out.size());
        const std::size_t n = std::fread(chunk, 1, asked, file);
        out.insert(out.end(), chunk, chunk + n);
        if (n < asked) break;
    }
    // The rewind above also cleared the error flag, so this speaks of the reads just made.
    if (std::ferror(file)) throw errors::read_failed(path_, errno);
    return out;
}

// Gives the file away to the decoder, so the pixels can be read once per object, by this or by
// reduced(). The null file left behind is what both test for.
Image OpenedSource::decode(std::uint64_t max_bytes, Progress* progress)
{
    if (!open_->source.file) throw Error(detail::quoted(path_) + ": its pixels were read already");
    std::rewind(open_->source.file.get());
    return errors::or_no_memory(errors::no_memory_to_decode, path_, [&] {
        return open_->source.format.decode(std::move(open_->source.file), path_, max_bytes, progress);
    });
}

ReducedImage OpenedSource::reduced(int bound, const std::atomic<bool>* cancel, int oversample,
                                   const Metadata& metadata)
{
    if (!open_->source.file) throw Error(detail::quoted(path_) + ": its pixels were read already");
    std::rewind(open_->source.file.get());
    // Passing the caller's metadata spares reduce_opened the second opening of the path. The move
    // leaves the file here null, which marks the pixels as read.
    return reduce_opened(std::move(open_->source), path_, bound, cancel, oversample, &metadata);
}

}  // namespace tesslib
