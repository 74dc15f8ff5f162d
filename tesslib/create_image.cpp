#include <tesslib/tesslib.h>

#include "base/errors.h"
#include "base/image.h"
#include "base/sized.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "metadata/colour.h"
#include "metadata/carried.h"
#include "metadata/orientation.h"
#include "output/sink.h"
#include "outputs/outputs.h"
#include "request.h"
#include "sources/sources.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tesslib {

namespace {

// The share of the whole that decoding a source takes where it is decoded
// before the grid begins.
constexpr double kDecoded = 0.3;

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
    return std::make_unique<HeldRows>(std::move(upright_image));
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

// Runs `write`, then commits; whatever went wrong, a cancel included, the
// old file stays and the temporary one goes.
template <class Write>
void write_and_commit(QSaveFile& file, const std::string& dst, const Progress& progress, Write&& write)
{
    try {
        errors::or_no_memory(errors::no_memory_to_write, dst, [&] {
            write();
            progress.check();
            errno = 0;
            if (!file.commit()) throw write_failed(dst, file.errorString(), errno);
        });
    } catch (...) {
        file.cancelWriting();
        throw;
    }
}

void compose(const std::string& src, const std::string& dst, const Grid& grid, const Options& options,
             Progress& progress)
{
    progress.check();
    const Output output = judge_grid(dst, grid, options);
    const OutputFormat& format = *output.format;
    check_destination(src, dst);

    QSaveFile file(QString::fromStdString(dst));
    progress.stage(0, kDecoded);
    // Decoded on every core: a progressive JPEG's scans at once take no
    // more memory than one after the other.
    OpenedImage opened = open_image_once(src, Decoding::Parallel, kMaxDecodedBytes, &progress);
    Metadata metadata = opened.metadata;
    const int orientation = options.apply_orientation ? metadata.orientation : 1;

    // Judged from the header: a source decoded only once asked for (WebP,
    // HEIF) is not decoded for a grid that is refused.
    const int stored_width = opened.reader->width(), stored_height = opened.reader->height();
    int width = stored_width;
    int height = stored_height;
    upright_size(width, height, orientation);
    check_crop(grid.crop, grid.turn, width, height);
    // The crop is the same pixels of the stored picture, turned by the
    // orientation and the turn at once.
    const PixelRect crop = grid.crop.value_or(PixelRect{0, 0, width, height});
    const PixelRect stored = stored_rect(crop, orientation, stored_width, stored_height);
    const int turned = turned_orientation(orientation, grid.turn);
    width = crop.width;
    height = crop.height;
    if (grid.turn != 0) std::swap(width, height);
    GridLayout layout = plan_output(output, width, height, opened.reader->channels(), opened.reader->depth(),
                                    grid.cols, grid.rows, grid.gap, grid.bg);

    if (const Image* whole = opened.reader->picture()) learn_from(whole->metadata, metadata);
    std::unique_ptr<ImageReader> source = std::move(opened.reader);
    if (stored.width != stored_width || stored.height != stored_height)
        source = std::make_unique<CroppedRows>(std::move(source), stored);
    source = upright_source(std::move(source), turned);
    // What the grid carries depends on its channels, known once planned; a
    // colour is not expressed in a profile the format will not carry.
    Metadata carried;
    if (options.keep_profile_and_resolution) carried = carried_into(metadata, layout.channels);
    if (!format.profile) {
        carried.icc.clear();
        carried.srgb = false;
    }
    express_fill_in(layout, carried);

    write_and_commit(file, dst, progress, [&] {
        write_output(output, file, dst, std::move(source), layout, carried, options, progress);
    });
}

}  // namespace

void create_image(const std::string& src, const std::string& dst, const Grid& given_grid,
                  const Options& given_options)
{
    const Grid grid = read_sized(given_grid);
    const Options options = read_sized(given_options);
    Progress progress(options, dst);
    // Whatever a cancel broke on its way out, a cancel it was.
    try {
        errors::or_no_memory(errors::no_memory_to_make, dst, [&] { compose(src, dst, grid, options, progress); });
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        progress.check();
        throw;
    }
    progress.finish();
}

namespace {

GridInfo grid_of(const ImageInfo& source, const std::string& dst, const Grid& grid, const Options& options)
{
    ImageInfo tile = source;
    if (!options.apply_orientation && source.orientation >= 5 && source.orientation <= 8)
        std::swap(tile.width, tile.height);
    std::optional<Error> crop_refused;
    try {
        check_crop(grid.crop, grid.turn, tile.width, tile.height);
        if (grid.crop) {
            tile.width = grid.crop->width;
            tile.height = grid.crop->height;
        }
        if (grid.turn != 0) std::swap(tile.width, tile.height);
    } catch (const Error& e) {
        crop_refused = e;
    }
    GridInfo info;
    if (grid.cols >= 1 && grid.rows >= 1 && grid.gap >= 0) {
        const auto width = canvas_side(tile.width, grid.cols, grid.gap);
        const auto height = canvas_side(tile.height, grid.rows, grid.gap);
        if (width && height) {
            info.width = *width;
            info.height = *height;
        }
    }
    try {
        const Output output = judge_grid(dst, grid, options);
        info.format = output.name();
        info.depth = canvas_depth(*output.format, tile.depth);
        if (crop_refused) throw *crop_refused;
        plan_output(output, tile.width, tile.height, tile.channels, tile.depth, grid.cols, grid.rows, grid.gap,
                    grid.bg);
    } catch (const Error& e) {
        info.refusal = e.what();
        info.refusal_details = e.details();
    }
    return info;
}

}  // namespace

void detail::grid_info(GridInfo& info, std::size_t info_size, const ImageInfo& source, const std::string& dst,
                       const Grid& grid, const Options& options)
{
    write_sized(info, info_size, grid_of(source, dst, read_sized(grid), read_sized(options)));
}

void check_colour(const std::string& bg)
{
    parse_colour(bg);
}

void check_crop(const std::optional<PixelRect>& crop, int turn, int width, int height)
{
    if (turn != 0 && turn != 90 && turn != 270) throw errors::bad_turn(turn);
    if (!crop) return;
    const PixelRect& c = *crop;
    if (c.width < 1 || c.height < 1) throw errors::empty_crop(c);
    if (c.x < 0 || c.y < 0 || std::int64_t(c.x) + c.width > width || std::int64_t(c.y) + c.height > height)
        throw errors::crop_outside_picture(c, width, height);
}

// The same file by any path: the same one, another spelling, a symbolic or
// a hard link. The grid would take the picture's place, which the user has
// then lost.
void check_destination(const std::string& src, const std::string& dst)
{
#ifdef _WIN32
    const QFileInfo from(QString::fromStdString(src));
    const bool same = from.exists() && from.canonicalFilePath() == QFileInfo(QString::fromStdString(dst)).canonicalFilePath();
#else
    struct stat from {};
    struct stat to {};
    const bool same = ::stat(src.c_str(), &from) == 0 && ::stat(dst.c_str(), &to) == 0 && from.st_dev == to.st_dev
                      && from.st_ino == to.st_ino;
#endif
    if (!same) return;
    throw errors::same_as_source(src, dst);
}

}  // namespace tesslib
