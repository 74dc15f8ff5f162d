#include <tesslib/tesslib.h>

#include "base/image.h"
#include "base/output_format.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "jpeg/jpeg_grid.h"
#include "jpeg/jpeg_writer.h"
#include "metadata/colour.h"
#include "metadata/orientation.h"
#include "png/png_grid.h"
#include "png/png_writer.h"
#include "output/qt_writer.h"
#include "output/sink.h"
#include "sources/sources.h"

#include <QSaveFile>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tesslib {

namespace {

// The shares of the whole that the stages take: decoding a source that is
// decoded before the grid begins, and, for PNG, compressing before writing.
constexpr double kDecoded = 0.3;
constexpr double kPngCompressed = 0.9;

// Everything that can be judged without the source, judged first so that a
// bad request reads and writes nothing.
OutputFormat check_request(const std::string& dst, int cols, int rows, int gap, const std::optional<std::string>& bg)
{
    const OutputFormat format = output_format_for(dst);
    if (bg) parse_colour(*bg);
    check_grid_counts(cols, rows, gap);
    return format;
}

// The canvas for a source of that shape, once the writer for `format` is
// known to take it: at the source's depth, but 8 bits for a JPEG.
GridLayout plan_output(const OutputFormat& format, int width, int height, int channels, int depth, int cols,
                       int rows, int gap, const std::optional<std::string>& bg)
{
    const int canvas_depth = format.kind == OutputKind::Jpeg ? 8 : depth;
    const GridLayout l =
        plan_grid(width, height, channels, cols, rows, gap, bg, format.kind == OutputKind::Png, canvas_depth);
    switch (format.kind) {
    case OutputKind::Png: PngWriter::check(l.width, l.height, l.channels, l.depth); break;
    case OutputKind::Jpeg: JpegWriter::check(l.width, l.height, l.channels); break;
    case OutputKind::Qt: check_qt_canvas(l); break;
    }
    return l;
}

// A picture turned upright, handed out a row at a time.
class UprightRows final : public ImageReader {
public:
    explicit UprightRows(Image image)
        : ImageReader(image.width, image.height, image.channels, image.depth), image_(std::move(image))
    {
    }
    void read_row(std::uint8_t* out) override { std::memcpy(out, image_.row(next_++), image_.stride()); }
    void finish() override {}
    const Image* picture() const override { return &image_; }

private:
    Image image_;
    int next_ = 0;
};

// The source upright. A turned picture cannot be read a row at a time, so
// it is held whole: its rows are placed where they belong a band at a time
// as they are decoded, with no second copy of the picture.
std::unique_ptr<ImageReader> upright_source(std::unique_ptr<ImageReader> source, int orientation)
{
    if (orientation < 2 || orientation > 8) return source;
    Image upright_image;
    upright_image.width = source->width();
    upright_image.height = source->height();
    upright_size(upright_image.width, upright_image.height, orientation);
    upright_image.channels = source->channels();
    upright_image.depth = source->depth();
    const std::size_t pixel_bytes = std::size_t(upright_image.bytes_per_pixel());
    const std::size_t stride = source->row_bytes();
    upright_image.pixels.resize(stride * std::size_t(source->height()));
    if (const Image* whole = source->picture()) {
        place_rows(whole->pixels.data(), 0, source->height(), source->width(), source->height(), pixel_bytes,
                   orientation, upright_image.pixels.data());
    } else {
        constexpr int kBand = 64;
        std::vector<std::uint8_t> band(stride * kBand);
        for (int first = 0; first < source->height(); first += kBand) {
            const int count = std::min(kBand, source->height() - first);
            for (int y = 0; y < count; ++y) source->read_row(band.data() + std::size_t(y) * stride);
            place_rows(band.data(), first, count, source->width(), source->height(), pixel_bytes, orientation,
                       upright_image.pixels.data());
        }
    }
    source->finish();
    return std::make_unique<UprightRows>(std::move(upright_image));
}

// A background colour is sRGB; in a grid that carries a profile its bands
// hold the same colour in that profile. Transparent bands stay as they are.
void express_fill_in(GridLayout& l, const Metadata& carried)
{
    if (carried.icc.empty()) return;
    const bool alpha = l.channels == 2 || l.channels == 4;
    if (alpha && l.fill[std::size_t(l.channels - 1)] == 0) return;
    if (l.channels <= 2) {
        l.fill[0] = srgb_in_profile({l.fill[0], l.fill[0], l.fill[0]}, carried.icc)[0];
        return;
    }
    const std::array<std::uint8_t, 3> c = srgb_in_profile({l.fill[0], l.fill[1], l.fill[2]}, carried.icc);
    std::copy(c.begin(), c.end(), l.fill.begin());
}

void open_for_writing(QSaveFile& file, const std::string& name)
{
    // Unbuffered, so that a short write reaches the writer, which retries it
    // and so learns the cause, rather than vanishing in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error("cannot write '" + name + "': " + file.errorString().toStdString());
}

// PNG and JPEG are made while the source is decoded, on every core.
void write_streamed(QSaveFile& file, const std::string& dst, const OutputFormat& format, ImageReader& source,
                    const GridLayout& l, const Metadata& carried, int png_compression,
                    Progress& progress)
{
    DeviceSink sink(file, dst);
    if (format.kind == OutputKind::Png) {
        PngWriter writer(sink, l.width, l.height, l.channels, l.depth, png_compression);
        writer.set_metadata(carried);
        open_for_writing(file, dst);
        write_png_grid(writer, source, l, progress, kPngCompressed);
    } else {
        open_for_writing(file, dst);
        write_jpeg_grid(sink, source, l, progress, carried);
    }
}

// Qt's writers want the whole canvas, made from the whole picture.
void write_qt(QSaveFile& file, const std::string& dst, const OutputFormat& format, const Image& source,
              const GridLayout& l, const Metadata& carried, Progress& progress)
{
    RowSource rows(source, l);
    open_for_writing(file, dst);
    write_with_qt(rows, format.extension, file, dst, progress, carried);
}

// Runs `write`, then commits; whatever went wrong, a cancel included, the
// old file stays and the temporary one goes.
template <class Write>
void write_and_commit(QSaveFile& file, const std::string& dst, const Progress& progress, Write&& write)
{
    try {
        write();
        progress.check();
        if (!file.commit()) throw Error("cannot write '" + dst + "': " + file.errorString().toStdString());
    } catch (const std::bad_alloc&) {
        file.cancelWriting();
        throw Error("not enough memory to write '" + dst + "'");
    } catch (...) {
        file.cancelWriting();
        throw;
    }
}

void compose(const std::string& src, const std::string& dst, int cols, int rows, int gap,
             const std::optional<std::string>& bg, const Options& options, Progress& progress)
{
    progress.check();
    const OutputFormat format = check_request(dst, cols, rows, gap, bg);
    const int png_compression = png_level(options.png_compression_level);
    // Read once the source is open, so that only a file the decoders take
    // is looked at.
    Metadata metadata;
    int orientation = 1;
    const auto read_metadata = [&] {
        metadata = read_file_metadata(src);
        if (options.apply_orientation) orientation = metadata.orientation;
    };
    // What the grid carries depends on its channels, known once planned.
    const auto plan = [&](int width, int height, int channels, int depth, Metadata& carried) {
        GridLayout layout = plan_output(format, width, height, channels, depth, cols, rows, gap, bg);
        if (options.keep_profile_and_resolution) carried = carried_into(metadata, layout.channels);
        express_fill_in(layout, carried);
        return layout;
    };

    // dst may be src itself: the new file only replaces it once complete,
    // and the source is read to its end before that.
    QSaveFile file(QString::fromStdString(dst));
    progress.stage(0, kDecoded);
    Metadata carried;
    if (format.kind == OutputKind::Qt) {
        Image decoded = decode_image(src, kMaxDecodedBytes, &progress);
        read_metadata();
        learn_from(decoded.metadata, metadata);
        const Image source = upright(std::move(decoded), orientation);
        const GridLayout layout = plan(source.width, source.height, source.channels, source.depth, carried);
        write_and_commit(file, dst, progress,
                         [&] { write_qt(file, dst, format, source, layout, carried, progress); });
    } else {
        // A PNG never holds the picture, so its decoder keeps to the least
        // memory; a JPEG holds it, and decodes on two cores.
        const bool png = format.kind == OutputKind::Png;
        std::unique_ptr<ImageReader> stored =
            open_image(src, png ? Decoding::LeastMemory : Decoding::Parallel, kMaxDecodedBytes, &progress);
        read_metadata();
        if (const Image* whole = stored->picture()) learn_from(whole->metadata, metadata);
        const std::unique_ptr<ImageReader> source = upright_source(std::move(stored), orientation);
        const GridLayout layout =
            plan(source->width(), source->height(), source->channels(), source->depth(), carried);
        write_and_commit(file, dst, progress,
                         [&] { write_streamed(file, dst, format, *source, layout, carried, png_compression, progress); });
    }
}

}  // namespace

void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg)
{
    create_image(src, dst, cols, rows, gap, bg, Options{});
}

void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg, const Options& options)
{
    Progress progress(options, dst);
    // Whatever a cancel broke on its way out, a cancel it was.
    try {
        compose(src, dst, cols, rows, gap, bg, options, progress);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        progress.check();
        throw Error("not enough memory to make '" + dst + "'");
    } catch (const Error&) {
        progress.check();
        throw;
    }
    progress.finish();
}

GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                   const std::optional<std::string>& bg)
{
    GridInfo info;
    if (cols >= 1 && rows >= 1 && gap >= 0) {
        const auto width = canvas_side(source.width, cols, gap);
        const auto height = canvas_side(source.height, rows, gap);
        if (width && height) {
            info.width = *width;
            info.height = *height;
        }
    }
    try {
        const OutputFormat format = check_request(dst, cols, rows, gap, bg);
        info.format = format_name(format);
        info.depth = format.kind == OutputKind::Jpeg || source.depth != 16 ? 8 : 16;
        plan_output(format, source.width, source.height, source.channels, source.depth, cols, rows, gap, bg);
    } catch (const Error& e) {
        info.refusal = e.what();
    }
    return info;
}

GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                   const std::optional<std::string>& bg, const Options& options)
{
    ImageInfo tile = source;
    if (!options.apply_orientation && source.orientation >= 5 && source.orientation <= 8)
        std::swap(tile.width, tile.height);
    return grid_info(tile, dst, cols, rows, gap, bg);
}

void check_colour(const std::string& bg)
{
    parse_colour(bg);
}

}  // namespace tesslib
