// A sheet of copies on paper, read from top to bottom: judge the request,
// read the source's header, plan, then write the PDF or the raster page and
// commit.
#include <tesslib/tesslib.h>

#include "base/errors.h"
#include "base/image.h"
#include "base/metadata.h"
#include "base/sized.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "metadata/carried.h"
#include "metadata/colour.h"
#include "metadata/orientation.h"
#include "output/sink.h"
#include "outputs/outputs.h"
#include "request.h"
#include "png/png_writer.h"
#include "sheet/errors.h"
#include "sheet/jpeg_data.h"
#include "sheet/pdf_sheet.h"
#include "sheet/plan.h"
#include "sheet/png_runs.h"
#include "sheet/raster_page.h"
#include "sheet/units.h"
#include "sources/jpeg.h"
#include "sources/sources.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <memory>
#include <new>
#include <utility>

namespace tesslib {

// The output table's PNG entry, whose page create_sheet writes itself.
extern const OutputFormat png_output;

namespace {

// The shares of a raster sheet's work: decoding, resampling, the rows; of
// a PNG page's, compressing before the bytes go out.
constexpr double kDecoded = 0.4;
constexpr double kResampled = 0.55;
constexpr double kPngCompressed = 0.95;

// The source's pixels per inch, upright; 0 where it states none.
std::pair<double, double> upright_ppi(const Metadata& metadata, int orientation)
{
    if (!metadata.density.known()) return {0, 0};
    const double x = metadata.density.x * kMetresPerInch;
    const double y = metadata.density.y * kMetresPerInch;
    return swaps_sides(orientation) ? std::pair{y, x} : std::pair{x, y};
}

void open_for_writing(QSaveFile& file, const std::string& name)
{
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw write_failed(name, file.errorString(), errno);
}

// Runs `write`, then commits; whatever went wrong, the old file stays and
// the temporary one goes.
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

bool looks_like_jpeg(const std::vector<std::uint8_t>& b)
{
    return b.size() > 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

// The source as the plan sees it: upright size and resolution.
struct Source {
    ImageInfo info;
    Metadata metadata;
    int orientation = 1;  // what is still to be applied to the stored pixels
    int width = 0, height = 0;  // upright, or as stored when not turned
};

Source look_at(OpenedSource& src, const Options& options)
{
    Source s;
    s.info = src.info();
    s.metadata = src.metadata();
    s.orientation = options.apply_orientation ? s.metadata.orientation : 1;
    s.width = s.info.width;
    s.height = s.info.height;
    if (!options.apply_orientation && swaps_sides(s.info.orientation)) std::swap(s.width, s.height);
    return s;
}

SheetPlan plan_for(const Source& s, const Sheet& sheet)
{
    const auto [ppi_x, ppi_y] = upright_ppi(s.metadata, s.orientation);
    return plan_sheet(sheet, s.width, s.height, ppi_x, ppi_y);
}

// The plan for `dst`: a raster page's resolution bounds the copies'.
SheetPlan plan_for(const Source& s, const Sheet& sheet, const SheetRequest& r)
{
    Sheet planned = sheet;
    planned.raster_page = !r.pdf;
    return plan_for(s, planned);
}

void write_pdf(OpenedSource& src, const std::string& dst, const SheetRequest& r, const Source& s,
               const SheetPlan& plan, const Options& options, Progress& progress)
{
    const std::string title = QFileInfo(QString::fromStdString(src.path())).fileName().toStdString();
    PdfPicture picture;
    picture.orientation = s.orientation;
    std::optional<JpegData> jpeg;
    Image decoded;
    // Read whole only for a JPEG, whose own data may go in as it is.
    if (looks_like_jpeg(src.bytes(4))) {
        const std::vector<std::uint8_t> bytes = src.bytes();
        try {
            jpeg = jpeg_for_pdf(bytes, src.path());
        } catch (const Error&) {
            // Refused as a grid refuses it, where its decoder does.
            detail::check_jpeg_scans(bytes.data(), bytes.size(), src.path(), &progress);
            throw;
        }
    }
    std::optional<JpegCheck> check;
    if (jpeg) check.emplace(*jpeg, src.path(), progress);
    if (jpeg) {
        picture.jpeg = &*jpeg;
        if (options.keep_profile_and_resolution) picture.icc = s.metadata.icc;
    } else {
        progress.stage(0, 0.5);
        decoded = src.decode(kMaxDecodedBytes, &progress);
        Metadata metadata = s.metadata;
        learn_from(decoded.metadata, metadata);
        if (options.keep_profile_and_resolution) picture.icc = carried_into(metadata, decoded.channels).icc;
        picture.pixels = &decoded;
        progress.stage(0.5, 1);
    }
    QSaveFile file(QString::fromStdString(dst));
    write_and_commit(file, dst, progress, [&] {
        try {
            open_for_writing(file, dst);
            DeviceSink sink(file, dst);
            write_pdf_sheet(sink, dst, plan, r.bg, picture, title, progress);
        } catch (...) {
            // A damaged source is the first thing to mend.
            if (check) check->verdict();
            throw;
        }
        if (check) check->verdict();
    });
}

// The PNG page through our own writer, which knows the page's runs: each row
// of copies is the one before it again.
void write_png_page(QSaveFile& file, const std::string& dst, const SheetPage& page, const Metadata& metadata,
                    const Options& options, Progress& progress)
{
    DeviceSink sink(file, dst);
    PngWriter writer(sink, page.width(), page.height(), 3, page.depth(), options.png_compression_level);
    writer.set_metadata(metadata);
    open_for_writing(file, dst);
    write_png_runs(writer, page.height(), [&page] { return page.rows(); }, page.cuts(), progress, kPngCompressed);
}

// The page of the plan in pixels, refused as its writer would refuse it.
RasterPlan judge_raster(const SheetRequest& req, const SheetPlan& plan, const Sheet& sheet, const Source& source,
                        const std::string& dst)
{
    if (plan.pages > 1)
        throw sheet_errors::pages_for_one_file(dst, plan.copies, plan.pages);
    RasterPlan r = raster_plan(plan, sheet, dst);
    r.depth = canvas_depth(*req.output.format, source.info.depth);
    check_canvas(req.output, page_layout(r));
    return r;
}

void write_raster(OpenedSource& src, const std::string& dst, const SheetRequest& req, const Source& s,
                  const SheetPlan& plan, const RasterPlan& r, const Sheet& sheet, const Options& options,
                  Progress& progress)
{
    const GridLayout page = page_layout(r);

    progress.stage(0, kDecoded);
    Image picture;
    Metadata carried;
    // A picture many times the tile's size is first read reduced where its
    // format allows (a JPEG's DCT scaling, PNG's rows averaged as they
    // come), to no less than twice the tile, as Pillow's reducing gap of 2
    // does, so that the Lanczos filter still decides every pixel; it is then
    // neither decoded whole nor held. The area average that makes that copy
    // needs no more than twice its size from the JPEG's scaled transform:
    // what it leaves, the filter smooths.
    // A crop of part of the picture is read reduced so that the crop, not
    // the picture, is twice its copy; its edges then fall between the
    // reduced copy's pixels, which the filter reads as they lie.
    const PixelRect& crop = plan.crop;
    const bool part = crop.x != 0 || crop.y != 0 || crop.width != s.width || crop.height != s.height;
    const int copy_w = plan.turn ? r.picture_h : r.picture_w, copy_h = plan.turn ? r.picture_w : r.picture_h;
    const double share = std::max(double(copy_w) / crop.width, double(copy_h) / crop.height);
    const int bound = part ? int(std::min(std::ceil(2 * share * std::max(s.width, s.height)), 1e9)) + 2
                           : 2 * std::max(r.picture_w, r.picture_h) + 2;
    // The reduced copy has 8 bits: a page of 16 decodes the picture whole.
    // A crop reduced reads the whole picture for a part of it: worth it
    // once the crop is six times its copy (a 24 MP JPEG's crop of a third
    // of it, 118 MB decoded whole; at five times 130 MB reduced, at six 94).
    const bool reduce = r.depth == 8 && s.orientation == s.metadata.orientation
                        && std::max(s.width, s.height) > (part ? 3 : 2) * bound;
    std::optional<SourceBox> box;
    if (reduce) {
        ReducedImage reduced = src.reduced(bound, options.cancel, 2, s.metadata);
        picture = allocate_image(reduced.width, reduced.height, reduced.channels);
        std::copy(reduced.pixels.begin(), reduced.pixels.end(), picture.pixels.begin());
        if (part || plan.turn != 0) {
            // The crop in the reduced copy, turned with it.
            const double fx = double(reduced.width) / s.width, fy = double(reduced.height) / s.height;
            SourceBox b{crop.x * fx, crop.y * fy, crop.width * fx, crop.height * fy};
            if (plan.turn == 90) b = {reduced.height - b.y - b.height, b.x, b.height, b.width};
            if (plan.turn == 270) b = {b.y, reduced.width - b.x - b.width, b.height, b.width};
            box = b;
            picture = upright(std::move(picture), turned_orientation(1, plan.turn));
        }
        if (options.keep_profile_and_resolution && profile_space(reduced.icc) == ProfileSpace::Rgb)
            carried.icc = std::move(reduced.icc);
    } else {
        Image decoded = src.decode(kMaxDecodedBytes, &progress);
        Metadata metadata = s.metadata;
        learn_from(decoded.metadata, metadata);
        // The crop's stored pixels, turned upright and by the turn at once.
        if (part) decoded = cropped(decoded, stored_rect(crop, s.orientation, decoded.width, decoded.height));
        picture = upright(std::move(decoded), turned_orientation(s.orientation, plan.turn));
        // The sheet is RGB; it carries an RGB profile.
        if (options.keep_profile_and_resolution) carried = carried_into(metadata, 3);
    }
    progress.stage(kDecoded, kResampled);
    carried.density = {sheet.dpi / kMetresPerInch, sheet.dpi / kMetresPerInch};
    std::optional<std::array<std::uint8_t, 3>> bg = req.bg;
    if (bg) bg = srgb_in_profile(*bg, carried.icc);
    const std::array<std::uint8_t, 3> under = bg.value_or(std::array<std::uint8_t, 3>{255, 255, 255});
    // The turned copy's tile of its own only where a calibration's scales
    // make it other than the upright one turned.
    std::vector<std::uint8_t> turned_tile;
    if (!r.turned_cells.empty() && !turned_tile_is_upright(r))
        turned_tile = make_tile(picture, turned_tile_plan(r), under, progress, box);
    const SheetPage sheet_page(plan, r, make_tile(picture, r, under, progress, box), bg, sheet.dpi,
                               std::move(turned_tile));

    // The other writers take the page's rows in order, as a source of one
    // tile; their stages follow the resampling's.
    QSaveFile file(QString::fromStdString(dst));
    write_and_commit(file, dst, progress, [&] {
        if (req.output.format == &png_output)
            write_png_page(file, dst, sheet_page, carried, options, progress);
        else
            write_output(req.output, file, dst, std::make_unique<PageRows>(sheet_page), page, carried, options,
                         progress);
    });
}

void compose_sheet(const std::string& src, const std::string& dst, const Sheet& sheet, const Options& options,
                   Progress& progress)
{
    progress.check();
    const SheetRequest request = judge_sheet(dst, sheet, options);
    check_destination(src, dst);
    // Opened once: the plan and the pixels are of the same picture.
    OpenedSource opened(src);
    const Source source = look_at(opened, options);
    const SheetPlan plan = plan_for(source, sheet, request);
    // Refused before it is told.
    const SheetPlan page = on_paper(plan);
    const std::optional<RasterPlan> raster =
        request.pdf ? std::nullopt : std::optional(judge_raster(request, page, sheet, source, dst));
    if (options.sheet_planned) options.sheet_planned(plan);
    if (raster)
        write_raster(opened, dst, request, source, page, *raster, sheet, options, progress);
    else
        write_pdf(opened, dst, request, source, plan, options, progress);
}

}  // namespace

void detail::plan_sheet(SheetPlan& plan, std::size_t plan_size, const Sheet& sheet, int image_width,
                        int image_height, double image_ppi_x, double image_ppi_y)
{
    write_sized(plan, plan_size, plan_of(read_sized(sheet), image_width, image_height, image_ppi_x, image_ppi_y));
}

void detail::plan_sheet(SheetPlan& plan, std::size_t plan_size, const std::string& src, const Sheet& sheet)
{
    OpenedSource opened(src);
    write_sized(plan, plan_size, plan_for(look_at(opened, Options{}), read_sized(sheet)));
}

SheetPicture read_sheet_picture(const std::string& src)
{
    OpenedSource opened(src);
    const Source s = look_at(opened, Options{});
    const auto [ppi_x, ppi_y] = upright_ppi(s.metadata, s.orientation);
    return {s.width, s.height, ppi_x, ppi_y};
}

SheetImage read_sheet_image(const std::string& src, const std::atomic<bool>* cancel)
{
    OpenedSource opened(src);
    const Source s = look_at(opened, Options{});
    const auto [ppi_x, ppi_y] = upright_ppi(s.metadata, s.orientation);
    // Bounded by its own size: never reduced.
    ReducedImage pixels = opened.reduced(std::max({s.width, s.height, 1}), cancel, detail::kOversample, s.metadata);
    return {{s.width, s.height, ppi_x, ppi_y}, std::move(pixels)};
}

void detail::plan_sheet(SheetPlan& planned, std::size_t plan_size, const std::string& src, const std::string& dst,
                        const Sheet& given_sheet, const Options& given_options)
{
    const Sheet sheet = read_sized(given_sheet);
    const Options options = read_sized(given_options);
    const SheetRequest request = judge_sheet(dst, sheet, options);
    check_destination(src, dst);
    OpenedSource opened(src);
    const Source source = look_at(opened, options);
    SheetPlan plan = plan_for(source, sheet, request);
    if (!request.pdf) judge_raster(request, on_paper(plan), sheet, source, dst);
    write_sized(planned, plan_size, std::move(plan));
}

void create_sheet(const std::string& src, const std::string& dst, const Sheet& given_sheet,
                  const Options& given_options)
{
    const Sheet sheet = read_sized(given_sheet);
    const Options options = read_sized(given_options);
    Progress progress(options, dst);
    try {
        errors::or_no_memory(errors::no_memory_to_make, dst, [&] { compose_sheet(src, dst, sheet, options, progress); });
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        progress.check();
        throw;
    }
    progress.finish();
}

void create_calibration_page(const CalibrationPage& page, const std::string& dst)
{
    if (!pdf_destination(dst)) throw sheet_errors::calibration_not_pdf(dst);
    Options options;
    Progress progress(options, dst);
    QSaveFile file(QString::fromStdString(dst));
    write_and_commit(file, dst, progress, [&] {
        open_for_writing(file, dst);
        DeviceSink sink(file, dst);
        write_pdf_calibration(sink, dst, page, progress);
    });
}

std::string output_format_name(const std::string& dst, bool sheet)
{
    if (sheet && pdf_destination(dst)) return "PDF";
    const std::string extension = file_extension(dst);
    const OutputFormat* format = output_format_for_extension(extension);
    return format ? Output{format, extension}.name() : std::string();
}

}  // namespace tesslib
