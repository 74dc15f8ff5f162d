// qpdf without its old PointerHolder: std::shared_ptr throughout.
#define POINTERHOLDER_TRANSITION 4

#include "sheet/pdf_sheet.h"
#include "sheet/utf8.h"

#include "base/errors.h"
#include "deflate/deflate_rows.h"
#include "job/progress.h"
#include "metadata/colour.h"
#include "metadata/orientation.h"
#include "output/sink.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace tesslib {

namespace {

// The shares of the work: compressing decoded pixels, then writing.
constexpr double kCompressed = 0.8;

using Object = QPDFObjectHandle;

// qpdf's output, into the sink, stopped by a cancel.
class SinkPipeline final : public Pipeline {
public:
    SinkPipeline(Sink& sink, Progress& progress) : Pipeline("tesslib sink", nullptr), sink_(sink), progress_(progress)
    {
    }
    void write(unsigned char const* data, size_t size) override
    {
        progress_.check();
        if (!sink_.write(data, size)) {
            if (sink_.out_of_memory()) throw std::bad_alloc();
            throw sink_.failure();
        }
    }
    void finish() override {}

private:
    Sink& sink_;
    Progress& progress_;
};

// A number for a content stream: at most four decimals, no exponent, and a
// decimal point whatever the process's locale (printf's would write a
// comma in Spanish, which no PDF reader takes).
std::string num(double v)
{
    char buffer[320];  // room for any double's digits
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4).ptr;
    std::string s(buffer, std::size_t(end - buffer));
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// A matrix's number: num()'s four decimals would leave a scale of 99.5 %
// off by up to 0.03 mm across a page; eight leave nothing.
std::string num_exact(double v)
{
    char buffer[320];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 8).ptr;
    std::string s(buffer, std::size_t(end - buffer));
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

Object stream_of(QPDF& pdf, std::string data, const std::string& dict)
{
    Object stream = pdf.newStream();
    stream.replaceDict(Object::parse(dict));
    stream.replaceStreamData(std::move(data), Object::newNull(), Object::newNull());
    return stream;
}

// Bytes that qpdf reads where they are, without a copy; they outlive it.
void borrow(Object& stream, const std::uint8_t* data, std::size_t size, const char* filter,
            const Object& parms = Object::newNull())
{
    auto buffer = std::make_shared<Buffer>(const_cast<unsigned char*>(data), size);
    stream.replaceStreamData(buffer, Object::newName(filter), parms);
}

Object icc_stream(QPDF& pdf, const std::vector<std::uint8_t>& icc, int components)
{
    Object stream = pdf.newStream();
    stream.replaceDict(Object::parse("<< /N " + std::to_string(components) + " >>"));
    stream.replaceStreamData(std::string(icc.begin(), icc.end()), Object::newNull(), Object::newNull());
    return stream;
}

const char* device_space(int components)
{
    return components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
}

// Whether `icc` is made for `components` colour channels, by its header.
bool profile_fits(const std::vector<std::uint8_t>& icc, int components)
{
    if (icc.size() < 20) return false;
    const std::string space(icc.begin() + 16, icc.begin() + 20);
    return (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ")
           || (components == 4 && space == "CMYK");
}

// Decoded pixels as a PDF stores them best: each row filtered as PNG
// filters it (Predictor 15 reads the filter's byte), in bands of rows
// deflated on every core, joined into one zlib stream whose checksum is
// combined from the bands'. Stopped by a cancel, reporting as it goes.
struct Deflated {
    std::vector<std::uint8_t> data;
    std::size_t row_bytes = 0;
};

Deflated deflate_rows(const std::uint8_t* pixels, int width, int height, int bpp, Progress& progress)
{
    RowFormat format;
    format.row_bytes = std::size_t(width) * std::size_t(bpp);
    format.bpp = std::size_t(bpp);
    // zlib's default strategy was PDF's, not PNG's filtered one: libdeflate's
    // level 6 makes smaller files than it at 16 bits too, so the depth is
    // left at 8 for libdeflate_level.
    // Bands of about 4 MiB: enough to compress well, enough to share.
    const int band_rows = std::max(1, int((std::size_t{4} << 20) / std::max<std::size_t>(format.row_bytes, 1)));
    std::vector<RowPiece> bands;
    for (int first = 0; first < height; first += band_rows) {
        RowPiece band;
        band.first = first;
        band.count = std::min(band_rows, height - first);
        bands.push_back(std::move(band));
    }
    const std::size_t row_bytes = format.row_bytes;
    deflate_pieces(bands, [&]() -> RowAt {
        return [pixels, row_bytes](std::int64_t y) { return pixels + std::size_t(y) * row_bytes; };
    }, format, progress);

    Deflated d;
    d.row_bytes = row_bytes;
    std::size_t total = 8;
    for (const RowPiece& band : bands) total += band.out.data.size();
    d.data.reserve(total);
    d.data.push_back(0x78);  // deflate, 32 KiB window, default level
    d.data.push_back(0x9c);
    std::uint32_t adler = 1;
    for (RowPiece& band : bands) {
        d.data.insert(d.data.end(), band.out.data.begin(), band.out.data.end());
        adler = append_adler(adler, band.out.adler, band.out.size);
        band.out = {};
    }
    // An empty final block with fixed codes.
    d.data.push_back(0x03);
    d.data.push_back(0x00);
    for (int shift = 24; shift >= 0; shift -= 8) d.data.push_back(std::uint8_t(adler >> shift));
    return d;
}

// How the filtered rows are to be read back.
Object predictor(int width, int colours, int depth)
{
    return Object::parse("<< /Predictor 15 /Colors " + std::to_string(colours) + " /BitsPerComponent "
                         + std::to_string(depth) + " /Columns " + std::to_string(width) + " >>");
}

// The placement of the stored picture so that it shows upright in the
// rectangle (x, y, w, h) of PDF space (y up): EXIF's orientation as a matrix
// on the image's unit square.
std::string placement(int orientation, double x, double y, double w, double h)
{
    double m[6];
    switch (orientation) {
    case 2: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x + w, m[5] = y; break;
    case 3: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x + w, m[5] = y + h; break;
    case 4: m[0] = w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x, m[5] = y + h; break;
    case 5: m[0] = 0, m[1] = -h, m[2] = -w, m[3] = 0, m[4] = x + w, m[5] = y + h; break;
    case 6: m[0] = 0, m[1] = -h, m[2] = w, m[3] = 0, m[4] = x, m[5] = y + h; break;
    case 7: m[0] = 0, m[1] = h, m[2] = w, m[3] = 0, m[4] = x, m[5] = y; break;
    case 8: m[0] = 0, m[1] = h, m[2] = -w, m[3] = 0, m[4] = x + w, m[5] = y; break;
    default: m[0] = w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x, m[5] = y; break;
    }
    std::string s;
    for (double v : m) s += num(v) + " ";
    return s + "cm";
}

// The placement of the stored picture so that the plan's crop, turned,
// shows in the rectangle (x, y, w, h) of PDF space: the whole picture placed
// larger and offset, clipped to that rectangle, so that the image stays the
// source's own. A plan of the whole picture, not turned, is placed as it is.
std::string crop_placement(const SheetPlan& plan, int orientation, double x, double y, double w, double h)
{
    const PixelRect& c = plan.crop;
    const bool whole = c.x == 0 && c.y == 0 && c.width == plan.picture_width && c.height == plan.picture_height;
    // A plan made by hand may name no picture: the whole one.
    const bool none = plan.picture_width <= 0 || plan.picture_height <= 0 || c.width <= 0 || c.height <= 0;
    if (none || (plan.turn == 0 && whole)) return placement(orientation, x, y, w, h);
    // The crop in the turned picture, from its top-left corner, y down.
    const double pw = plan.picture_width, ph = plan.picture_height;
    double cx = c.x, cy = c.y, cw = c.width, ch = c.height, tw = pw, th = ph;
    if (plan.turn == 90) {
        cx = ph - (c.y + c.height);
        cy = c.x;
    } else if (plan.turn == 270) {
        cx = c.y;
        cy = pw - (c.x + c.width);
    }
    if (plan.turn != 0) {
        std::swap(cw, ch);
        std::swap(tw, th);
    }
    const double sx = w / cw, sy = h / ch;
    // The whole turned picture's box, its lower-left corner in PDF space.
    const double top = y + h + cy * sy;
    return num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re W n "
           + placement(turned_orientation(orientation, plan.turn), x - cx * sx, top - th * sy, tw * sx, th * sy);
}

// Bézier handles of a quarter circle, as a fraction of its radius.
constexpr double kKappa = 0.5522847498307936;

std::string curve(double x1, double y1, double x2, double y2, double x3, double y3)
{
    return num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + " " + num(x3) + " " + num(y3) + " c ";
}

// An ellipse's path centred on (cx, cy) with radii a across and b up.
std::string ellipse_path(double cx, double cy, double a, double b)
{
    const double ka = kKappa * a, kb = kKappa * b;
    return num(cx + a) + " " + num(cy) + " m " + curve(cx + a, cy + kb, cx + ka, cy + b, cx, cy + b)
           + curve(cx - ka, cy + b, cx - a, cy + kb, cx - a, cy) + curve(cx - a, cy - kb, cx - ka, cy - b, cx, cy - b)
           + curve(cx + ka, cy - b, cx + a, cy - kb, cx + a, cy) + "h ";
}

// A rectangle's path with corners of radius r, (x, y) its lower left.
std::string rounded_path(double x, double y, double w, double h, double r)
{
    if (r <= 0) return num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re ";
    const double k = kKappa * r;
    return num(x + r) + " " + num(y) + " m " + num(x + w - r) + " " + num(y) + " l "
           + curve(x + w - r + k, y, x + w, y + r - k, x + w, y + r) + num(x + w) + " " + num(y + h - r) + " l "
           + curve(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h) + num(x + r) + " " + num(y + h)
           + " l " + curve(x + r - k, y + h, x, y + h - r + k, x, y + h - r) + num(x) + " " + num(y + r) + " l "
           + curve(x, y + r - k, x + r - k, y, x + r, y) + "h ";
}

// The clip of a copy in `cell`, in PDF space (y up): its outline as a path
// and the clipping operator; a disc's hole by the even-odd rule.
std::string clip_of(const RectPt& cell, const CellClip& clip, double page_h)
{
    const double x = cell.x + clip.box.x, w = clip.box.width, h = clip.box.height;
    const double y = page_h - cell.y - clip.box.y - h;
    const double cx = x + w / 2, cy = y + h / 2;
    switch (clip.shape) {
    case LabelShape::Round:
    case LabelShape::Ellipse: return ellipse_path(cx, cy, w / 2, h / 2) + "W n ";
    case LabelShape::Cd: {
        std::string c;
        // A disc cut to a card: the card first, then the ring within it.
        if (w < clip.disc_pt - 1e-6 || h < clip.disc_pt - 1e-6)
            c += num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re W n ";
        c += ellipse_path(cx, cy, clip.disc_pt / 2, clip.disc_pt / 2);
        if (clip.hole_pt > 0) c += ellipse_path(cx, cy, clip.hole_pt, clip.hole_pt);
        return c + "W* n ";
    }
    case LabelShape::Rectangle: break;
    }
    return rounded_path(x, y, w, h, clip.corner_pt) + "W n ";
}

// One page: the block's colour, the copies clipped to their cells or
// labels, the marks.
std::string page_content(const SheetPlan& plan, const std::vector<int>& cells, const std::vector<MarkPt>& marks,
                         bool bg, const std::array<std::uint8_t, 3>& colour, int orientation)
{
    const double page_h = plan.page_height_pt;
    std::string c;
    // A printer's calibration: the whole page moved and scaled by one
    // matrix, in PDF space (y up) about the paper's top-left corner.
    const PageTransform& t = plan.transform;
    if (!t.exact())
        c += "q " + num_exact(t.scale_x) + " 0 0 " + num_exact(t.scale_y) + " " + num_exact(t.offset_x_pt) + " "
             + num_exact(page_h * (1 - t.scale_y) - t.offset_y_pt) + " cm\n";
    if (bg && !plan.blocks.empty()) {
        c += "q /CS0 cs " + num(colour[0] / 255.0) + " " + num(colour[1] / 255.0) + " " + num(colour[2] / 255.0)
             + " sc ";
        for (const RectPt& block : plan.blocks)
            c += num(block.x) + " " + num(page_h - block.y - block.height) + " " + num(block.width) + " "
                 + num(block.height) + " re ";
        c += "f Q\n";
    }
    const RectPt& pic = plan.picture_in_cell;
    // A label sheet has no block: each label holds the colour itself.
    const bool label_bg = bg && !(plan.block.width > 0);
    for (int index : cells) {
        const RectPt& cell = plan.cells[std::size_t(index)];
        if (index >= int(plan.cells.size()) - plan.turned) {
            // Turned a quarter clockwise about the cell: drawn as an upright
            // cell at the origin, whose top-left corner lands on the turned
            // cell's top-right one; the same image, placed once more.
            const double w = plan.tile_width_pt, h = plan.tile_height_pt;
            c += "q 0 -1 1 0 " + num(cell.x) + " " + num(page_h - cell.y) + " cm " + clip_of({0, 0, w, h}, plan.clip, h);
            c += crop_placement(plan, orientation, pic.x, h - pic.y - pic.height, pic.width, pic.height)
                 + " /Im0 Do Q\n";
            continue;
        }
        c += "q " + clip_of(cell, plan.clip, page_h);
        if (label_bg) {
            const RectPt& box = plan.clip.box;
            c += "/CS0 cs " + num(colour[0] / 255.0) + " " + num(colour[1] / 255.0) + " " + num(colour[2] / 255.0)
                 + " sc " + num(cell.x + box.x) + " " + num(page_h - cell.y - box.y - box.height) + " "
                 + num(box.width) + " " + num(box.height) + " re f ";
        }
        c += crop_placement(plan, orientation, cell.x + pic.x, page_h - cell.y - pic.y - pic.height, pic.width,
                            pic.height)
             + " /Im0 Do Q\n";
    }
    if (!marks.empty()) {
        // Drawn through the page's matrix: no thinner on paper for it.
        c += "q " + num(kCutMarkWidthPt / std::min({1.0, t.scale_x, t.scale_y})) + " w 0 J 0 G\n";
        for (const MarkPt& m : marks)
            c += num(m.x1) + " " + num(page_h - m.y1) + " m " + num(m.x2) + " " + num(page_h - m.y2) + " l S\n";
        c += "Q\n";
    }
    if (!t.exact()) c += "Q\n";
    return c;
}

struct Pixels8or16 {
    std::vector<std::uint8_t> colour;
    std::vector<std::uint8_t> alpha;
};

// The colour and alpha samples of `image` apart, as PDF wants them.
Pixels8or16 split_alpha(const Image& image)
{
    Pixels8or16 out;
    const int sample = image.depth / 8;
    const int colour = image.channels - 1;
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    out.colour.resize(pixels * std::size_t(colour * sample));
    out.alpha.resize(pixels * std::size_t(sample));
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* c = out.colour.data();
    std::uint8_t* a = out.alpha.data();
    const std::size_t colour_bytes = std::size_t(colour * sample);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::memcpy(c, in, colour_bytes);
        std::memcpy(a, in + colour_bytes, std::size_t(sample));
        c += colour_bytes;
        a += sample;
        in += colour_bytes + std::size_t(sample);
    }
    return out;
}

// UTF-8 text as a PDF string in WinAnsiEncoding: Latin-1 as it is, the
// dashes, quotes and bullet at their places, anything else "?".
std::string win_ansi_string(const std::string& text)
{
    std::string out = "(";
    for (const char32_t cp : code_points(text)) {
        unsigned byte = '?';
        if ((cp >= 0x20 && cp < 0x7f) || (cp >= 0xa0 && cp <= 0xff)) byte = unsigned(cp);
        else if (cp == 0x2022) byte = 0x95;
        else if (cp == 0x2013) byte = 0x96;
        else if (cp == 0x2014) byte = 0x97;
        else if (cp == 0x2018) byte = 0x91;
        else if (cp == 0x2019) byte = 0x92;
        else if (cp == 0x201c) byte = 0x93;
        else if (cp == 0x201d) byte = 0x94;
        else if (cp == 0x2026) byte = 0x85;
        else if (cp == 0x20ac) byte = 0x80;
        if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
        if (byte >= 0x80) {
            const char octal[] = {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)), char('0' + (byte & 7)), 0};
            out += octal;
        } else {
            out += char(byte);
        }
    }
    return out + ")";
}

}  // namespace

void write_pdf_calibration(Sink& sink, const std::string& name, const CalibrationPage& page, Progress& progress)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        const double h = page.paper.height_pt;
        std::string c = "q " + num(page.line_width_pt) + " w 0 J 0 G\n";
        for (const MarkPt& m : page.lines)
            c += num(m.x1) + " " + num(h - m.y1) + " m " + num(m.x2) + " " + num(h - m.y2) + " l S\n";
        c += "Q\nq 0 g\n";
        for (const PageText& t : page.texts)
            c += "BT /F1 " + num(t.size_pt) + " Tf " + num(t.x_pt) + " " + num(h - t.y_pt) + " Td "
                 + win_ansi_string(t.text) + " Tj ET\n";
        c += "Q\n";
        Object resources = Object::parse(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>");
        Object p = pdf.makeIndirectObject(Object::parse("<< /Type /Page /MediaBox [0 0 " + num(page.paper.width_pt)
                                                        + " " + num(h) + "] >>"));
        p.replaceKey("/Resources", resources);
        p.replaceKey("/Contents", stream_of(pdf, c, "<< >>"));
        QPDFPageDocumentHelper(pdf).addPage(p, false);
        Object info = pdf.makeIndirectObject(Object::parse("<< >>"));
        info.replaceKey("/Title", Object::newUnicodeString("Printer calibration, " + page.paper.name));
        pdf.getTrailer().replaceKey("/Info", info);
        SinkPipeline out(sink, progress);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        writer.setDeterministicID(true);
        writer.setCompressStreams(true);
        writer.setMinimumPDFVersion("1.4");
        writer.write();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw errors::pdf_write_failed(name, e.what());
    }
}

void write_pdf_sheet(Sink& sink, const std::string& name, const SheetPlan& plan,
                     const std::optional<std::array<std::uint8_t, 3>>& bg, const PdfPicture& picture,
                     const std::string& title, Progress& progress)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        // What the image and the page's colours are given in.
        const int components = picture.jpeg ? picture.jpeg->components
                                            : (picture.pixels->channels <= 2 ? 1 : 3);
        std::vector<std::uint8_t> srgb;
        Object srgb_space;
        const auto srgb_icc = [&] {
            if (srgb_space.isInitialized()) return srgb_space;
            srgb = srgb_profile();
            if (srgb.empty()) return srgb_space = Object::newName("/DeviceRGB");
            return srgb_space = Object::newArray({Object::newName("/ICCBased"), icc_stream(pdf, srgb, 3)});
        };
        Object space;
        if (profile_fits(picture.icc, components))
            space = Object::newArray({Object::newName("/ICCBased"), icc_stream(pdf, picture.icc, components)});
        else if (components == 3)
            space = srgb_icc();
        else
            space = Object::newName(device_space(components));

        Object image = pdf.newStream();
        Pixels8or16 split;
        Deflated deflated, deflated_alpha;
        if (picture.jpeg) {
            const JpegData& j = *picture.jpeg;
            progress.stage(0, kCompressed);
            image.replaceDict(Object::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(j.width)
                                            + " /Height " + std::to_string(j.height) + " /BitsPerComponent 8 >>"));
            // Adobe's CMYK JPEGs hold their inks inverted.
            if (j.components == 4 && j.adobe) image.getDict().replaceKey("/Decode", Object::parse("[1 0 1 0 1 0 1 0]"));
            // Said outright: without Adobe's segment, readers take any three
            // components for YCbCr, an RGB JPEG's too.
            const Object parms = j.components == 1 ? Object::newNull()
                                 : Object::parse(std::string("<< /ColorTransform ")
                                                 + (j.colour_transform ? "1" : "0") + " >>");
            borrow(image, j.bytes.data(), j.bytes.size(), "/DCTDecode", parms);
        } else {
            const Image& p = *picture.pixels;
            const bool alpha = p.channels == 2 || p.channels == 4;
            const std::string dims = " /Width " + std::to_string(p.width) + " /Height " + std::to_string(p.height)
                                     + " /BitsPerComponent " + std::to_string(p.depth);
            image.replaceDict(Object::parse("<< /Type /XObject /Subtype /Image" + dims + " >>"));
            const int colours = alpha ? p.channels - 1 : p.channels;
            const int sample = p.depth / 8;
            if (alpha) {
                split = split_alpha(p);
                progress.stage(0, kCompressed * 0.9);
                deflated = deflate_rows(split.colour.data(), p.width, p.height, colours * sample, progress);
                split.colour = {};
                progress.next_stage(kCompressed);
                deflated_alpha = deflate_rows(split.alpha.data(), p.width, p.height, sample, progress);
                split.alpha = {};
                Object mask = pdf.newStream();
                mask.replaceDict(Object::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + dims
                                               + " >>"));
                borrow(mask, deflated_alpha.data.data(), deflated_alpha.data.size(), "/FlateDecode",
                       predictor(p.width, 1, p.depth));
                image.getDict().replaceKey("/SMask", mask);
            } else {
                progress.stage(0, kCompressed);
                deflated = deflate_rows(p.pixels.data(), p.width, p.height, colours * sample, progress);
            }
            borrow(image, deflated.data.data(), deflated.data.size(), "/FlateDecode",
                   predictor(p.width, colours, p.depth));
        }
        image.getDict().replaceKey("/ColorSpace", space);
        progress.stage(kCompressed, 1);

        const bool has_bg = bg.has_value();
        Object resources = Object::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", image);
        if (has_bg) {
            Object spaces = Object::newDictionary();
            spaces.replaceKey("/CS0", srgb_icc());
            resources.replaceKey("/ColorSpace", spaces);
        }
        resources = pdf.makeIndirectObject(resources);
        const std::string box = "[0 0 " + num(plan.page_width_pt) + " " + num(plan.page_height_pt) + "]";
        QPDFPageDocumentHelper pages(pdf);
        for (std::size_t at = 0; at < plan.page_cells.size(); ++at) {
            Object page = pdf.makeIndirectObject(Object::parse("<< /Type /Page /MediaBox " + box + " >>"));
            page.replaceKey("/Resources", resources);
            const std::vector<MarkPt> none;
            const std::vector<MarkPt>& marks = at < plan.page_marks.size() ? plan.page_marks[at] : none;
            page.replaceKey("/Contents",
                            stream_of(pdf,
                                      page_content(plan, plan.page_cells[at], marks, has_bg,
                                                   bg.value_or(std::array<std::uint8_t, 3>{}), picture.orientation),
                                      "<< >>"));
            pages.addPage(page, false);
        }
        Object info = pdf.makeIndirectObject(Object::parse("<< >>"));
        info.replaceKey("/Title", Object::newUnicodeString(title));
        pdf.getTrailer().replaceKey("/Info", info);

        SinkPipeline out(sink, progress);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        writer.setDeterministicID(true);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        // 16 bits a component came with PDF 1.5; ICC profiles and soft masks
        // with 1.4.
        const bool sixteen = picture.pixels && picture.pixels->depth == 16;
        writer.setMinimumPDFVersion(sixteen ? "1.5" : "1.4");
        writer.write();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw errors::pdf_write_failed(name, e.what());
    }
}

}  // namespace tesslib
