#include "tesslib.h"

#include "grid.h"
#include "image.h"
#include "jpeg_writer.h"
#include "png_grid.h"
#include "png_writer.h"
#include "qt_writer.h"
#include "sink.h"

#include <QSaveFile>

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

template <class Writer>
void stream_rows(Writer& writer, RowSource& rows)
{
    writer.begin();
    for (std::int64_t y = 0; y < rows.layout().height; ++y)
        writer.row(rows.row(y));
    writer.finish();
}

// Writes the canvas into `file`, which is still closed: each writer checks
// that the format can hold the canvas before the destination is touched.
void write_canvas(QSaveFile& file, const std::string& dst, const OutputFormat& format, const Image& source,
                  RowSource& rows)
{
    const GridLayout& l = rows.layout();
    DeviceSink sink(file, dst);
    switch (format.kind) {
    case OutputKind::Png: {
        PngWriter writer(sink, l.width, l.height, l.channels);
        open_for_writing(file, dst);
        write_png_grid(writer, source, l);
        break;
    }
    case OutputKind::Jpeg: {
        JpegWriter writer(sink, l.width, l.height, l.channels);
        open_for_writing(file, dst);
        stream_rows(writer, rows);
        break;
    }
    case OutputKind::Qt:
        check_qt_canvas(l);
        open_for_writing(file, dst);
        write_with_qt(rows, format.extension, file, dst);
        break;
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

    // Fully decoded before the destination opens, so dst may be src itself.
    const Image source = decode_image(src);
    const GridLayout layout = plan_grid(source, cols, rows, gap, bg, format.kind == OutputKind::Png);
    RowSource row_source(source, layout);

    QSaveFile file(QString::fromStdString(dst));
    try {
        write_canvas(file, dst, format, source, row_source);
        if (!file.commit()) throw Error("cannot write '" + dst + "': " + file.errorString().toStdString());
    } catch (...) {
        // Whatever went wrong, the old file stays and the temporary one goes.
        file.cancelWriting();
        throw;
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
