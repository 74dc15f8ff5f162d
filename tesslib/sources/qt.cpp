// The older formats that no other entry claims (GIF, BMP, TIFF, ...),
// through the Qt plug-ins named in kPlugins and no other. Only QtGui's image
// classes are used: no QGuiApplication.
#include "base/image.h"
#include "job/progress.h"
#include "reduce/area_reducer.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tesslib::detail {
namespace {

// Qt's allocation limit is one number for the whole process, read by every
// reader on every thread, the window's clipboard among them. It is set once,
// here, as the library is loaded, before any thread of the program reads a
// picture, and never again, so that no read sees a value meant for another.
// Qt may hold a 16-bit picture at 8 bytes a pixel before it becomes ours at
// 3 or 4: Qt has three times the library's limit. A call with a smaller
// limit holds to it through the size a plug-in announces and the decoded one.
[[maybe_unused]] const bool kAllocationLimitSet = [] {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    QImageReader::setAllocationLimit(int(std::min<std::uint64_t>((kMaxDecodedBytes / kMiB + 1) * 3, INT_MAX)));
    return true;
}();

// The plug-ins read here, each asked in this order whether the content is
// its format; the first that says so reads it, and no other plug-in is ever
// asked, not even to recognise a file. "ppm" reads PBM, PGM and PPM, "ico"
// ICO and CUR. TGA has no signature and comes before ICO, whose test takes
// an uncompressed TGA for an icon. Not read: MNG (its plug-in spins for
// minutes on a 90-byte file whose empty loop repeats 2^31 times), SVG (a
// drawing rendered at a size of its choosing, through an XML parser), WBMP
// (a WAP phone's bitmap, whose only signature is two zero bytes), ICNS (an
// Apple icon container whose large entries are PNG or JPEG 2000), and Qt's
// JPEG, PNG, WebP and HEIF plug-ins: a file of those formats that the
// library's own entries did not claim is not one they read.
// Beside each, what input_formats() lists for it: the formats it reads and
// their files' extensions, space-separated, the usual one first.
struct ReadFormat {
    const char* name = nullptr;
    const char* extensions = nullptr;
};
struct Plugin {
    const char* name;  // as Qt's QImageReader knows it
    ReadFormat formats[3];
};
constexpr Plugin kPlugins[] = {
    {"gif", {{"GIF", ".gif"}}},
    {"bmp", {{"BMP", ".bmp .dib"}}},
    {"tiff", {{"TIFF", ".tif .tiff"}}},
    {"ppm", {{"PBM", ".pbm"}, {"PGM", ".pgm"}, {"PPM", ".ppm .pnm"}}},
    {"xpm", {{"XPM", ".xpm"}}},
    {"xbm", {{"XBM", ".xbm"}}},
    {"tga", {{"TGA", ".tga"}}},
    {"ico", {{"ICO", ".ico"}, {"CUR", ".cur"}}},
};


// Qt's TGA plug-in reads only uncompressed true colour (type 2) of 16, 24
// or 32 bits in a file that ends with TGA 2.0's footer, and says so on
// standard error for every file it is asked about that is not one: it is
// asked only about a file that is one.
bool may_be_tga(std::FILE* file)
{
    static constexpr char kFooter[] = "TRUEVISION-XFILE.";  // and its NUL
    unsigned char header[18] = {};
    char footer[sizeof kFooter] = {};
    const long at = std::ftell(file);
    std::rewind(file);
    bool whole = std::fread(header, 1, sizeof header, file) == sizeof header;
    whole = whole && std::fseek(file, -long(sizeof footer), SEEK_END) == 0
            && std::fread(footer, 1, sizeof footer, file) == sizeof footer;
    std::fseek(file, at, SEEK_SET);
    const int depth = header[16];
    return whole && header[2] == 2 && (depth == 16 || depth == 24 || depth == 32)
           && std::memcmp(footer, kFooter, sizeof footer) == 0;
}

// Whether the file starts as a GIF does. Qt's GIF reader does not look:
// asked whether it can read a file, it decodes whatever follows six bytes.
bool is_gif(std::FILE* file)
{
    unsigned char head[6] = {};
    const long at = std::ftell(file);
    std::rewind(file);
    const bool gif = std::fread(head, 1, sizeof head, file) == sizeof head
                     && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
    std::fseek(file, at, SEEK_SET);
    return gif;
}

// A reader of `path` (open as `file`) through the first of kPlugins that
// recognises the file's content, with Qt's own detection off: the file's
// name plays no part. Throws Error when none recognises it.
class PluginReader {
public:
    PluginReader(std::FILE* file, const std::string& path)
    {
        for (const Plugin& entry : kPlugins) {
            const char* plugin = entry.name;
            if (std::strcmp(plugin, "tga") == 0 && !may_be_tga(file))
                continue;
            if (std::strcmp(plugin, "gif") == 0 && !is_gif(file))
                continue;
            reader_ = std::make_unique<QImageReader>(QString::fromStdString(path), plugin);
            reader_->setAutoDetectImageFormat(false);
            reader_->setAutoTransform(false);
            if (reader_->canRead()) {
                plugin_ = plugin;
                return;
            }
            if (reader_->error() == QImageReader::DeviceError)
                throw errors::read_failed(path, 0, reader_->errorString().toStdString());
        }
        throw errors::not_an_image(path);
    }
    QImageReader* operator->() const { return reader_.get(); }
    // The name in kPlugins of the plug-in that reads the file.
    const QByteArray& plugin() const { return plugin_; }

private:
    std::unique_ptr<QImageReader> reader_;
    QByteArray plugin_;
};

bool is_grey(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

// Qt's formats of 16-bit integer samples; the floating-point ones, made by
// HDR formats, are read at 8 bits as before.
bool is_16_bit(QImage::Format format)
{
    return format == QImage::Format_Grayscale16 || format == QImage::Format_RGBX64
           || format == QImage::Format_RGBA64 || format == QImage::Format_RGBA64_Premultiplied;
}

int channels_for(const QImage& image)
{
    if (is_grey(image.format()))
        return 1;
    return image.hasAlphaChannel() ? 4 : 3;
}

QImage::Format qt_format_for(int channels, int depth)
{
    switch (channels) {
    case 1:
        return depth == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    case 3:
        return depth == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888;
    default:  // not premultiplied, like PNG's RGBA
        return depth == 16 ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
    }
}

// Reads forward through a file whose length is known, so that skipping past
// the end is noticed (fseek allows it).
class Cursor {
public:
    explicit Cursor(std::FILE* file) : file_(file)
    {
        if (std::fseek(file_, 0, SEEK_END) == 0)
            size_ = std::ftell(file_);
        std::rewind(file_);
    }
    long size() const { return size_; }
    // -1 at the end of the file.
    int byte()
    {
        if (pos_ >= size_)
            return -1;
        ++pos_;
        return std::fgetc(file_);
    }
    bool skip(long n)
    {
        if (n > size_ - pos_)
            return false;
        pos_ += n;
        return std::fseek(file_, pos_, SEEK_SET) == 0;
    }
    std::uint32_t le(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(std::max(byte(), 0)) << (8 * i);
        return v;
    }

private:
    std::FILE* file_;
    long size_ = 0;
    long pos_ = 0;
};

// GIF data sub-blocks: a length byte, that many bytes, up to a zero length.
bool skip_sub_blocks(Cursor& in)
{
    for (;;) {
        const int n = in.byte();
        if (n <= 0)
            return n == 0;
        if (!in.skip(n))
            return false;
    }
}

// What gif_frame_pixels says besides a count.
constexpr std::int64_t kGifFileEnds = -1;
// A code that no valid stream holds (a string not yet in the table): Qt's
// reader stops there, or reads on from entries it never wrote, and in a
// small file gives what it has so far as the picture.
constexpr std::int64_t kGifDataDamaged = -2;

// How many pixels a GIF frame's LZW data gives, counted as Qt's reader
// decodes them (a code past the table repeats the last string and one more
// pixel, as for the code about to be added; nothing after the end code),
// up to `wanted`.
std::int64_t gif_frame_pixels(Cursor& in, int code_bits, std::int64_t wanted)
{
    constexpr int kMaxCodes = 1 << 12;
    if (code_bits > 12)
        return kGifDataDamaged;  // Qt's reader reads none of it
    const int clear = 1 << code_bits;
    const int end = clear + 1;
    std::vector<std::uint16_t> length(kMaxCodes, 1);  // of each code's string
    int width = code_bits + 1;
    int next = clear + 2;  // the code the table adds next
    int limit = 2 * clear;
    int previous = -1;     // no string yet: the next code stands for itself
    std::int64_t pixels = 0;
    std::uint32_t bits = 0;
    int held = 0;
    bool ended = false;
    for (;;) {
        const int size = in.byte();
        if (size < 0)
            return kGifFileEnds;
        if (size == 0)
            return pixels;
        for (int i = 0; i < size; ++i) {
            if (ended || pixels >= wanted) {
                if (!in.skip(size - i))
                    return kGifFileEnds;
                break;
            }
            const int byte = in.byte();
            if (byte < 0)
                return kGifFileEnds;
            bits |= std::uint32_t(byte) << held;
            held += 8;
            while (held >= width && !ended) {
                const int code = int(bits & ((1u << width) - 1));
                bits >>= width;
                held -= width;
                if (code == clear) {
                    if (previous >= 0) {
                        width = code_bits + 1;
                        limit = 2 * clear;
                        next = clear + 2;
                    }
                    previous = -1;
                } else if (code == end) {
                    ended = true;
                } else if (previous < 0) {
                    pixels += 1;
                    previous = code;
                } else {
                    // The string's prefix must already be in the table (the
                    // roots are).
                    const int prefix = code >= next ? previous : code;
                    if (prefix >= next || prefix == clear || prefix == end)
                        return kGifDataDamaged;
                    const int string = length[std::size_t(prefix)] + (code >= next ? 1 : 0);
                    pixels += string;
                    if (next < kMaxCodes) {
                        if (previous >= next || previous == clear || previous == end)
                            return kGifDataDamaged;
                        length[std::size_t(next)] = std::uint16_t(length[std::size_t(previous)] + 1);
                        ++next;
                        if (next >= limit && limit < kMaxCodes) {
                            limit *= 2;
                            ++width;
                        }
                    }
                    previous = code;
                }
            }
        }
    }
}

enum class GifFirstFrame { Whole, Cut, Short };

// Qt's GIF reader shows whatever part of the first frame arrived: walk the
// blocks up to the end of that frame's data (Cut when the file ends first),
// and count the frame's pixels in it (Short when they are too few).
GifFirstFrame gif_first_frame(Cursor& in)
{
    if (!in.skip(10))
        return GifFirstFrame::Cut;
    const int screen_flags = in.byte();
    if (screen_flags < 0 || !in.skip(2))
        return GifFirstFrame::Cut;
    if ((screen_flags & 0x80) && !in.skip(3L << ((screen_flags & 7) + 1)))
        return GifFirstFrame::Cut;
    for (;;) {
        switch (in.byte()) {
        case 0x21:  // extension: label, sub-blocks
            if (in.byte() < 0 || !skip_sub_blocks(in))
                return GifFirstFrame::Cut;
            break;
        case 0x2c: {  // image: descriptor, colour table, code size, sub-blocks
            if (!in.skip(4))
                return GifFirstFrame::Cut;
            const std::int64_t area = std::int64_t(in.le(2)) * std::int64_t(in.le(2));
            const int flags = in.byte();
            if (flags < 0 || ((flags & 0x80) && !in.skip(3L << ((flags & 7) + 1))))
                return GifFirstFrame::Cut;
            const int code_bits = in.byte();
            if (code_bits < 0)
                return GifFirstFrame::Cut;
            const std::int64_t pixels = gif_frame_pixels(in, code_bits, area);
            if (pixels == kGifFileEnds)
                return GifFirstFrame::Cut;
            return pixels == kGifDataDamaged || pixels < area ? GifFirstFrame::Short : GifFirstFrame::Whole;
        }
        default:  // a trailer before any image, or junk: Qt's to judge
            return GifFirstFrame::Whole;
        }
    }
}

// Qt's BMP reader fills missing rows of an uncompressed BMP with black.
bool bmp_pixels_complete(Cursor& in)
{
    if (!in.skip(10))
        return false;
    const std::uint64_t offset = in.le(4);
    const std::uint32_t header_size = in.le(4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    if (header_size == 12) {
        width = std::int16_t(in.le(2));
        height = std::int16_t(in.le(2));
        in.le(2);
        bits = in.le(2);
    } else {
        width = std::int32_t(in.le(4));
        height = std::int32_t(in.le(4));
        in.le(2);
        bits = in.le(2);
        compression = in.le(4);
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || width <= 0 || bits == 0 || bits > 32)
        return true;  // run-length coded or odd: Qt's to judge
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
    return offset + stride * rows <= std::uint64_t(in.size());
}

// What a file that Qt would read in part lacks: its end, or (a GIF's first
// frame) pixels that its data never gives.
enum class Missing { Nothing, End, Pixels };

Missing missing_part(std::FILE* file)
{
    const bool gif = is_gif(file);
    unsigned char head[2] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    Cursor in(file);
    if (gif) {
        switch (gif_first_frame(in)) {
        case GifFirstFrame::Cut:
            return Missing::End;
        case GifFirstFrame::Short:
            return Missing::Pixels;
        case GifFirstFrame::Whole:
            return Missing::Nothing;
        }
    }
    if (n >= 2 && head[0] == 'B' && head[1] == 'M' && !bmp_pixels_complete(in))
        return Missing::End;
    return Missing::Nothing;
}

Metadata metadata_of(const QImage& decoded)
{
    Metadata m;
    if (decoded.colorSpace().isValid()) {
        const QByteArray icc = decoded.colorSpace().iccProfile();
        m.icc.assign(icc.begin(), icc.end());
    }
    const QImage fresh(1, 1, decoded.format());
    if (decoded.dotsPerMeterX() != fresh.dotsPerMeterX() || decoded.dotsPerMeterY() != fresh.dotsPerMeterY())
        m.density = Density{double(decoded.dotsPerMeterX()), double(decoded.dotsPerMeterY())};
    return m;
}

QSize within(QSize full, int fit)
{
    int width = 0;
    int height = 0;
    fit_within(full.width(), full.height(), fit, &width, &height);
    return {width, height};
}

// The picture as Qt's plug-in decodes it. With `fit`, a plug-in that can
// scale as it decodes delivers it within fit x fit, `*scaled` says so, and
// `full` receives the size the file announces. The reader and its plug-in
// are gone on return: a plug-in may keep a reference to the picture, which
// would make the conversion after it a copy.
QImage read_with_qt(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress,
                    int fit, QSize* full, bool* scaled)
{
    PluginReader reader(file, path);

    // Not every plugin can tell the size before reading; Qt's allocation limit
    // guards those.
    const QSize announced = reader->size();
    if (announced.isValid())
        check_decoded_size(path, std::uint64_t(std::max(announced.width(), 0)),
                           std::uint64_t(std::max(announced.height(), 0)),
                           is_grey(reader->imageFormat()) ? 1 : 3, max_bytes,
                           is_16_bit(reader->imageFormat()) ? 16 : 8);
    if (full)
        *full = announced;
    *scaled = fit > 0 && announced.isValid() && reader->supportsOption(QImageIOHandler::ScaledSize);
    if (*scaled)
        reader->setScaledSize(within(announced, fit));

    // Qt's plugins decode in one call, which nothing can stop part way.
    if (progress)
        progress->check();
    QImage decoded;
    if (!reader->read(&decoded)) {
        if (reader->error() == QImageReader::UnsupportedFormatError)
            throw errors::not_an_image(path);
        // Qt's readers fail alike on damage and on a picture they could not
        // allocate; for a size they announced, which allocation is asked.
        if (announced.isValid() && QImage(announced, QImage::Format_ARGB32).isNull())
            throw errors::no_memory_to_decode(path);
        throw errors::damaged(path, reader->errorString().toStdString());
    }
    return decoded;
}

// Qt's 16-bit samples, in the machine's order and four to an RGB pixel
// (RGBX64), become Image's big-endian ones, packed, in the same buffer:
// every sample moves to where it is or before, so each pixel is read whole
// before it is written.
void pack_16_bit(std::uint8_t* bits, int width, int height, std::size_t line, int channels)
{
    const int step = channels == 1 ? 1 : 4;
    std::uint8_t* out = bits;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bits + std::size_t(y) * line;
        for (int x = 0; x < width; ++x, in += 2 * step) {
            std::uint16_t pixel[4];
            std::memcpy(pixel, in, std::size_t(2 * channels));
            for (int c = 0; c < channels; ++c, out += 2) {
                out[0] = std::uint8_t(pixel[c] >> 8);
                out[1] = std::uint8_t(pixel[c]);
            }
        }
    }
}

// The picture's bytes become the Image's: rows that Qt pads to four bytes
// are packed in place, and the buffer is adopted, not copied.
Image adopt(QImage picture, int channels, int depth)
{
    const auto held = std::make_shared<QImage>(std::move(picture));
    const int width = held->width();
    const int height = held->height();
    // Qt's own copy, once no other image shares it: bits() copies nothing.
    std::uint8_t* bits = held->bits();
    const std::size_t stride = std::size_t(width) * std::size_t(channels * depth / 8);
    const std::size_t line = std::size_t(held->bytesPerLine());
    if (depth == 16) {
        pack_16_bit(bits, width, height, line, channels);
    } else if (line != stride) {
        for (int y = 1; y < height; ++y)
            std::memmove(bits + std::size_t(y) * stride, bits + std::size_t(y) * line, stride);
    }
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.depth = depth;
    image.pixels = Pixels(bits, stride * std::size_t(height), held);
    return image;
}

// With `fit`, a plug-in that can scale as it decodes delivers the picture
// within fit x fit, and `full` receives the input's size: the one the file
// announces when the plug-in scaled, else the decoded one; the samples are
// then 8 bits, as the reduced read wants them. Else a picture Qt decodes to
// 16 bits a sample stays at 16.
void repaint_uncovered_gif_screen(std::FILE* file, QImage& picture);

Image decode(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress, int fit,
             QSize* full)
{
    const Missing missing = missing_part(file);
    if (missing == Missing::End)
        throw errors::truncated(path);

    bool scaled = false;
    QImage picture = read_with_qt(file, path, max_bytes, progress, fit, full, &scaled);
    // After the read, so that a size too large is what is said first.
    if (missing == Missing::Pixels)
        throw errors::damaged(path, "part of its picture is missing from its data");
    if (!scaled && is_gif(file))
        repaint_uncovered_gif_screen(file, picture);
    // Judged on the picture as decoded, before any conversion or copy.
    const int channels = channels_for(picture);
    const int depth = is_16_bit(picture.format()) ? 16 : 8;
    // The size a whole decode keeps, however this one keeps it.
    check_decoded_size(path, std::uint64_t(picture.width()), std::uint64_t(picture.height()), channels,
                       max_bytes, depth);
    const int kept = fit > 0 ? 8 : depth;
    // The profile is kept apart and the pixels taken as they are, as for
    // PNG and JPEG; so is the density, unless it is only QImage's default.
    const Metadata metadata = metadata_of(picture);
    picture.setColorSpace(QColorSpace());
    // In place where the new format is no wider (Qt's 32-bit pixels to ours),
    // so that one picture is held; a palette or 16 bits is widened into a
    // second one, and the first is freed at once.
    picture.convertTo(qt_format_for(channels, kept));
    if (picture.isNull() || picture.format() != qt_format_for(channels, kept))
        throw errors::no_memory_to_decode(path);

    if (progress)
        progress->step(0.9);
    // A plug-in's announced size may differ from what it decodes (a GIF's
    // first frame and its screen): unscaled, the picture itself is the truth.
    if (full && (!scaled || !full->isValid()))
        *full = picture.size();
    Image image = adopt(std::move(picture), channels, kept);
    image.metadata = metadata;
    return image;
}

// What Qt's GIF reader makes of a file's first frame, from the blocks before
// its pixels: Qt 6 believes the logical screen whatever the frame's size
// (where the screen is 0, the frame's extent counts), and gives ARGB where
// the frame's graphic control extension names a transparent index. False
// when the file ends before the first image descriptor.
struct GifHeader {
    int width = 0;
    int height = 0;
    bool transparent = false;
    // The first frame's place, whether it brings its own colour table, and
    // the screen's background colour from the global table (black without).
    QRect frame;
    bool local_table = false;
    QRgb background = qRgb(0, 0, 0);
};

bool read_gif_header(Cursor& in, GifHeader* out)
{
    if (!in.skip(6))
        return false;
    const int screen_width = int(in.le(2));
    const int screen_height = int(in.le(2));
    const int screen_flags = in.byte();
    const int background = in.byte();
    if (screen_flags < 0 || background < 0 || !in.skip(1))
        return false;
    if (screen_flags & 0x80) {
        const int entries = 2 << (screen_flags & 7);
        for (int i = 0; i < entries; ++i) {
            const int r = in.byte(), g = in.byte(), b = in.byte();
            if (b < 0)
                return false;
            if (i == background)
                out->background = qRgb(r, g, b);
        }
    }
    for (;;) {
        switch (in.byte()) {
        case 0x21: {  // extension: label, sub-blocks
            const int label = in.byte();
            if (label == 0xf9) {  // graphic control: its first byte's low bit
                const int size = in.byte();
                if (size < 1)
                    return false;
                const int flags = in.byte();
                if (flags < 0 || !in.skip(size - 1))
                    return false;
                out->transparent = (flags & 1) != 0;
            } else if (label < 0) {
                return false;
            }
            if (!skip_sub_blocks(in))
                return false;
            break;
        }
        case 0x2c: {  // the first image descriptor
            const int left = int(in.le(2));
            const int top = int(in.le(2));
            const int frame_width = int(in.le(2));
            const int frame_height = int(in.le(2));
            const int frame_flags = in.byte();
            if (frame_flags < 0)
                return false;
            out->frame = QRect(left, top, frame_width, frame_height);
            out->local_table = (frame_flags & 0x80) != 0;
            out->width = screen_width > 0 ? screen_width : left + frame_width;
            out->height = screen_height > 0 ? screen_height : top + frame_height;
            return true;
        }
        default:  // a trailer before any image, or junk: the decode judges it
            return false;
        }
    }
}

// Qt's GIF reader paints the part of the screen that a first frame leaves
// uncovered before it reads that frame's own colour table, and from that
// table: with whatever the heap held. Painted again here as it should be,
// transparent where the frame has a transparent index, else the screen's
// background colour.
void repaint_uncovered_gif_screen(std::FILE* file, QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return;
    Cursor in(file);
    GifHeader gif;
    if (!read_gif_header(in, &gif) || !gif.local_table)
        return;
    const QRect frame = gif.frame.intersected(picture.rect());
    if (frame == picture.rect())
        return;
    const QRgb fill = gif.transparent ? qRgba(0, 0, 0, 0) : gif.background;
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (!frame.contains(x, y))
                row[x] = fill;
    }
}

// Whether a plug-in's palette or bitmap always decodes opaque: BMP's and
// TIFF's colour maps hold no alpha, and the only palette the PBM, PGM and
// PPM plug-in gives is PBM's black and white, as XBM's. Elsewhere (XPM's
// "None" colour) only the decode tells.
bool opaque_palette(const QByteArray& plugin)
{
    for (const char* name : {"bmp", "tiff", "ppm", "xbm"}) {
        if (plugin == name)
            return true;
    }
    return false;
}

// What decode_qt would give, from the header as Qt's reader tells it, or as
// read here for GIF, whose plug-in tells no pixel format (and a size other
// than the one it decodes when the screen dwarfs the frame). Where neither
// tells (XPM's palettes, a plug-in that names no pixel format or size for a
// file), from a whole decode.
ImageInfo qt_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    {
        const PluginReader reader(file, path);
        const QSize size = reader->size();
        const QImage::Format format = reader->imageFormat();
        auto checked = [&](int width, int height, int channels, int depth = 8) -> ImageInfo {
            check_decoded_size(path, std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)),
                               channels, max_bytes, depth);
            return {width, height, channels, depth};
        };
        GifHeader gif;
        if (reader.plugin() == "gif") {
            Cursor in(file);
            if (read_gif_header(in, &gif))
                return checked(gif.width, gif.height, gif.transparent ? 4 : 3);
        }
        const bool palette = format == QImage::Format_Indexed8 || format == QImage::Format_Mono
                             || format == QImage::Format_MonoLSB;
        const bool told = size.isValid() && format != QImage::Format_Invalid
                          && (!palette || opaque_palette(reader.plugin()));
        if (told) {
            const bool alpha = !palette && QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
            return checked(size.width(), size.height(), is_grey(format) ? 1 : alpha ? 4 : 3,
                           is_16_bit(format) ? 16 : 8);
        }
    }
    std::rewind(file);
    const Image image = decode(file, path, max_bytes, nullptr, 0, nullptr);
    return {image.width, image.height, image.channels, image.depth};
}

Image decode_qt(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    return decode(file.get(), path, max_bytes, progress, 0, nullptr);
}

// Whole, or within the bound where the plug-in can scale as it decodes.
void reduce_qt(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer)
{
    QSize full;
    const Image image = decode(file.get(), path, reduction.max_bytes, nullptr, reduction.bound, &full);
    reducer.set_full_size(full.width(), full.height());
    reducer.feed(image);
}

// Qt's readers report EXIF's turns as their own transformations.
int orientation_from_qt(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

// The orientation as the plug-in reports it from the header; the profile
// and density come with the decoded picture (metadata_of).
Metadata qt_metadata(std::FILE* file, const std::string& path)
{
    const PluginReader reader(file, path);
    Metadata m;
    m.orientation = orientation_from_qt(reader->transformation());
    return m;
}

// Whatever no other entry claimed is judged by kPlugins.
bool recognises_any(const std::uint8_t*, std::size_t) { return true; }

// What kPlugins read, of the plug-ins this machine has.
std::vector<InputFormatInfo> qt_formats()
{
    const QList<QByteArray> found = QImageReader::supportedImageFormats();
    std::vector<InputFormatInfo> formats;
    for (const Plugin& plugin : kPlugins) {
        if (!found.contains(QByteArray(plugin.name)))
            continue;
        for (const ReadFormat& format : plugin.formats) {
            if (!format.name)
                break;
            InputFormatInfo info{.name = format.name, .extensions = {}, .qt_plugin = true};
            for (const QByteArray& ext : QByteArray(format.extensions).split(' '))
                info.extensions.push_back(ext.toStdString());
            formats.push_back(std::move(info));
        }
    }
    return formats;
}

}  // namespace

extern const SourceFormat qt_source = {recognises_any, qt_info,     decode_qt,  nullptr,
                                       reduce_qt,      qt_metadata, qt_formats};

}  // namespace tesslib::detail
