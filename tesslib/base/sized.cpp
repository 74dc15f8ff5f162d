#include "base/sized.h"

namespace tesslib {

namespace {

template <class C, class V>
V value_of(V C::*);

// The members `M...` of T, their places taken from a default T.
template <class T, auto... M>
std::vector<SizedMember<T>> members(std::initializer_list<const char*> names)
{
    const T probe{};
    const char* base = reinterpret_cast<const char*>(&probe);
    const char* const* name = names.begin();
    return {SizedMember<T>{*name++, std::size_t(reinterpret_cast<const char*>(&(probe.*M)) - base),
                           sizeof(decltype(value_of(M))), alignof(decltype(value_of(M))),
                           [](T& to, const T& from) { to.*M = from.*M; },
                           [](T& to, T& from) { to.*M = std::move(from.*M); }}...};
}

}  // namespace

// Each struct's members in their order: a member appended to the struct is
// appended here too (test_sized fails on one that is not).
template <>
const std::vector<SizedMember<Options>>& sized_members()
{
    static const std::vector<SizedMember<Options>> list = members<Options, &Options::struct_size, &Options::progress, &Options::cancel, &Options::keep_profile_and_resolution, &Options::apply_orientation, &Options::sheet_planned, &Options::png_compression_level, &Options::tiff_compression, &Options::lossless, &Options::quality, &Options::subsampling, &Options::optimize, &Options::crop, &Options::turn>({"struct_size", "progress", "cancel", "keep_profile_and_resolution", "apply_orientation", "sheet_planned", "png_compression_level", "tiff_compression", "lossless", "quality", "subsampling", "optimize", "crop", "turn"});
    return list;
}

template <>
const std::vector<SizedMember<Grid>>& sized_members()
{
    static const std::vector<SizedMember<Grid>> list = members<Grid, &Grid::struct_size, &Grid::cols, &Grid::rows, &Grid::gap, &Grid::bg, &Grid::crop, &Grid::turn>({"struct_size", "cols", "rows", "gap", "bg", "crop", "turn"});
    return list;
}

template <>
const std::vector<SizedMember<Sheet>>& sized_members()
{
    static const std::vector<SizedMember<Sheet>> list = members<Sheet, &Sheet::struct_size, &Sheet::paper, &Sheet::orientation, &Sheet::tile_size, &Sheet::tile_width_pt, &Sheet::tile_height_pt, &Sheet::cols, &Sheet::rows, &Sheet::copies, &Sheet::skip, &Sheet::used, &Sheet::labels, &Sheet::placement, &Sheet::margin_pt, &Sheet::gap_pt, &Sheet::cut_marks, &Sheet::bg, &Sheet::dpi, &Sheet::raster_page, &Sheet::transform, &Sheet::bleed_pt, &Sheet::mark_style, &Sheet::turn_to_fill, &Sheet::crop, &Sheet::turn, &Sheet::document>({"struct_size", "paper", "orientation", "tile_size", "tile_width_pt", "tile_height_pt", "cols", "rows", "copies", "skip", "used", "labels", "placement", "margin_pt", "gap_pt", "cut_marks", "bg", "dpi", "raster_page", "transform", "bleed_pt", "mark_style", "turn_to_fill", "crop", "turn", "document"});
    return list;
}

template <>
const std::vector<SizedMember<GridInfo>>& sized_members()
{
    static const std::vector<SizedMember<GridInfo>> list = members<GridInfo, &GridInfo::width, &GridInfo::height, &GridInfo::format, &GridInfo::refusal, &GridInfo::depth, &GridInfo::refusal_details>({"width", "height", "format", "refusal", "depth", "refusal_details"});
    return list;
}

template <>
const std::vector<SizedMember<SheetPlan>>& sized_members()
{
    static const std::vector<SizedMember<SheetPlan>> list = members<SheetPlan, &SheetPlan::page_width_pt, &SheetPlan::page_height_pt, &SheetPlan::landscape, &SheetPlan::cols, &SheetPlan::rows, &SheetPlan::per_page, &SheetPlan::copies, &SheetPlan::pages, &SheetPlan::tile_width_pt, &SheetPlan::tile_height_pt, &SheetPlan::block, &SheetPlan::cells, &SheetPlan::clip, &SheetPlan::page_cells, &SheetPlan::picture_in_cell, &SheetPlan::ppi, &SheetPlan::page_marks, &SheetPlan::warnings, &SheetPlan::transform, &SheetPlan::summary, &SheetPlan::warning_details, &SheetPlan::bleed_x_pt, &SheetPlan::bleed_y_pt, &SheetPlan::gap_pt, &SheetPlan::turned, &SheetPlan::turned_copies, &SheetPlan::crop, &SheetPlan::turn, &SheetPlan::picture_width, &SheetPlan::picture_height, &SheetPlan::blocks>({"page_width_pt", "page_height_pt", "landscape", "cols", "rows", "per_page", "copies", "pages", "tile_width_pt", "tile_height_pt", "block", "cells", "clip", "page_cells", "picture_in_cell", "ppi", "page_marks", "warnings", "transform", "summary", "warning_details", "bleed_x_pt", "bleed_y_pt", "gap_pt", "turned", "turned_copies", "crop", "turn", "picture_width", "picture_height", "blocks"});
    return list;
}

}  // namespace tesslib
