// The sheet's failures, one function per kind, as base/errors.h has the
// rest: each builds the English sentence from the values it keeps. Lengths
// are in points.
#pragma once

#include <tesslib/tesslib.h>

#include <string>

namespace tesslib::sheet_errors {

Error not_a_length(const std::string& text);
Error not_a_size(const std::string& text);
Error length_out_of_range(const std::string& text);
Error size_has_zero_side(const std::string& text);
Error size_out_of_range(const std::string& text);
Error not_a_paper(const std::string& text);
Error no_paper_size();
Error negative_margin();
Error negative_gap();
Error negative_copies();
Error negative_skip();
Error sheet_resolution(int dpi);
Error no_pixels();
Error bad_resolution();
Error no_tile_size();
Error sheet_grid_counts();
Error margin_leaves_no_room(const std::string& paper, double margin_pt);
Error grid_leaves_no_room(const std::string& paper, int cols, int rows, double gap_pt, double room_w, double room_h);
// `orientation`: 0 portrait, 1 landscape, the area as it lies; 2 either
// way, the area given portrait.
Error tile_too_large(const std::string& paper, double tile_w, double tile_h, double room_w, double room_h,
                     int orientation);
Error tile_too_small(double tile_w, double tile_h, int max_per_page);
Error negative_bleed();
// As tile_too_large(), for a tile that fits without its bleed.
Error bleed_leaves_no_room(const std::string& paper, double tile_w, double tile_h, double bleed_pt, double room_w,
                           double room_h, int orientation);
Error bleed_grid_leaves_no_room(const std::string& paper, int cols, int rows, double bleed_pt, double gap_pt,
                                double room_w, double room_h);
Error skip_leaves_none(int skip, int per_page);
Error too_many_pages(int copies, long long pages, int max_pages);
Error pages_for_one_file(const std::string& dst, int copies, int pages);
Error page_too_large(const std::string& dst, int width, int height, int dpi);
Error page_too_coarse(int dpi, double tile_w, double tile_h, double gap_pt, int tile_w_px, int tile_h_px);
// `position` from 0, as Sheet::used holds it.
Error position_not_on_page(int position, int per_page);
Error positions_leave_none(int skip, int used, int per_page);
Error not_positions(const std::string& text);
// `folders` as a message names them, ", " between them.
Error no_label_catalogue(const std::string& folders);
Error not_a_label_sheet(const std::string& name, const std::string& folders);
Error label_part_of_several(const std::string& part, int makers, const std::string& example);
Error no_labels(const std::string& sheet);
Error label_margin_leaves_no_room(const std::string& sheet, double margin_pt);
Error too_many_labels(const std::string& sheet, int max_per_page);
// A sheet's transform beyond a printer's error: the offset and the most;
// the scale and its bounds, as fractions (0.995).
Error page_offset(double offset_pt, double max_pt);
Error page_scale(double scale, double low, double high);
// Refuses a transform beyond a printer's error (Sheet::transform's bounds)
// with page_offset() or page_scale().
void check_transform(const PageTransform& t);
// Cross B off by `across_pt`, `down_pt` from where cross A and the rulers
// put it.
Error calibration_mismatch(double across_pt, double down_pt, double most_pt);
Error calibration_not_pdf(const std::string& dst);
Error paper_too_small_to_calibrate(const std::string& paper, double width_pt, double height_pt);
// `near`: the names a user may have meant, ", " between them.
Error not_a_document(const std::string& name, const std::string& near);

}  // namespace tesslib::sheet_errors
