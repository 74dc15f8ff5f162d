#include "base/errors.h"

#include <cstring>
#include <utility>

namespace tesslib {

Error::Error(ErrorDetails details, const std::string& what)
    : std::runtime_error(what), details_(std::make_shared<const ErrorDetails>(std::move(details)))
{
}

ErrorKind Error::kind() const noexcept { return details().kind; }

const ErrorDetails& Error::details() const noexcept
{
    static const ErrorDetails none;
    return details_ ? *details_ : none;
}

namespace errors {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string n(std::int64_t value) { return std::to_string(value); }

// The sign stays outside the groups: -123, not -,123.
std::string grouped(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    const std::size_t sign = digits[0] == '-' ? 1 : 0;
    std::string out = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

ErrorDetails of(ErrorKind kind, std::string path = {})
{
    ErrorDetails d;
    d.kind = kind;
    d.path = std::move(path);
    return d;
}

ErrorDetails named(ErrorKind kind, std::string name)
{
    ErrorDetails d = of(kind);
    d.name = std::move(name);
    return d;
}

ErrorDetails with_detail(ErrorKind kind, const std::string& path, std::string detail)
{
    ErrorDetails d = of(kind, path);
    d.detail = std::move(detail);
    return d;
}

ErrorDetails with_system(ErrorKind kind, const std::string& path, int err, std::string text)
{
    ErrorDetails d = of(kind, path);
    d.system_error = err;
    d.system_text = std::move(text);
    return d;
}

std::string describe_limit(std::uint64_t bytes)
{
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    constexpr std::uint64_t kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

ErrorDetails grid_details(ErrorKind kind, const GridShape& g)
{
    ErrorDetails d = of(kind);
    d.numbers = {g.cols, g.rows, g.tile_width, g.tile_height, g.gap};
    return d;
}

std::string grid_text(const GridShape& g, const std::string& why)
{
    return "cannot make a grid of " + n(g.cols) + " x " + n(g.rows) + " tiles of " + n(g.tile_width) + " x "
           + n(g.tile_height) + " pixels with a " + n(g.gap) + " pixel gap: " + why;
}

}  // namespace

Error open_failed(const std::string& path, int err)
{
    const std::string text = err != 0 ? std::strerror(err) : "unknown error";
    return {with_system(ErrorKind::OpenFailed, path, err, text), "cannot open " + quoted(path) + ": " + text};
}

Error read_failed(const std::string& path, int err, const std::string& text)
{
    const std::string reason = text.empty() ? std::string(std::strerror(err)) : text;
    return {with_system(ErrorKind::ReadFailed, path, err, reason), "cannot read " + quoted(path) + ": " + reason};
}

Error directory(const std::string& path)
{
    return {of(ErrorKind::Directory, path), quoted(path) + " is a directory, not an image file"};
}

Error not_regular_file(const std::string& path)
{
    return {of(ErrorKind::NotRegularFile, path), quoted(path) + " is not a regular file"};
}

Error empty_file(const std::string& path)
{
    return {of(ErrorKind::EmptyFile, path), quoted(path) + " is not an image in a known format (the file is empty)"};
}

Error not_an_image(const std::string& path)
{
    return {of(ErrorKind::NotAnImage, path), quoted(path) + " is not an image in a known format"};
}

Error truncated(const std::string& path)
{
    return {of(ErrorKind::Truncated, path),
            quoted(path) + " is truncated: the file ends before the image is complete"};
}

Error truncated_or_damaged(const std::string& path, const std::string& detail)
{
    return {with_detail(ErrorKind::TruncatedOrDamaged, path, detail),
            quoted(path) + " is truncated or damaged: " + detail};
}

Error damaged(const std::string& path, const std::string& detail)
{
    return {with_detail(ErrorKind::Damaged, path, detail), quoted(path) + " is damaged: " + detail};
}

Error unsupported(const std::string& path, const std::string& format, const std::string& detail)
{
    ErrorDetails d = with_detail(ErrorKind::Unsupported, path, detail);
    d.format = format;
    if (format == "JPEG") return {d, quoted(path) + " is a kind of JPEG that cannot be read here: " + detail};
    return {d, quoted(path) + " is in a " + format + " variant this program cannot read (libheif: " + detail + ")"};
}

Error too_large_to_open(const std::string& path, std::uint64_t width, std::uint64_t height, std::uint64_t limit)
{
    ErrorDetails d = of(ErrorKind::TooLargeToOpen, path);
    d.numbers = {std::int64_t(width), std::int64_t(height), std::int64_t(limit)};
    return {d, quoted(path) + " is " + std::to_string(width) + " x " + std::to_string(height)
                   + " pixels, too large to open (limit " + describe_limit(limit) + " decoded)"};
}

Error too_large_for_libheif(const std::string& path, const std::string& detail)
{
    return {with_detail(ErrorKind::TooLargeToOpen, path, detail),
            quoted(path) + " is too large to open (libheif: " + detail + ")"};
}

Error no_memory_to_decode(const std::string& path)
{
    return {of(ErrorKind::NoMemoryToDecode, path), "not enough memory to decode " + quoted(path)};
}

Error no_extension(const std::string& path)
{
    return {of(ErrorKind::NoExtension, path), quoted(path) + " has no file extension: use .png or .jpg"};
}

Error unknown_extension(const std::string& extension)
{
    return {named(ErrorKind::UnknownExtension, extension), "unknown image file extension " + quoted(extension)};
}

Error bad_colour(const std::string& text)
{
    return {named(ErrorKind::BadColour, text), "background colour " + quoted(text) + " is not of the form #rrggbb"};
}

Error bad_counts(int cols, int rows, int gap)
{
    ErrorDetails d = of(ErrorKind::BadCounts);
    d.numbers = {cols, rows, gap};
    return {d, "a grid needs at least one column and one row, and a gap of 0 or more pixels (got " + n(cols)
                   + " columns, " + n(rows) + " rows, gap " + n(gap) + ")"};
}

Error option_out_of_range(const std::string& option, int value, int low, int high)
{
    ErrorDetails d = named(ErrorKind::OptionOutOfRange, option);
    d.numbers = {value, low, high};
    return {d, option + " " + n(value) + " is not between " + n(low) + " and " + n(high)};
}

Error unknown_option_value(const std::string& option)
{
    return {named(ErrorKind::UnknownOptionValue, option), "unknown " + option};
}

Error same_as_source(const std::string& src, const std::string& dst)
{
    ErrorDetails d = of(ErrorKind::SameAsSource, dst);
    if (src != dst) d.other_path = src;
    return {d, quoted(dst) + " is the source picture" + (src == dst ? std::string() : " " + quoted(src))
                   + " itself: write to another file, so that the picture is kept"};
}

Error empty_source() { return {of(ErrorKind::EmptySource), "the source image is empty"}; }

Error grid_overflows(const GridShape& grid)
{
    return {grid_details(ErrorKind::GridOverflows, grid), grid_text(grid, "its size overflows")};
}

Error grid_too_wide(const GridShape& grid, std::int64_t width)
{
    ErrorDetails d = grid_details(ErrorKind::GridTooWide, grid);
    d.numbers.push_back(width);
    return {d, grid_text(grid, "it would be " + n(width) + " pixels wide, too wide to hold one row in memory")};
}

Error grid_too_many_pixels(const GridShape& grid, std::int64_t width, std::int64_t height, std::int64_t limit)
{
    ErrorDetails d = grid_details(ErrorKind::GridTooManyPixels, grid);
    d.numbers.insert(d.numbers.end(), {width, height, limit});
    return {d, grid_text(grid, "it would be " + n(width) + " x " + n(height) + " pixels, over the limit of " + n(limit)
                                   + " pixels (65536 x 65536)")};
}

Error no_transparency(const std::string& format, bool advice)
{
    ErrorDetails d = of(ErrorKind::NoTransparency);
    d.format = format;
    return {d, format + " cannot store transparency" + (advice ? ": save as PNG" : "")};
}

Error side_too_long(const std::string& format, std::int64_t width, std::int64_t height, std::int64_t max_side,
                    bool advice, bool grouped_limit)
{
    ErrorDetails d = of(ErrorKind::SideTooLong);
    d.format = format;
    d.numbers = {width, height, max_side};
    return {d, format + " cannot store an image of " + n(width) + " x " + n(height) + " pixels (at most "
                   + (grouped_limit ? grouped(max_side) : n(max_side)) + " per side)" + (advice ? ": save as PNG" : "")};
}

Error unstorable_size(const std::string& format, std::int64_t width, std::int64_t height)
{
    ErrorDetails d = of(ErrorKind::UnstorableSize);
    d.format = format;
    d.numbers = {width, height};
    const std::string rule = format == "ICNS" ? "only a square of 16, 32, 64, 128, 256, 512 or 1,024 per side"
                                              : "Qt's writer damages a side that is a multiple of 128";
    return {d, format + " cannot store an image of " + n(width) + " x " + n(height) + " pixels (" + rule
                   + "): save as PNG"};
}

Error canvas_too_large(std::int64_t width, std::int64_t height, std::int64_t limit_mib)
{
    ErrorDetails d = of(ErrorKind::CanvasTooLarge);
    d.numbers = {width, height, limit_mib};
    return {d, "a grid of " + n(width) + " x " + n(height) + " pixels is too large to build in memory (at most "
                   + n(limit_mib) + " MiB) for this format: save as PNG or JPEG"};
}

Error write_failed(const std::string& path, int err, const std::string& text)
{
    return {with_system(ErrorKind::WriteFailed, path, err, text), "cannot write " + quoted(path) + ": " + text};
}

Error pdf_write_failed(const std::string& path, const std::string& detail)
{
    ErrorDetails d = with_detail(ErrorKind::WriteFailed, path, detail);
    d.format = "PDF";
    d.system_text = detail;
    return {d, "cannot write " + quoted(path) + " as PDF: " + detail};
}

Error no_memory_to_write(const std::string& path)
{
    return {of(ErrorKind::NoMemoryToWrite, path), "not enough memory to write " + quoted(path)};
}

Error no_memory_to_write_grid(const std::string& path, std::int64_t width, std::int64_t height)
{
    ErrorDetails d = of(ErrorKind::NoMemoryToWrite, path);
    d.numbers = {width, height};
    return {d, "not enough memory to write " + quoted(path) + ": a grid of " + n(width) + " x " + n(height)
                   + " pixels"};
}

Error no_memory_to_make(const std::string& path)
{
    return {of(ErrorKind::NoMemoryToMake, path), "not enough memory to make " + quoted(path)};
}

Cancelled reduced_read_cancelled(const std::string& path)
{
    return {of(ErrorKind::Cancelled, path), "the reduced read of " + quoted(path) + " was cancelled"};
}

Error bad_bound() { return {of(ErrorKind::BadBound), "the reduced size must be at least 1 pixel"}; }

namespace {

std::string crop_text(const PixelRect& crop)
{
    return "the crop of " + n(crop.width) + " x " + n(crop.height) + " pixels at (" + n(crop.x) + ", " + n(crop.y)
           + ")";
}

ErrorDetails of_crop(ErrorKind kind, const PixelRect& crop)
{
    ErrorDetails d = of(kind);
    d.numbers = {crop.x, crop.y, crop.width, crop.height};
    return d;
}

}  // namespace

Error crop_outside_picture(const PixelRect& crop, int width, int height)
{
    ErrorDetails d = of_crop(ErrorKind::CropOutsidePicture, crop);
    d.numbers.insert(d.numbers.end(), {width, height});
    return {d, crop_text(crop) + " reaches past the picture, which is " + n(width) + " x " + n(height)
                   + " pixels: move it or make it smaller"};
}

Error empty_crop(const PixelRect& crop)
{
    return {of_crop(ErrorKind::EmptyCrop, crop),
            crop_text(crop) + " holds no pixel: its width and height must be 1 or more"};
}

Error bad_turn(int turn)
{
    ErrorDetails d = of(ErrorKind::BadTurn);
    d.numbers = {turn};
    return {d, "a turn of " + n(turn) + " degrees is not a quarter turn: give 90 (clockwise) or 270 "
                                        "(counter-clockwise)"};
}

}  // namespace errors

}  // namespace tesslib
