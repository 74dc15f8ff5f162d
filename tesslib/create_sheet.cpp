// A sheet of copies on paper, read from top to bottom: judge the request,
// read the source's header, plan, then write the PDF or the raster page and
// commit.
#include <tesslib/tesslib.h>

#include "base/errors.h"
#include "base/image.h"
#include "base/metadata.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "metadata/carried.h"
#include "metadata/colour.h"
#include "metadata/orientation.h"
#include "output/sink.h"
#include "sheet/jpeg_data.h"
#include "sheet/pdf_sheet.h"
#include "outputs/options.h"
#include "outputs/outputs.h"
#include "sheet/png_runs.h"
#include "png/png_writer.h"
#include "resample/lanczos.h"
#include "sheet/errors.h"
#include "sheet/units.h"
#include "sources/jpeg.h"
#include "sources/sources.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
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
// A raster page beyond this many pixels is refused (A3 at 1200 dpi is 280 M).
constexpr std::uint64_t kMaxPagePixels = std::uint64_t{1} << 30;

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

// What the request says, judged before anything is read.
struct Request {
    bool pdf = false;
    Output output;  // of a raster page
    std::optional<std::array<std::uint8_t, 3>> bg;
};

// A sheet's own format, which the output table does not list: a grid is
// never a PDF.
bool pdf_destination(const std::string& dst) { return file_extension(dst) == ".pdf"; }

Request judge(const std::string& dst, const Sheet& sheet, const Options& options)
{
    Request r;
    r.pdf = pdf_destination(dst);
    if (!r.pdf) r.output = output_for(dst);
    if (sheet.bg) {
        const auto c = parse_colour(*sheet.bg);
        r.bg = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    }
    check_options(options);
    return r;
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
SheetPlan plan_for(const Source& s, const Sheet& sheet, const Request& r)
{
    Sheet planned = sheet;
    planned.raster_page = !r.pdf;
    return plan_for(s, planned);
}

// A JPEG that goes into a PDF as it is must be one a grid of it would take:
// its scans judged as the grid's decoder judges them, on a thread of their
// own while the PDF is written, which is committed only once they pass.
// Without a thread, judged at once.
class JpegCheck {
public:
    JpegCheck(const JpegData& jpeg, const std::string& src, Progress& progress)
    {
        try {
            thread_ = std::thread([this, &jpeg, &src, &progress] {
                try {
                    detail::check_jpeg_scans(jpeg.bytes.data(), jpeg.bytes.size(), src, &progress);
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            detail::check_jpeg_scans(jpeg.bytes.data(), jpeg.bytes.size(), src, &progress);
        }
    }
    JpegCheck(const JpegCheck&) = delete;
    JpegCheck& operator=(const JpegCheck&) = delete;
    ~JpegCheck()
    {
        if (thread_.joinable()) thread_.join();
    }

    // Waits for the judgement: the decoder's Error for a damaged file, or
    // Cancelled.
    void verdict()
    {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::thread thread_;
    std::exception_ptr failure_;
};

void write_pdf(OpenedSource& src, const std::string& dst, const Request& r, const Source& s,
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

// ---- raster sheets ----

// The plan in pixels at `dpi`: every cell the same size, so that the picture
// is resampled once.
// A row of a copy's mask: the spans of pixels wholly inside the clip, as
// [begin, end), and the pixels its outline crosses, each with the share of
// it inside, out of 255.
struct MaskRow {
    std::vector<std::pair<int, int>> spans;
    std::vector<std::pair<int, std::uint8_t>> edges;
};

struct RasterPlan {
    int width = 0, height = 0;
    int tile_w = 0, tile_h = 0;  // a cell's
    std::vector<std::pair<int, int>> cells;  // top-left corners of the filled cells
    int block_x0 = 0, block_y0 = 0, block_x1 = 0, block_y1 = 0;
    // What is drawn of a copy, relative to its cell: the clip's box (a
    // label's bleed runs past the cell), and its mask row by row.
    int draw_x = 0, draw_y = 0, draw_w = 0, draw_h = 0;
    std::vector<MaskRow> mask;
    int picture_x = 0, picture_y = 0, picture_w = 0, picture_h = 0;  // relative to the drawn box
    int depth = 8;  // bits a sample: 16 for a 16-bit source where the output stores them
};

int px(double points, double scale)
{
    return static_cast<int>(std::lround(points * scale));
}

// Whether the point (x, y), in points from the clip box's top-left corner,
// lies inside the clip.
bool inside_clip(const CellClip& clip, double x, double y)
{
    const double w = clip.box.width, h = clip.box.height;
    if (x < 0 || y < 0 || x > w || y > h) return false;
    const double dx = x - w / 2, dy = y - h / 2;
    switch (clip.shape) {
    case LabelShape::Round:
    case LabelShape::Ellipse: return (dx * dx) / (w * w / 4) + (dy * dy) / (h * h / 4) <= 1;
    case LabelShape::Cd: {
        const double d2 = dx * dx + dy * dy;
        return d2 <= clip.disc_pt * clip.disc_pt / 4 && d2 >= clip.hole_pt * clip.hole_pt;
    }
    case LabelShape::Rectangle: break;
    }
    const double r = clip.corner_pt;
    if (r <= 0) return true;
    // Within a corner's square, the corner's circle decides.
    const double cx = std::clamp(x, r, w - r), cy = std::clamp(y, r, h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The mask of the clip at `scale` pixels a point: the pixels whose centres
// lie inside, and where the outline passes, each pixel on either side of it
// weighed by 4 x 4 samples, so that a curve's edge is smooth.
std::vector<MaskRow> clip_mask(const CellClip& clip, int w, int h, double scale)
{
    std::vector<MaskRow> mask(std::size_t(std::max(h, 0)));
    if (clip.shape == LabelShape::Rectangle && clip.corner_pt <= 0) {
        for (MaskRow& row : mask) row.spans.emplace_back(0, w);
        return mask;
    }
    // Whether each pixel's centre lies inside, a row at a time, with the
    // rows above and below it.
    const auto centres = [&](int y, std::vector<std::uint8_t>& row) {
        row.assign(std::size_t(w), 0);
        if (y < 0 || y >= h) return;
        const double py = (y + 0.5) / scale;
        for (int x = 0; x < w; ++x) row[std::size_t(x)] = inside_clip(clip, (x + 0.5) / scale, py);
    };
    const auto coverage = [&](int x, int y) {
        int in = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) in += inside_clip(clip, (x + (i + 0.5) / 4) / scale, (y + (j + 0.5) / 4) / scale);
        return std::uint8_t((in * 255 + 8) / 16);
    };
    std::vector<std::uint8_t> above, here, below;
    centres(-1, above);
    centres(0, here);
    for (int y = 0; y < h; ++y) {
        centres(y + 1, below);
        MaskRow& row = mask[std::size_t(y)];
        int begin = -1;
        for (int x = 0; x <= w; ++x) {
            bool whole = false;
            if (x < w) {
                const std::size_t i = std::size_t(x);
                const std::uint8_t c = here[i];
                // Beside a pixel of the other side, or inside at the box's
                // edge: the outline may cross it.
                const bool edge = (x > 0 && here[i - 1] != c) || (x + 1 < w && here[i + 1] != c) || above[i] != c
                                  || below[i] != c || ((x == 0 || x + 1 == w || y == 0 || y + 1 == h) && c);
                if (edge) {
                    const std::uint8_t share = coverage(x, y);
                    if (share == 255) whole = true;
                    else if (share > 0) row.edges.emplace_back(x, share);
                } else {
                    whole = c != 0;
                }
            }
            if (whole && begin < 0) begin = x;
            if (!whole && begin >= 0) {
                row.spans.emplace_back(begin, x);
                begin = -1;
            }
        }
        above.swap(here);
        here.swap(below);
    }
    return mask;
}

// The plan drawn through its transform, which a raster page applies to
// every length before it rounds them to pixels: positions moved and scaled
// from the paper's corner, sizes scaled. Rounded corners and a disc take
// the lesser scale, which for the transforms allowed is under a tenth of
// a millimetre off.
SheetPlan on_paper(SheetPlan p)
{
    const PageTransform t = p.transform;
    if (t.exact()) return p;
    const auto rect = [&](RectPt& r, bool position) {
        if (position) {
            r.x = t.offset_x_pt + t.scale_x * r.x;
            r.y = t.offset_y_pt + t.scale_y * r.y;
        } else {
            r.x *= t.scale_x;
            r.y *= t.scale_y;
        }
        r.width *= t.scale_x;
        r.height *= t.scale_y;
    };
    for (RectPt& cell : p.cells) rect(cell, true);
    rect(p.block, true);
    rect(p.picture_in_cell, false);
    rect(p.clip.box, false);
    const double least = std::min(t.scale_x, t.scale_y);
    p.clip.corner_pt *= least;
    p.clip.disc_pt *= least;
    p.clip.hole_pt *= least;
    p.tile_width_pt *= t.scale_x;
    p.tile_height_pt *= t.scale_y;
    for (std::vector<MarkPt>& marks : p.page_marks)
        for (MarkPt& m : marks) {
            m.x1 = t.offset_x_pt + t.scale_x * m.x1;
            m.x2 = t.offset_x_pt + t.scale_x * m.x2;
            m.y1 = t.offset_y_pt + t.scale_y * m.y1;
            m.y2 = t.offset_y_pt + t.scale_y * m.y2;
        }
    p.transform = {};
    return p;
}

RasterPlan raster_plan(const SheetPlan& plan, const Sheet& sheet, const std::string& dst)
{
    const int dpi = sheet.dpi;
    const double s = dpi / kPointsPerInch;
    RasterPlan r;
    r.width = std::max(1, px(plan.page_width_pt, s));
    r.height = std::max(1, px(plan.page_height_pt, s));
    if (std::uint64_t(r.width) * std::uint64_t(r.height) > kMaxPagePixels)
        throw sheet_errors::page_too_large(dst, r.width, r.height, dpi);
    r.tile_w = std::max(1, px(plan.tile_width_pt, s));
    r.tile_h = std::max(1, px(plan.tile_height_pt, s));
    for (int index : plan.page_cells.front())
        r.cells.emplace_back(px(plan.cells[std::size_t(index)].x, s), px(plan.cells[std::size_t(index)].y, s));
    r.block_x0 = px(plan.block.x, s);
    r.block_y0 = px(plan.block.y, s);
    r.block_x1 = px(plan.block.x + plan.block.width, s);
    r.block_y1 = px(plan.block.y + plan.block.height, s);
    r.draw_x = px(plan.clip.box.x, s);
    r.draw_y = px(plan.clip.box.y, s);
    r.draw_w = std::max(1, px(plan.clip.box.width, s));
    r.draw_h = std::max(1, px(plan.clip.box.height, s));
    r.mask = clip_mask(plan.clip, r.draw_w, r.draw_h, s);
    r.picture_x = px(plan.picture_in_cell.x - plan.clip.box.x, s);
    r.picture_y = px(plan.picture_in_cell.y - plan.clip.box.y, s);
    r.picture_w = std::max(1, px(plan.picture_in_cell.width, s));
    r.picture_h = std::max(1, px(plan.picture_in_cell.height, s));
    // Copies of no pixel, or whose gaps round to none, are no longer the
    // plan's layout. Without gaps, copies meet, a pixel over or short by
    // rounding.
    const int tile_w = px(plan.tile_width_pt, s), tile_h = px(plan.tile_height_pt, s);
    bool apart = tile_w >= 1 && tile_h >= 1;
    for (int index = 0; index < plan.per_page && apart && plan.gap_pt > 0 && !sheet.labels; ++index) {
        const RectPt& cell = plan.cells[std::size_t(index)];
        if (index % plan.cols > 0 && px(cell.x, s) <= px(plan.cells[std::size_t(index - 1)].x, s) + r.tile_w)
            apart = false;
        if (index >= plan.cols && px(cell.y, s) <= px(plan.cells[std::size_t(index - plan.cols)].y, s) + r.tile_h)
            apart = false;
    }
    if (!apart)
        throw sheet_errors::page_too_coarse(sheet.dpi, plan.tile_width_pt, plan.tile_height_pt, sheet.gap_pt, tile_w,
                                            tile_h);
    return r;
}

// The picture as premultiplied RGBA of Sample's depth, in the machine's
// order: a 16-bit sample rounded to 8 bits, an 8-bit one widened to 16.
template <typename Sample>
std::vector<Sample> premultiplied_rgba(const Image& image)
{
    constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    std::vector<Sample> out(pixels * 4);
    const int step = image.depth / 8;
    const std::uint8_t* in = image.pixels.data();
    const auto sample = [&](const std::uint8_t* p) -> std::uint64_t {
        const unsigned v = step == 1 ? p[0] : unsigned(p[0]) << 8 | p[1];
        if (std::size_t(step) == sizeof(Sample)) return v;
        return sizeof(Sample) == 1 ? (v + 128) / 257 : v * 257;
    };
    for (std::size_t i = 0; i < pixels; ++i, in += std::size_t(image.channels * step)) {
        std::uint64_t c[4];
        if (image.channels <= 2) {
            c[0] = c[1] = c[2] = sample(in);
            c[3] = image.channels == 2 ? sample(in + step) : most;
        } else {
            for (int k = 0; k < 3; ++k) c[k] = sample(in + k * step);
            c[3] = image.channels == 4 ? sample(in + 3 * step) : most;
        }
        Sample* o = out.data() + i * 4;
        for (int k = 0; k < 3; ++k) o[k] = Sample((c[k] * c[3] + most / 2) / most);
        o[3] = Sample(c[3]);
    }
    return out;
}

// One tile as it is printed: what lies under it, and the picture over that,
// cut to the tile; three samples a pixel at the page's depth, a 16-bit one
// big-endian as the writers take it.
template <typename Sample>
std::vector<std::uint8_t> make_tile_at(const Image& picture, const RasterPlan& r,
                                       const std::array<std::uint8_t, 3>& under, Progress& progress)
{
    constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
    constexpr std::size_t bytes = sizeof(Sample);
    const std::vector<Sample> rgba = premultiplied_rgba<Sample>(picture);
    std::vector<Sample> scaled(std::size_t(r.picture_w) * std::size_t(r.picture_h) * 4);
    if constexpr (bytes == 1)
        resample_premultiplied(rgba.data(), picture.width, picture.height, std::size_t(picture.width) * 4,
                               scaled.data(), r.picture_w, r.picture_h, std::size_t(r.picture_w) * 4);
    else
        resample_premultiplied16(rgba.data(), picture.width, picture.height, std::size_t(picture.width) * 4,
                                 scaled.data(), r.picture_w, r.picture_h, std::size_t(r.picture_w) * 4);
    progress.check();
    const auto put = [](std::uint8_t* o, std::uint64_t v) {
        if constexpr (bytes == 1) {
            o[0] = std::uint8_t(v);
        } else {
            o[0] = std::uint8_t(v >> 8);
            o[1] = std::uint8_t(v & 0xff);
        }
    };
    // An 8-bit level c is c * 257 at 16 bits.
    std::array<std::uint64_t, 3> base{};
    for (std::size_t k = 0; k < 3; ++k) base[k] = under[k] * (most / 255);
    std::vector<std::uint8_t> tile(std::size_t(r.draw_w) * std::size_t(r.draw_h) * 3 * bytes);
    for (std::size_t i = 0; i < tile.size(); i += 3 * bytes)
        for (std::size_t k = 0; k < 3; ++k) put(&tile[i + k * bytes], base[k]);
    for (int y = 0; y < r.draw_h; ++y) {
        const int sy = y - r.picture_y;
        if (sy < 0 || sy >= r.picture_h) continue;
        for (int x = 0; x < r.draw_w; ++x) {
            const int sx = x - r.picture_x;
            if (sx < 0 || sx >= r.picture_w) continue;
            const Sample* p = &scaled[(std::size_t(sy) * std::size_t(r.picture_w) + std::size_t(sx)) * 4];
            std::uint8_t* o = &tile[(std::size_t(y) * std::size_t(r.draw_w) + std::size_t(x)) * 3 * bytes];
            const std::uint64_t rest = most - p[3];
            for (std::size_t k = 0; k < 3; ++k) put(o + k * bytes, p[k] + (base[k] * rest + most / 2) / most);
        }
    }
    return tile;
}

std::vector<std::uint8_t> make_tile(const Image& picture, const RasterPlan& r, const std::array<std::uint8_t, 3>& under,
                                    Progress& progress)
{
    return r.depth == 16 ? make_tile_at<std::uint16_t>(picture, r, under, progress)
                         : make_tile_at<std::uint8_t>(picture, r, under, progress);
}

// The page: paper, the block's colour, the tiles, the marks; any row of it
// on demand.
class SheetPage {
public:
    SheetPage(const SheetPlan& plan, const RasterPlan& r, std::vector<std::uint8_t> tile,
              const std::optional<std::array<std::uint8_t, 3>>& bg, int dpi)
        : r_(r), tile_(std::move(tile)), bg_(bg), pixel_(std::size_t(r.depth / 8 * 3))
    {
        // At 16 bits each byte of a level c * 257 is c.
        if (bg)
            for (std::size_t i = 0; i < pixel_; ++i) bg_bytes_[i] = (*bg)[i * 3 / pixel_];
        const double s = dpi / kPointsPerInch;
        // No thinner than the width on paper: whole pixels, rounded up.
        const int line = std::max(1, int(std::ceil(kCutMarkWidthPt * s - 1e-9)));
        // A mark's ends are tile edges or their bleed's (or out in the
        // margin): each edge at the pixel its tile or bleed starts or ends
        // on, rounded as the tiles are, so that no mark reaches into them.
        std::vector<std::pair<double, int>> xs, ys;
        for (const RectPt& cell : plan.cells) {
            const int x = px(cell.x, s), y = px(cell.y, s);
            xs.emplace_back(cell.x, x);
            xs.emplace_back(cell.x + plan.tile_width_pt, x + r.tile_w);
            xs.emplace_back(cell.x + plan.clip.box.x, x + r.draw_x);
            xs.emplace_back(cell.x + plan.clip.box.x + plan.clip.box.width, x + r.draw_x + r.draw_w);
            ys.emplace_back(cell.y, y);
            ys.emplace_back(cell.y + plan.tile_height_pt, y + r.tile_h);
            ys.emplace_back(cell.y + plan.clip.box.y, y + r.draw_y);
            ys.emplace_back(cell.y + plan.clip.box.y + plan.clip.box.height, y + r.draw_y + r.draw_h);
            drawn_.push_back({x + r.draw_x, y + r.draw_y, x + r.draw_x + r.draw_w, y + r.draw_y + r.draw_h});
        }
        const auto at = [s](const std::vector<std::pair<double, int>>& edges, double v) {
            for (const auto& [pt, pixel] : edges)
                if (std::abs(pt - v) < 1e-6) return pixel;
            return px(v, s);
        };
        static const std::vector<MarkPt> none;
        for (const MarkPt& m : plan.page_marks.empty() ? none : plan.page_marks.front()) {
            Box b;
            if (m.x1 == m.x2) {
                b.x0 = at(xs, m.x1) - line / 2;
                b.x1 = b.x0 + line;
                b.y0 = at(ys, std::min(m.y1, m.y2));
                b.y1 = at(ys, std::max(m.y1, m.y2));
            } else {
                b.y0 = at(ys, m.y1) - line / 2;
                b.y1 = b.y0 + line;
                b.x0 = at(xs, std::min(m.x1, m.x2));
                b.x1 = at(xs, std::max(m.x1, m.x2));
            }
            b.x0 = std::clamp(b.x0, 0, r.width);
            b.x1 = std::clamp(b.x1, 0, r.width);
            b.y0 = std::clamp(b.y0, 0, r.height);
            b.y1 = std::clamp(b.y1, 0, r.height);
            if (b.x1 > b.x0 && b.y1 > b.y0) keep_off_copies(b, m.x1 == m.x2);
        }
    }

    int width() const { return r_.width; }
    int height() const { return r_.height; }
    int depth() const { return r_.depth; }
    std::size_t row_bytes() const { return std::size_t(r_.width) * pixel_; }

    // Row y into `out`, row_bytes() long.
    void row(int y, std::uint8_t* out) const
    {
        std::memset(out, 255, row_bytes());
        if (bg_ && y >= r_.block_y0 && y < r_.block_y1) {
            for (int x = std::max(0, r_.block_x0); x < std::min(r_.width, r_.block_x1); ++x)
                std::memcpy(&out[std::size_t(x) * pixel_], bg_bytes_.data(), pixel_);
        }
        for (const auto& [cell_x, cell_y] : r_.cells) {
            const int cx = cell_x + r_.draw_x;
            const int ty = y - (cell_y + r_.draw_y);
            if (ty < 0 || ty >= r_.draw_h) continue;
            const MaskRow& mask = r_.mask[std::size_t(ty)];
            const std::uint8_t* tile_row = &tile_[std::size_t(ty) * std::size_t(r_.draw_w) * pixel_];
            for (const auto& [begin, end] : mask.spans) {
                const int x0 = std::max(0, cx + begin), x1 = std::min(r_.width, cx + end);
                if (x1 <= x0) continue;
                std::memcpy(&out[std::size_t(x0) * pixel_], tile_row + std::size_t(x0 - cx) * pixel_,
                            std::size_t(x1 - x0) * pixel_);
            }
            // The outline's pixels: the copy over what lies beneath, by
            // the share of the pixel inside.
            for (const auto& [x, share] : mask.edges) {
                const int at = cx + x;
                if (at < 0 || at >= r_.width) continue;
                blend(&out[std::size_t(at) * pixel_], tile_row + std::size_t(x) * pixel_, share);
            }
        }
        for (const Box& b : marks_)
            if (y >= b.y0 && y < b.y1)
                std::memset(&out[std::size_t(b.x0) * pixel_], 0, std::size_t(b.x1 - b.x0) * pixel_);
    }

    // `over` on `under`, three samples of the page's depth, by `share` of 255.
    void blend(std::uint8_t* under, const std::uint8_t* over, unsigned share) const
    {
        const unsigned rest = 255 - share;
        if (pixel_ == 3) {
            for (int k = 0; k < 3; ++k) under[k] = std::uint8_t((over[k] * share + under[k] * rest + 127) / 255);
            return;
        }
        for (int k = 0; k < 6; k += 2) {
            const unsigned o = unsigned(over[k]) << 8 | over[k + 1], u = unsigned(under[k]) << 8 | under[k + 1];
            const unsigned v = (o * share + u * rest + 127) / 255;
            under[k] = std::uint8_t(v >> 8);
            under[k + 1] = std::uint8_t(v & 0xff);
        }
    }

    // The rows where what a row holds may change: between them, runs of
    // rows that recur from one row of copies to the next.
    std::vector<std::int64_t> cuts() const
    {
        std::vector<std::int64_t> at{r_.block_y0, r_.block_y1};
        for (const auto& cell : r_.cells) {
            at.push_back(cell.second + r_.draw_y);
            at.push_back(cell.second + r_.draw_y + r_.draw_h);
        }
        for (const Box& b : marks_) {
            at.push_back(b.y0);
            at.push_back(b.y1);
        }
        return at;
    }

    // Rows of the page for one worker.
    RowAt rows() const
    {
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(row_bytes());
        return [this, buffer](std::int64_t y) {
            row(int(y), buffer->data());
            return buffer->data();
        };
    }

private:
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // A mark's pixels, less any a position or its bleed takes, which a
    // line wider than the room the plan left beside it, rounded to whole
    // pixels, could reach: what is left of it along its length.
    void keep_off_copies(const Box& mark, bool vertical)
    {
        std::vector<Box> pieces{mark};
        for (const Box& d : drawn_) {
            std::vector<Box> kept;
            for (const Box& b : pieces) {
                if (b.x1 <= d.x0 || d.x1 <= b.x0 || b.y1 <= d.y0 || d.y1 <= b.y0) {
                    kept.push_back(b);
                    continue;
                }
                Box first = b, second = b;
                if (vertical) {
                    first.y1 = d.y0;
                    second.y0 = d.y1;
                } else {
                    first.x1 = d.x0;
                    second.x0 = d.x1;
                }
                for (const Box& piece : {first, second})
                    if (piece.x1 > piece.x0 && piece.y1 > piece.y0) kept.push_back(piece);
            }
            pieces.swap(kept);
        }
        marks_.insert(marks_.end(), pieces.begin(), pieces.end());
    }

    const RasterPlan& r_;
    std::vector<std::uint8_t> tile_;
    std::optional<std::array<std::uint8_t, 3>> bg_;
    std::size_t pixel_;  // bytes
    std::array<std::uint8_t, 6> bg_bytes_{};
    std::vector<Box> marks_;
    std::vector<Box> drawn_;  // every position's drawn box, with its bleed
};

// The page for the output table's writers: one RGB tile, no bands.
GridLayout page_layout(const RasterPlan& r)
{
    GridLayout page;
    page.tile_width = r.width;
    page.tile_height = r.height;
    page.cols = page.rows = 1;
    page.width = r.width;
    page.height = r.height;
    page.channels = 3;
    page.depth = r.depth;
    return page;
}

// The page a row at a time, in order, for the output table's writers.
class PageRows final : public ImageReader {
public:
    explicit PageRows(const SheetPage& page) : ImageReader(page.width(), page.height(), 3, page.depth()), page_(page)
    {
    }
    void read_row(std::uint8_t* out) override { page_.row(next_++, out); }
    void finish() override {}

private:
    const SheetPage& page_;
    int next_ = 0;
};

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
RasterPlan judge_raster(const Request& req, const SheetPlan& plan, const Sheet& sheet, const Source& source,
                        const std::string& dst)
{
    if (plan.pages > 1)
        throw sheet_errors::pages_for_one_file(dst, plan.copies, plan.pages);
    RasterPlan r = raster_plan(plan, sheet, dst);
    r.depth = canvas_depth(*req.output.format, source.info.depth);
    check_canvas(req.output, page_layout(r));
    return r;
}

void write_raster(OpenedSource& src, const std::string& dst, const Request& req, const Source& s,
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
    const int bound = 2 * std::max(r.picture_w, r.picture_h) + 2;
    // The reduced copy has 8 bits: a page of 16 decodes the picture whole.
    const bool reduce =
        r.depth == 8 && s.orientation == s.metadata.orientation && std::max(s.width, s.height) > 2 * bound;
    if (reduce) {
        ReducedImage reduced = src.reduced(bound, options.cancel, 2, s.metadata);
        picture = allocate_image(reduced.width, reduced.height, reduced.channels);
        std::copy(reduced.pixels.begin(), reduced.pixels.end(), picture.pixels.begin());
        if (options.keep_profile_and_resolution && profile_space(reduced.icc) == ProfileSpace::Rgb)
            carried.icc = std::move(reduced.icc);
    } else {
        Image decoded = src.decode(kMaxDecodedBytes, &progress);
        Metadata metadata = s.metadata;
        learn_from(decoded.metadata, metadata);
        picture = upright(std::move(decoded), s.orientation);
        // The sheet is RGB; it carries an RGB profile.
        if (options.keep_profile_and_resolution) carried = carried_into(metadata, 3);
    }
    progress.stage(kDecoded, kResampled);
    carried.density = {sheet.dpi / kMetresPerInch, sheet.dpi / kMetresPerInch};
    std::optional<std::array<std::uint8_t, 3>> bg = req.bg;
    if (bg) bg = srgb_in_profile(*bg, carried.icc);
    const std::array<std::uint8_t, 3> under = bg.value_or(std::array<std::uint8_t, 3>{255, 255, 255});
    const SheetPage sheet_page(plan, r, make_tile(picture, r, under, progress), bg, sheet.dpi);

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
    const Request request = judge(dst, sheet, options);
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

SheetPlan plan_sheet(const std::string& src, const Sheet& sheet)
{
    OpenedSource opened(src);
    return plan_for(look_at(opened, Options{}), sheet);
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

SheetPlan plan_sheet(const std::string& src, const std::string& dst, const Sheet& sheet, const Options& options)
{
    const Request request = judge(dst, sheet, options);
    check_destination(src, dst);
    OpenedSource opened(src);
    const Source source = look_at(opened, options);
    SheetPlan plan = plan_for(source, sheet, request);
    if (!request.pdf) judge_raster(request, on_paper(plan), sheet, source, dst);
    return plan;
}

void create_sheet(const std::string& src, const std::string& dst, const Sheet& sheet, const Options& options)
{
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
