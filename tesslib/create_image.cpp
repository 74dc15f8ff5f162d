#include <tesslib/tesslib.h>

#include "base/image.h"
#include "base/output_format.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "jpeg/jpeg_grid.h"
#include "jpeg/jpeg_writer.h"
#include "png/png_grid.h"
#include "png/png_writer.h"
#include "output/qt_writer.h"
#include "output/sink.h"
#include "sources/sources.h"

#include <QSaveFile>

#include <memory>
#include <new>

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
// known to take it.
GridLayout plan_output(const OutputFormat& format, int width, int height, int channels, int cols, int rows,
                       int gap, const std::optional<std::string>& bg)
{
    const GridLayout l = plan_grid(width, height, channels, cols, rows, gap, bg, format.kind == OutputKind::Png);
    switch (format.kind) {
    case OutputKind::Png: PngWriter::check(l.width, l.height, l.channels); break;
    case OutputKind::Jpeg: JpegWriter::check(l.width, l.height, l.channels); break;
    case OutputKind::Qt: check_qt_canvas(l); break;
    }
    return l;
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
                    const GridLayout& l, int png_compression, Progress& progress)
{
    DeviceSink sink(file, dst);
    if (format.kind == OutputKind::Png) {
        PngWriter writer(sink, l.width, l.height, l.channels, png_compression);
        open_for_writing(file, dst);
        write_png_grid(writer, source, l, progress, kPngCompressed);
    } else {
        open_for_writing(file, dst);
        write_jpeg_grid(sink, source, l, progress);
    }
}

// Qt's writers want the whole canvas, made from the whole picture.
void write_qt(QSaveFile& file, const std::string& dst, const OutputFormat& format, const Image& source,
              const GridLayout& l, Progress& progress)
{
    RowSource rows(source, l);
    open_for_writing(file, dst);
    write_with_qt(rows, format.extension, file, dst, progress);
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
             const std::optional<std::string>& bg, int png_compression_level, Progress& progress)
{
    progress.check();
    const OutputFormat format = check_request(dst, cols, rows, gap, bg);
    const int png_compression = png_level(png_compression_level);

    // dst may be src itself: the new file only replaces it once complete,
    // and the source is read to its end before that.
    QSaveFile file(QString::fromStdString(dst));
    progress.stage(0, kDecoded);
    if (format.kind == OutputKind::Qt) {
        const Image source = decode_image(src, kMaxDecodedBytes, &progress);
        const GridLayout layout =
            plan_output(format, source.width, source.height, source.channels, cols, rows, gap, bg);
        write_and_commit(file, dst, progress, [&] { write_qt(file, dst, format, source, layout, progress); });
    } else {
        // A PNG never holds the picture, so its decoder keeps to the least
        // memory; a JPEG holds it, and decodes on two cores.
        const bool png = format.kind == OutputKind::Png;
        const std::unique_ptr<ImageReader> source =
            open_image(src, png ? Decoding::LeastMemory : Decoding::Parallel, kMaxDecodedBytes, &progress);
        const GridLayout layout =
            plan_output(format, source->width(), source->height(), source->channels(), cols, rows, gap, bg);
        write_and_commit(file, dst, progress,
                         [&] { write_streamed(file, dst, format, *source, layout, png_compression, progress); });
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
        compose(src, dst, cols, rows, gap, bg, options.png_compression_level, progress);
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
        plan_output(format, source.width, source.height, source.channels, cols, rows, gap, bg);
    } catch (const Error& e) {
        info.refusal = e.what();
    }
    return info;
}

}  // namespace tesslib
