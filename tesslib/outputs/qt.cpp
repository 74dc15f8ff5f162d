// Every other extension Qt's image plug-ins write: the whole canvas as a
// QImage, through QImageWriter. Where a writer would change the canvas's
// size without a word (an icon's), or cannot say it, its entry refuses the
// grid before anything is read.
#include "outputs/output_format.h"

#include "base/errors.h"
#include "output/qt_writer.h"

#include <QSaveFile>

#include <QByteArray>
#include <QImageWriter>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <limits>

namespace tesslib {

namespace {

// Those of `formats` whose writer the plug-ins found at the call provide.
std::vector<std::string> written(std::initializer_list<const char*> formats)
{
    const QList<QByteArray> found = QImageWriter::supportedImageFormats();
    std::vector<std::string> extensions;
    for (const char* format : formats)
        if (found.contains(QByteArray(format))) extensions.push_back(std::string(".") + format);
    return extensions;
}

std::vector<std::string> bmp_extensions() { return written({"bmp"}); }
std::vector<std::string> icon_extensions() { return written({"ico", "cur"}); }
std::vector<std::string> icns_extensions() { return written({"icns"}); }
std::vector<std::string> wbmp_extensions() { return written({"wbmp"}); }

// Whatever else the plug-ins found at the call write, HEIF and AVIF aside:
// those are read, never written, whatever a machine's plug-ins offer.
std::vector<std::string> qt_extensions()
{
    std::vector<std::string> extensions;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const std::string ext = "." + format.toLower().toStdString();
        if (ext != ".heic" && ext != ".heif" && ext != ".avif") extensions.push_back(ext);
    }
    return extensions;
}

// Qt's ICNS writer keeps the icon sizes the format names, squares of 16 to
// 1024 pixels a side in powers of two, and scales anything else to one.
void check_icns(const GridLayout& l)
{
    const auto side = std::uint64_t(l.width);
    if (l.width != l.height || side < 16 || !std::has_single_bit(side))
        throw errors::unstorable_size("ICNS", l.width, l.height);
    check_qt_canvas(l);
}

// Qt's WBMP writer drops the last byte of a side that is a multiple of 128
// pixels (its low 7 bits, zero): a header no reader takes.
void check_wbmp(const GridLayout& l)
{
    if (l.width % 128 == 0 || l.height % 128 == 0)
        throw errors::unstorable_size("WBMP", l.width, l.height);
    check_qt_canvas(l);
}

void write_qt(const OutputJob& job)
{
    RowSource rows(*job.source.picture(), job.layout);
    job.open();
    write_with_qt(rows, job.extension, job.file, job.name, job.progress, job.metadata);
}

constexpr std::int64_t kNoSide = std::numeric_limits<std::int64_t>::max();

// An entry of Qt's writers: given the canvas as it is, each plug-in keeps
// what its format holds (BMP 8 bits) and drops the rest. Whether it keeps
// an alpha channel, and carries the profile and the density, is each
// entry's, as the writer was seen to keep them: a grid with transparency
// is refused where the writer would make it opaque without a word.
constexpr OutputFormat qt_entry(std::vector<std::string> (*extensions)(), std::int64_t max_side, bool alpha,
                                bool profile, bool resolution, void (*check)(const GridLayout&))
{
    return {
        .name = nullptr,
        .extensions = extensions,
        .stores = {.grey = true, .alpha = alpha, .palette = false, .sixteen_bit = true, .max_side = max_side},
        .profile = profile,
        .resolution = resolution,
        .transparent_bands = false,
        .writes = Writes::Canvas,
        .takes_quality = false,
        .takes_subsampling = false,
        .takes_png_compression = false,
        .takes_tiff_compression = false,
        .takes_lossless = false,
        .takes_optimize = false,
        .check = check,
        .write = write_qt,
    };
}

}  // namespace

// Its header's density; no profile. 24 bits a pixel: no alpha.
extern const OutputFormat qt_bmp_output = qt_entry(bmp_extensions, kNoSide, false, false, true, check_qt_canvas);
// An icon's directory holds at most 256 pixels a side; Qt scales a larger
// canvas down to fit. Each image 32 bits with its alpha.
extern const OutputFormat qt_icon_output = qt_entry(icon_extensions, 256, true, false, false, check_qt_canvas);
// Each size a PNG, with its alpha, profile and density.
extern const OutputFormat qt_icns_output = qt_entry(icns_extensions, 1024, true, true, true, check_icns);
// One bit a pixel.
extern const OutputFormat qt_wbmp_output = qt_entry(wbmp_extensions, kNoSide, false, false, false, check_wbmp);
// PBM, PGM, PPM, XBM and XPM hold no profile nor density, nor alpha (XPM's
// writer makes a canvas like this one opaque); a plug-in not seen here is
// not trusted with them. No side of its own: the canvas's memory (check)
// is the limit, and says so.
extern const OutputFormat qt_output = qt_entry(qt_extensions, kNoSide, false, false, false, check_qt_canvas);

}  // namespace tesslib
