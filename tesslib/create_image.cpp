#include <tesslib/tesslib.h>

#include "grid/grid.h"
#include "decode/image.h"
#include "jpeg/jpeg_grid.h"
#include "jpeg/jpeg_writer.h"
#include "png/png_grid.h"
#include "png/png_writer.h"
#include "output/qt_writer.h"
#include "output/sink.h"

#include <QSaveFile>

#include <memory>
#include <new>

namespace tesslib {

namespace {

void open_for_writing(QSaveFile& file, const std::string& name)
{
    // Unbuffered, so that a short write reaches the writer, which retries it
    // and so learns the cause, rather than vanishing in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error("cannot write '" + name + "': " + file.errorString().toStdString());
}

// Each writer checks that the format can hold the canvas before `file`,
// still closed, is opened.
//
// PNG and JPEG are made while the source is decoded, on every core.
void write_streamed(QSaveFile& file, const std::string& dst, const OutputFormat& format, ImageReader& source,
                    const GridLayout& l)
{
    DeviceSink sink(file, dst);
    if (format.kind == OutputKind::Png) {
        PngWriter writer(sink, l.width, l.height, l.channels);
        open_for_writing(file, dst);
        write_png_grid(writer, source, l);
    } else {
        JpegWriter::check(l.width, l.height, l.channels);
        open_for_writing(file, dst);
        write_jpeg_grid(sink, source, l);
    }
}

// Qt's writers want the whole canvas, made from the whole picture.
void write_qt(QSaveFile& file, const std::string& dst, const OutputFormat& format, const Image& source,
                   const GridLayout& l)
{
    RowSource rows(source, l);
    check_qt_canvas(l);
    open_for_writing(file, dst);
    write_with_qt(rows, format.extension, file, dst);
}

// Runs `write`, then commits; whatever went wrong, the old file stays and
// the temporary one goes.
template <class Write>
void write_and_commit(QSaveFile& file, const std::string& dst, Write&& write)
{
    try {
        write();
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
             const std::optional<std::string>& bg)
{
    // Everything that can be judged without the source is judged first, so
    // that a bad request reads and writes nothing.
    const OutputFormat format = output_format_for(dst);
    if (bg) parse_colour(*bg);
    check_grid_counts(cols, rows, gap);

    // dst may be src itself: the new file only replaces it once complete,
    // and the source is read to its end before that.
    QSaveFile file(QString::fromStdString(dst));
    const bool png = format.kind == OutputKind::Png;
    if (format.kind == OutputKind::Qt) {
        const Image source = decode_image(src);
        const GridLayout layout = plan_grid(source.width, source.height, source.channels, cols, rows, gap, bg, png);
        write_and_commit(file, dst, [&] { write_qt(file, dst, format, source, layout); });
    } else {
        // A PNG never holds the picture, so its decoder keeps to the least
        // memory; a JPEG holds it, and decodes on two cores.
        const std::unique_ptr<ImageReader> source =
            open_image(src, png ? Decoding::LeastMemory : Decoding::Parallel);
        const GridLayout layout =
            plan_grid(source->width(), source->height(), source->channels(), cols, rows, gap, bg, png);
        write_and_commit(file, dst, [&] { write_streamed(file, dst, format, *source, layout); });
    }
}

}  // namespace

void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg)
{
    try {
        compose(src, dst, cols, rows, gap, bg);
    } catch (const std::bad_alloc&) {
        throw Error("not enough memory to make '" + dst + "'");
    }
}

}  // namespace tesslib
