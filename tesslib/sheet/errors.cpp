#include "sheet/errors.h"

#include "sheet/units.h"

#include <cmath>
#include <utility>

namespace tesslib::sheet_errors {

namespace {

std::string n(long long value) { return std::to_string(value); }

ErrorDetails of(ErrorKind kind)
{
    ErrorDetails d;
    d.kind = kind;
    return d;
}

ErrorDetails named(ErrorKind kind, std::string name)
{
    ErrorDetails d = of(kind);
    d.name = std::move(name);
    return d;
}

Error plain(ErrorKind kind, const std::string& what) { return {of(kind), what}; }

}  // namespace

Error not_a_length(const std::string& text)
{
    return {named(ErrorKind::NotALength, text),
            "'" + text + "' is not a length: write a number and a unit, mm, cm, in or pt, as in 5mm"};
}

Error not_a_size(const std::string& text)
{
    return {named(ErrorKind::NotASize, text),
            "'" + text + "' is not a size: write width x height and a unit, mm, cm, in or pt, as in 35x45mm"};
}

Error length_out_of_range(const std::string& text)
{
    return {named(ErrorKind::LengthOutOfRange, text), "a length of '" + text + "' is out of range: 0 to 5 m"};
}

Error size_has_zero_side(const std::string& text)
{
    return {named(ErrorKind::SizeHasZeroSide, text), "a size of '" + text + "' has a side of 0"};
}

Error size_out_of_range(const std::string& text)
{
    return {named(ErrorKind::SizeOutOfRange, text), "a size of '" + text + "' is out of range: sides up to 5 m"};
}

Error not_a_paper(const std::string& text)
{
    return {named(ErrorKind::NotAPaper, text),
            "'" + text + "' is not a paper: name one (A3, A4, A5, A6, Letter, Legal, 4x6in, 10x15cm, 5x7in, "
                         "13x18cm, 3.5x5in, 8x10in) or give its size, as in 210x297mm"};
}

Error no_paper_size() { return plain(ErrorKind::NoPaperSize, "the sheet has no paper size"); }
Error negative_margin() { return plain(ErrorKind::NegativeMargin, "a margin cannot be negative"); }
Error negative_gap() { return plain(ErrorKind::NegativeGap, "a gap cannot be negative"); }
Error negative_copies() { return plain(ErrorKind::NegativeCopies, "the number of copies cannot be negative"); }
Error negative_skip() { return plain(ErrorKind::NegativeSkip, "the number of positions skipped cannot be negative"); }

Error sheet_resolution(int dpi)
{
    ErrorDetails d = of(ErrorKind::SheetResolution);
    d.numbers = {dpi};
    return {d, "a sheet's resolution is 1 to 4800 dpi, not " + n(dpi)};
}

Error no_pixels() { return plain(ErrorKind::NoPixels, "the picture has no pixels"); }
Error bad_resolution() { return plain(ErrorKind::BadResolution, "the picture's resolution is invalid"); }
Error no_tile_size() { return plain(ErrorKind::NoTileSize, "a tile needs a width and a height above 0"); }
Error sheet_grid_counts() { return plain(ErrorKind::SheetGridCounts, "a sheet's grid takes 1 to 1000 columns and rows"); }

Error margin_leaves_no_room(const std::string& paper, double margin_pt)
{
    ErrorDetails d = named(ErrorKind::MarginLeavesNoRoom, paper);
    d.lengths_pt = {margin_pt};
    return {d, "a margin of " + mm_text(margin_pt) + " mm leaves no room on " + paper};
}

Error grid_leaves_no_room(const std::string& paper, int cols, int rows, double gap_pt, double room_w, double room_h)
{
    ErrorDetails d = named(ErrorKind::GridLeavesNoRoom, paper);
    d.numbers = {cols, rows};
    d.lengths_pt = {gap_pt, room_w, room_h};
    return {d, n(cols) + " × " + n(rows) + " tiles with gaps of " + mm_text(gap_pt)
                   + " mm leave no room in the printable area of " + paper + " (" + size_text(room_w, room_h) + ")"};
}

Error tile_too_large(const std::string& paper, double tile_w, double tile_h, double room_w, double room_h,
                     int orientation)
{
    ErrorDetails d = named(ErrorKind::TileTooLarge, paper);
    d.lengths_pt = {tile_w, tile_h, room_w, room_h};
    d.numbers = {orientation};
    const std::string head = "a tile of " + size_text(tile_w, tile_h) + " is larger than the printable area of " + paper;
    if (orientation == 2)
        return {d, head + " (" + size_text(room_w, room_h) + " portrait, " + size_text(room_h, room_w) + " landscape)"};
    return {d, head + " " + (orientation == 1 ? "landscape" : "portrait") + " (" + size_text(room_w, room_h) + ")"};
}

Error tile_too_small(double tile_w, double tile_h, int max_per_page)
{
    ErrorDetails d = of(ErrorKind::TileTooSmall);
    d.lengths_pt = {tile_w, tile_h};
    d.numbers = {max_per_page};
    return {d, "a tile of " + size_text(tile_w, tile_h) + " is too small: more than " + n(max_per_page)
                   + " would fit on a page"};
}

Error negative_bleed() { return plain(ErrorKind::NegativeBleed, "a bleed cannot be negative"); }

Error bleed_leaves_no_room(const std::string& paper, double tile_w, double tile_h, double bleed_pt, double room_w,
                           double room_h, int orientation)
{
    ErrorDetails d = named(ErrorKind::BleedLeavesNoRoom, paper);
    d.lengths_pt = {tile_w, tile_h, bleed_pt, room_w, room_h};
    d.numbers = {orientation};
    const std::string head = "a tile of " + size_text(tile_w, tile_h) + " with a bleed of " + mm_text(bleed_pt)
                             + " mm all round takes " + size_text(tile_w + 2 * bleed_pt, tile_h + 2 * bleed_pt)
                             + ", more than the printable area of " + paper;
    const std::string tail = ": choose a smaller bleed or tile, or a smaller margin";
    if (orientation == 2)
        return {d, head + " (" + size_text(room_w, room_h) + " portrait, " + size_text(room_h, room_w) + " landscape)"
                       + tail};
    return {d, head + " " + (orientation == 1 ? "landscape" : "portrait") + " (" + size_text(room_w, room_h) + ")"
                   + tail};
}

Error bleed_grid_leaves_no_room(const std::string& paper, int cols, int rows, double bleed_pt, double gap_pt,
                                double room_w, double room_h)
{
    ErrorDetails d = named(ErrorKind::BleedGridLeavesNoRoom, paper);
    d.numbers = {cols, rows};
    d.lengths_pt = {bleed_pt, gap_pt, room_w, room_h};
    return {d, n(cols) + " × " + n(rows) + " tiles with a bleed of " + mm_text(bleed_pt) + " mm (gaps of "
                   + mm_text(gap_pt) + " mm) leave no room in the printable area of " + paper + " ("
                   + size_text(room_w, room_h) + "): choose a smaller bleed or fewer tiles"};
}

Error skip_leaves_none(int skip, int per_page)
{
    ErrorDetails d = of(ErrorKind::SkipLeavesNone);
    d.numbers = {skip, per_page};
    return {d, "skipping " + n(skip) + " positions leaves none of the " + n(per_page) + " on a page"};
}

Error too_many_pages(int copies, long long pages, int max_pages)
{
    ErrorDetails d = of(ErrorKind::TooManyPages);
    d.numbers = {copies, pages, max_pages};
    return {d, n(copies) + " copies would take " + n(pages) + " pages, more than " + n(max_pages)};
}

Error pages_for_one_file(const std::string& dst, int copies, int pages)
{
    ErrorDetails d = of(ErrorKind::PagesForOneFile);
    d.path = dst;
    d.numbers = {copies, pages};
    return {d, n(copies) + " copies take " + n(pages) + " pages, and '" + dst + "' holds one: save as PDF, or ask for fewer"};
}

Error page_too_large(const std::string& dst, int width, int height, int dpi)
{
    ErrorDetails d = of(ErrorKind::PageTooLarge);
    d.path = dst;
    d.numbers = {width, height, dpi};
    return {d, "a page of " + n(width) + " x " + n(height) + " pixels at " + n(dpi) + " dpi is too large for '" + dst
                   + "': choose a lower resolution"};
}

Error page_too_coarse(int dpi, double tile_w, double tile_h, double gap_pt, int tile_w_px, int tile_h_px)
{
    ErrorDetails d = of(ErrorKind::PageTooCoarse);
    d.numbers = {dpi, tile_w_px, tile_h_px};
    d.lengths_pt = {tile_w, tile_h, gap_pt};
    return {d, "a page at " + n(dpi) + " dpi is too coarse for copies of " + size_text(tile_w, tile_h)
                   + (gap_pt > 0 ? " " + mm_text(gap_pt) + " mm apart" : "") + " (" + n(tile_w_px) + " x "
                   + n(tile_h_px) + " pixels each): choose a higher resolution"};
}

Error position_not_on_page(int position, int per_page)
{
    ErrorDetails d = of(ErrorKind::PositionNotOnPage);
    d.numbers = {position + 1, per_page};
    return {d, "position " + n(position + 1) + " is not on a page of " + n(per_page)};
}

Error positions_leave_none(int skip, int used, int per_page)
{
    ErrorDetails d = of(ErrorKind::PositionsLeaveNone);
    d.numbers = {skip, used, per_page};
    return {d, "the positions skipped and used leave none of the " + n(per_page) + " on a page"};
}

Error not_positions(const std::string& text)
{
    return {named(ErrorKind::NotPositions, text),
            "'" + text + "' is not a list of positions: count them from 1, with ranges, as in 1-5,9"};
}

Error no_label_catalogue(const std::string& folders)
{
    ErrorDetails d = of(ErrorKind::NoLabelCatalogue);
    d.path = folders;
    return {d, "there is no catalogue of label sheets in " + folders
                   + ": install gLabels' templates (Debian's glabels-data)"};
}

Error not_a_label_sheet(const std::string& name, const std::string& folders)
{
    ErrorDetails d = named(ErrorKind::NotALabelSheet, name);
    d.path = folders;
    return {d, "'" + name + "' is not a label sheet of the catalogue (" + folders
                   + "): name its maker and part, as in Avery L7160"};
}

Error label_part_of_several(const std::string& part, int makers, const std::string& example)
{
    ErrorDetails d = named(ErrorKind::LabelPartOfSeveral, part);
    d.detail = example;
    d.numbers = {makers};
    return {d, "'" + part + "' is a part of " + n(makers) + " makers' sheets: name the maker too, as in " + example};
}

Error no_labels(const std::string& sheet)
{
    return {named(ErrorKind::NoLabels, sheet), "the label sheet " + sheet + " has no labels"};
}

Error label_margin_leaves_no_room(const std::string& sheet, double margin_pt)
{
    ErrorDetails d = named(ErrorKind::LabelMarginLeavesNoRoom, sheet);
    d.lengths_pt = {margin_pt};
    return {d, "the margin of " + mm_text(margin_pt) + " mm leaves no room on the labels of " + sheet};
}

Error too_many_labels(const std::string& sheet, int max_per_page)
{
    ErrorDetails d = named(ErrorKind::TooManyLabels, sheet);
    d.numbers = {max_per_page};
    return {d, "the label sheet " + sheet + " holds more than " + n(max_per_page) + " labels"};
}

Error page_offset(double offset_pt, double max_pt)
{
    ErrorDetails d = of(ErrorKind::PageOffset);
    d.lengths_pt = {offset_pt, max_pt};
    return {d, "a page can be moved by at most " + mm_text(max_pt) + " mm each way, not " + mm_text(offset_pt)
                   + " mm: a printer's error is a few millimetres"};
}

Error page_scale(double scale, double low, double high)
{
    ErrorDetails d = of(ErrorKind::PageScale);
    // In hundredths of a percent: 9950 for 99.5 %.
    d.numbers = {std::llround(scale * 10000), std::llround(low * 10000), std::llround(high * 10000)};
    return {d, "a page can be scaled from " + number_text(low * 100, 2) + " % to " + number_text(high * 100, 2)
                   + " %, not " + number_text(scale * 100, 2)
                   + " %: a printer's error is a few percent, and the tile size sets the copies' size"};
}

// A calibration corrects a printer by millimetres and percents; more would
// move copies off the paper or resize them, and 0 or a negative scale
// would fold the page onto a point or turn it over.
void check_transform(const PageTransform& t)
{
    for (const double offset : {t.offset_x_pt, t.offset_y_pt})
        if (!(std::abs(offset) <= kMaxPageOffsetPt)) throw page_offset(offset, kMaxPageOffsetPt);
    for (const double scale : {t.scale_x, t.scale_y})
        if (!(scale >= kMinPageScale - 1e-9 && scale <= kMaxPageScale + 1e-9))
            throw page_scale(scale, kMinPageScale, kMaxPageScale);
}

Error calibration_mismatch(double across_pt, double down_pt, double most_pt)
{
    ErrorDetails d = of(ErrorKind::CalibrationMismatch);
    d.lengths_pt = {across_pt, down_pt, most_pt};
    return {d, "cross B was measured " + mm_text(std::abs(across_pt)) + " mm across and " + mm_text(std::abs(down_pt))
                   + " mm down from where cross A and the rulers put it, more than " + mm_text(most_pt)
                   + " mm: measure again, each cross from the paper's left and top edges"};
}

Error paper_too_small_to_calibrate(const std::string& paper, double width_pt, double height_pt)
{
    ErrorDetails d = named(ErrorKind::PaperTooSmallToCalibrate, paper);
    d.lengths_pt = {width_pt, height_pt};
    const std::string size = size_text(width_pt, height_pt);
    return {d, "a calibration page needs rulers of 5 cm at least, and " + paper + (paper == size ? "" : " (" + size + ")")
                   + " holds none: calibrate on a larger paper in the same printer"};
}

Error calibration_not_pdf(const std::string& dst)
{
    ErrorDetails d = of(ErrorKind::CalibrationNotPdf);
    d.path = dst;
    return {d, "a calibration page is written as PDF, and '" + dst + "' does not end in .pdf"};
}

Error not_a_document(const std::string& name, const std::string& near)
{
    ErrorDetails d = named(ErrorKind::NotADocument, name);
    d.detail = near;
    return {d, "'" + name + "' is not a known document: try " + near};
}

}  // namespace tesslib::sheet_errors
