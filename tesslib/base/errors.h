// Every failure the library names, one function per kind: each builds the
// English sentence of what() from the values it is given and keeps them
// beside it (Error::details()), so that a front end can word them in its
// own language. A message is written here and nowhere else.
#pragma once

#include <tesslib/tesslib.h>

#include <cstdint>
#include <new>
#include <string>

namespace tesslib::errors {

// Sources.
Error open_failed(const std::string& path, int err);
// `text` the system's words where there is no error number (or they are not
// strerror's); empty: strerror(err).
Error read_failed(const std::string& path, int err, const std::string& text = {});
Error directory(const std::string& path);
Error not_regular_file(const std::string& path);
Error empty_file(const std::string& path);
Error not_an_image(const std::string& path);
Error truncated(const std::string& path);
Error truncated_or_damaged(const std::string& path, const std::string& detail);
Error damaged(const std::string& path, const std::string& detail);
// `format` "JPEG" or "HEIF", each worded as its decoder's refusal is.
Error unsupported(const std::string& path, const std::string& format, const std::string& detail);
Error too_large_to_open(const std::string& path, std::uint64_t width, std::uint64_t height, std::uint64_t limit);
Error too_large_for_libheif(const std::string& path, const std::string& detail);
Error no_memory_to_decode(const std::string& path);

// The request.
Error no_extension(const std::string& path);
Error unknown_extension(const std::string& extension);
Error bad_colour(const std::string& text);
Error bad_counts(int cols, int rows, int gap);
Error option_out_of_range(const std::string& option, int value, int low, int high);
Error unknown_option_value(const std::string& option);
Error same_as_source(const std::string& src, const std::string& dst);
Error empty_source();

// The grid, whose numbers begin with its counts, its tile and its gap.
struct GridShape {
    std::int64_t cols = 0, rows = 0, tile_width = 0, tile_height = 0, gap = 0;
};
Error grid_overflows(const GridShape& grid);
Error grid_too_wide(const GridShape& grid, std::int64_t width);
Error grid_too_many_pixels(const GridShape& grid, std::int64_t width, std::int64_t height, std::int64_t limit);
// `advice`: the sentence ends in ": save as PNG".
Error no_transparency(const std::string& format, bool advice);
// `grouped`: the limit written with thousands separated ("65,500"), as the
// output table words it; the writers' own checks write it plain.
Error side_too_long(const std::string& format, std::int64_t width, std::int64_t height, std::int64_t max_side,
                    bool advice, bool grouped);
// ICNS and WBMP, each with its own rule.
Error unstorable_size(const std::string& format, std::int64_t width, std::int64_t height);
Error canvas_too_large(std::int64_t width, std::int64_t height, std::int64_t limit_mib);

// Writing. `text` is the system's words as the device gave them; `err` the
// error number behind them, 0 where it is not known.
Error write_failed(const std::string& path, int err, const std::string& text);
Error pdf_write_failed(const std::string& path, const std::string& detail);
Error no_memory_to_write(const std::string& path);
Error no_memory_to_write_grid(const std::string& path, std::int64_t width, std::int64_t height);
Error no_memory_to_make(const std::string& path);
Cancelled reduced_read_cancelled(const std::string& path);

// read_reduced() with a bound below 1.
Error bad_bound();

// A crop and a turn of the picture, as check_crop() judges them.
Error crop_outside_picture(const PixelRect& crop, int width, int height);
Error empty_crop(const PixelRect& crop);
Error bad_turn(int turn);

// Runs `work`; memory running out in it is the Error `no_memory` makes for
// `path`, the one way a public call turns std::bad_alloc into its message.
template <class Work>
decltype(auto) or_no_memory(Error (*no_memory)(const std::string&), const std::string& path, Work&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw no_memory(path);
    }
}

}  // namespace tesslib::errors
