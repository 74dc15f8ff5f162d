/// @file tesslib.h
/// @brief tesslib: compose a grid of identical copies of one image, from a
/// file into a file.
///
/// The one header of the library; link with `tesslib::tesslib` (CMake) or
/// `pkg-config --libs tesslib`.
///
/// @par Sources
/// A source is recognised by its content, never by its name: PNG and JPEG
/// are read by libpng and libjpeg-turbo, WebP by libwebp (an animation's
/// first frame), HEIC, AVIF and the rest of the HEIF family by libheif (the
/// primary image, turned, mirrored and cropped as the file says), and GIF,
/// BMP, TIFF, PBM, PGM, PPM, XPM, XBM, TGA, ICO and CUR by Qt's image
/// plug-ins; any other file, whatever Qt's other plug-ins make of it (MNG,
/// SVG, ...), is not an image in a known format. It is decoded
/// as grey, grey + alpha, RGB or RGBA, at 16 bits a channel where the file
/// holds more than 8 (a 16-bit PNG of any colour type, a 16-bit TIFF or
/// whatever else Qt reads as 16 bits, a 10- or 12-bit HEIF) and at 8
/// otherwise (a 10- or 12-bit sample is scaled to the full 16 bits); a
/// palette becomes RGB or RGBA, fewer than 8 bits become 8, CMYK becomes
/// RGB (sRGB through the file's CMYK profile where a JPEG has one). A damaged or truncated file is an error, not a partial picture. A
/// source whose decoded pixels would take more than 1 GiB is refused before
/// anything is allocated.
///
/// @par Faithful, never indiscreet
/// The source's EXIF orientation (JPEG APP1, PNG eXIf, or what Qt's reader
/// reports) is applied to its pixels before the grid is made, so that a
/// photo taken upright is tiled upright; every size the library reports is
/// the upright one, and no output carries an orientation tag. The source's
/// ICC colour profile (JPEG APP2, PNG iCCP, PNG sRGB as sRGB, Qt's colour
/// space) is written into the grid where it fits the pixels written: an RGB
/// profile on an RGB or RGBA grid, a grey one on a grey grid; a CMYK
/// profile never (CMYK becomes RGB), nor a grey one on a grey source that
/// became RGB. The source's pixel density (JPEG JFIF, else EXIF
/// XResolution and YResolution; PNG pHYs; Qt's dots per metre) is written
/// into the grid (PNG pHYs, JPEG JFIF, TIFF's resolution tags, WebP an EXIF
/// block that holds it alone, Qt's writers where their format has room;
/// OutputFormatInfo::resolution says which formats carry it), so that a tile
/// prints at the size the source prints at. Nothing
/// else of the source's metadata is ever copied: no EXIF block of the
/// source's, camera, dates, GPS position, comments, XMP or text chunks.
/// Options turns both off.
///
/// @par Qt's image plug-ins
/// Sources other than PNG, JPEG, WebP and the HEIF family, and outputs other
/// than PNG, JPEG, TIFF and WebP, go through Qt's image plug-ins. Neither a QGuiApplication nor any application object is
/// needed for them: Qt finds its plug-ins in its own plug-in folder and in
/// the folders of `QT_PLUGIN_PATH`. A program that carries the plug-ins in
/// a folder beside itself instead (as `windeployqt` and `macdeployqt` lay a
/// program out) must create a QCoreApplication (or QGuiApplication) before
/// the first call, since Qt finds that folder through the application
/// object; without the plug-ins, such a source is "not an image in a known
/// format" and such an extension unknown.
///
/// @par The grid
/// `cols` x `rows` tiles, each the whole source (or its Grid::crop,
/// turned by Grid::turn: the tile's width and height below), with bands of `gap` pixels
/// of background between neighbouring tiles and around the whole grid: the
/// grid is `cols * width + (cols + 1) * gap` pixels wide and
/// `rows * height + (rows + 1) * gap` high. It may have at most 2^32 pixels
/// (65536 x 65536), a JPEG no side over 65,500 pixels.
///
/// @par Background
/// A colour `"#rrggbb"` (hexadecimal, either case) fills the bands with
/// that opaque colour. The colour is sRGB: in a grid that carries another
/// profile, the bands hold the same colour expressed in that profile
/// (Little CMS, relative colorimetric), so that they look as picked; with
/// no profile, or sRGB, they hold exactly the given bytes. Without one, the bands are transparent for a PNG
/// destination and white for every other. The tiles' pixels are copied as
/// they are, never blended. A grey source stays grey under a grey colour
/// and gains colour channels under any other; an alpha channel is added
/// when the bands need one. With a gap of 0 there are no bands: the grid
/// has the source's channels (an opaque source gives an opaque file, a
/// grey one a grey file), whatever the background.
///
/// @par Depth
/// A 16-bit source gives a 16-bit PNG or TIFF grid: its samples are copied
/// exactly, a background `"#rrggbb"` is `0xrrrr` in each (the 8-bit value
/// times 257), transparent bands are 0. A JPEG and a WebP hold 8 bits: each
/// sample v is rounded to v / 257, as the 8-bit read of the source gives
/// it. Qt's writers are given the 16-bit canvas and keep or round it as
/// their format allows (BMP and the like hold 8).
///
/// @par Output format
/// Follows the extension of the destination, in either case: `.png`, `.jpg`
/// or `.jpeg` (libjpeg-turbo, at Options::quality and
/// Options::subsampling, by default the library's own 75 and 4:2:0),
/// `.tif` or `.tiff` (libtiff, 8 or 16 bits, Options::tiff_compression),
/// `.webp` (libwebp, lossy at Options::quality or Options::lossless, at
/// most 16383 pixels a side), or another one that Qt's image writers know
/// (`.bmp`, `.ico`, ...); output_formats() lists them. No
/// extension, or one that nothing writes (HEIF and AVIF are read, never
/// written), is an error before anything is read. A JPEG cannot hold transparency: a source or background that
/// needs alpha is an error for a JPEG destination.
///
/// @par Files
/// Paths are UTF-8. The destination is written to a temporary file beside
/// it and takes its place only when complete: a failed or cancelled call
/// leaves any file already there exactly as it was and no temporary file
/// behind. The destination may not be the source itself, by whatever path
/// (another spelling, a symbolic or a hard link): that is refused before
/// anything is read, so that the picture is never lost under its grid.
///
/// @par Threads
/// Every function may be called from any thread, and any number of calls
/// may run at once on different threads, with the same or different
/// files; two calls writing the same destination leave one complete file,
/// the one that finished last. A single call uses several threads of its
/// own (decoding and compressing on every core). Qt's image allocation limit
/// (QImageReader::setAllocationLimit) is one setting for the whole process:
/// the library sets it once, as it is loaded, to three times its decoded
/// limit, for the formats it reads through Qt's plug-ins, and never changes
/// it again. A program that lowers it may see large sources of those
/// formats refused.
///
/// @par Binary compatibility
/// A program built against an earlier release of the same SOVERSION runs
/// against a later one unchanged. The structs a call reads whole from its
/// caller (Options, Grid, Sheet) begin with `struct_size`, which the
/// caller's own build sets to the size it knew: the library reads it first
/// and takes a member's default for every member past it. The structs a
/// call gives back whole (GridInfo, SheetPlan) are made by inline functions
/// of this header, compiled into the caller, which hand the library the
/// size they know: it writes no member past it; and each OutputFormatInfo
/// is copied by such a function from the library's own, as far as the
/// caller knows it. Those six only grow, at
/// their end, each new member with its default (and never in the bytes an
/// older release's struct ended with as padding); `struct_size` is never set
/// by hand. Every other struct keeps its members, their order and their
/// types for as long as the SOVERSION does: what it would need goes into one
/// of the six, or into a new struct with a new function. Enumerations grow
/// at their end.
///
/// @par Errors
/// Every failure a caller can act on throws tesslib::Error (Cancelled, an
/// Error, for a cancel); nothing is reported any other way. Memory running
/// out while a picture is read, composed or written (create_image(),
/// create_sheet(), read_image_info(), read_reduced()) is an Error too, "not
/// enough memory to ..."; elsewhere (resample_premultiplied(), the values
/// the other functions return) it is std::bad_alloc, as anywhere in C++.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Marks what the shared library exports; everything else in it is hidden.
#if defined(__GNUC__)
#define TESSLIB_EXPORT __attribute__((visibility("default")))
#else
#define TESSLIB_EXPORT
#endif

/// Everything the library offers.
namespace tesslib {

/// What an Error is about, for a front end that words its messages itself,
/// in its own language, from ErrorDetails; what() stays the library's
/// English sentence. Each kind's comment names the members of ErrorDetails
/// it fills; `numbers` and `lengths_pt` in the order given. New kinds may be
/// added at the end: a front end words an unknown one by what().
enum class ErrorKind {
    Other,  ///< no kind of its own (an internal check): what() alone

    // Sources; `path` is the source as given.
    OpenFailed,          ///< cannot be opened: `system_error`, `system_text`
    ReadFailed,          ///< cannot be read: `system_error`, `system_text`
    Directory,           ///< a folder, not an image file
    NotRegularFile,      ///< a device, a pipe, ...
    EmptyFile,           ///< no bytes at all
    NotAnImage,          ///< in no format the library reads
    Truncated,           ///< the file ends before the picture is complete
    TruncatedOrDamaged,  ///< either (JPEG): `detail`, the decoder's words
    Damaged,             ///< `detail`, the decoder's words
    Unsupported,         ///< a variant of `format` ("JPEG", "HEIF") read nowhere here: `detail`
    TooLargeToOpen,      ///< numbers: width, height, the limit in bytes; or none, and `detail` (libheif's limit)
    NoMemoryToDecode,    ///< memory ran out as it was decoded

    // The request, judged before anything is read.
    NoExtension,         ///< `path`: the destination has no extension
    UnknownExtension,    ///< `name`: the extension (".xyz") nothing writes
    BadColour,           ///< `name`: the colour as given
    BadCounts,           ///< numbers: columns, rows, gap
    OptionOutOfRange,    ///< `name`: the option as messages name it ("quality"); numbers: value, low, high
    UnknownOptionValue,  ///< `name`: as OptionOutOfRange
    SameAsSource,        ///< `path`: the destination; `other_path`: the source, empty when spelt the same
    EmptySource,         ///< the source has no pixels

    // The grid; numbers begin with columns, rows, tile width, tile height, gap.
    GridOverflows,       ///< its size overflows
    GridTooWide,         ///< numbers: ..., the grid's width: a row too large to hold
    GridTooManyPixels,   ///< numbers: ..., width, height, the limit in pixels
    NoTransparency,      ///< `format` cannot store the transparency the grid needs
    SideTooLong,         ///< `format`; numbers: width, height, the longest side it stores
    UnstorableSize,      ///< `format` (ICNS, WBMP) cannot store that size; numbers: width, height
    CanvasTooLarge,      ///< numbers: width, height, the limit in MiB of a grid built in memory

    // Writing; `path` is the destination.
    WriteFailed,         ///< `system_error`, `system_text`; `format` "PDF" when the PDF library failed
    NoMemoryToWrite,     ///< numbers: none, or the width and height of the grid
    NoMemoryToMake,      ///< memory ran out on the way
    Cancelled,           ///< left as it was (read_reduced(): `path` is the source)

    // Print sheets; lengths in points, `name` the text as given or the paper's name.
    NotALength,          ///< `name`
    NotASize,            ///< `name`
    LengthOutOfRange,    ///< `name`
    SizeHasZeroSide,     ///< `name`
    SizeOutOfRange,      ///< `name`
    NotAPaper,           ///< `name`
    NoPaperSize,         ///< the sheet has no paper
    NegativeMargin,
    NegativeGap,
    NegativeCopies,
    NegativeSkip,
    SheetResolution,     ///< numbers: the dpi, outside 1 to 4800
    NoPixels,            ///< the picture has no pixels
    BadResolution,       ///< the picture's resolution is invalid
    NoTileSize,          ///< a tile needs a width and a height above 0
    SheetGridCounts,     ///< a sheet's grid takes 1 to 1000 columns and rows
    MarginLeavesNoRoom,  ///< `name` the paper; lengths: the margin
    GridLeavesNoRoom,    ///< `name` the paper; numbers: columns, rows; lengths: gap, printable width, height
    /// `name` the paper; lengths: tile width, height, printable width, height
    /// (portrait); numbers: 0 portrait, 1 landscape (the area as it lies), 2
    /// either way
    TileTooLarge,
    TileTooSmall,        ///< lengths: tile width, height; numbers: the most a page holds
    SkipLeavesNone,      ///< numbers: positions skipped, positions on a page
    TooManyPages,        ///< numbers: copies, pages, the most pages
    PagesForOneFile,     ///< `path`: a raster destination; numbers: copies, pages
    PageTooLarge,        ///< `path`; numbers: width, height in pixels, dpi
    PageTooCoarse,       ///< numbers: dpi, a copy's width and height in pixels; lengths: tile width, height, gap
    /// numbers: the position (from 1), the positions on a page
    PositionNotOnPage,
    /// numbers: the positions skipped, those used, the positions on a page
    PositionsLeaveNone,
    /// `name`: a list of positions as given, not positions from 1 and
    /// ranges of them (parse_positions())
    NotPositions,

    // Label sheets; `name` is the sheet as given, or as LabelTemplate::name() gives it.
    NoLabelCatalogue,     ///< `path`: the folders looked in, ", " between them
    NotALabelSheet,       ///< `name`; `path`: the catalogue's folders, ", " between them
    /// `name` the part as given; `detail`: one sheet that has it; numbers:
    /// how many makers' sheets have it
    LabelPartOfSeveral,
    NoLabels,             ///< `name`: the template has no label or no layout
    LabelMarginLeavesNoRoom,  ///< `name`; lengths: the margin
    TooManyLabels,        ///< `name`; numbers: the most a page holds
    BadBound,            ///< read_reduced()'s bound is below 1
    /// Sheet::transform moves a page too far: lengths: the offset, the most
    /// (kMaxPageOffsetPt)
    PageOffset,
    /// Sheet::transform scales a page too much, or by 0 or less: numbers:
    /// the scale, kMinPageScale and kMaxPageScale, in hundredths of a
    /// percent (9950 for 99.5 %)
    PageScale,
    /// A calibration's crosses disagree with its rulers: lengths: how far
    /// cross B lies across and down from where cross A and the rulers put
    /// it, the most allowed
    CalibrationMismatch,
    /// A paper too small for a calibration page: `name` the paper; lengths:
    /// its width and height
    PaperTooSmallToCalibrate,
    CalibrationNotPdf,   ///< `path`: create_calibration_page()'s destination, not a .pdf
    NegativeBleed,       ///< Sheet::bleed_pt below 0
    /// A tile that fits the printable area, but not with its bleed around
    /// it: `name` the paper; lengths: tile width, height, the bleed,
    /// printable width, height (portrait); numbers: as TileTooLarge
    BleedLeavesNoRoom,
    /// A grid whose gaps, grown to hold two bleeds, and bleed at its edges
    /// leave no room: `name` the paper; numbers: columns, rows; lengths:
    /// the bleed, the gap it takes, printable width, height
    BleedGridLeavesNoRoom,
    /// A crop (Grid::crop, Sheet::crop) that reaches past the picture:
    /// numbers: its x, y, width and height, the picture's width and height
    CropOutsidePicture,
    /// A crop of no pixels: numbers: its x, y, width and height
    EmptyCrop,
    /// A turn (Grid::turn, Sheet::turn) other than 0, 90 or 270:
    /// numbers: the turn given
    BadTurn,
    /// No document of that name (document_named()): `name` as given;
    /// `detail` the names near it (or every name), ", " between them
    NotADocument,
    /// find_faces() has no face detector: `path` the folder looked in
    /// (opencv-data's, or the one TESSIO_FACE_CASCADES names), `name` the
    /// detector's file missing or unreadable there; or the library's face
    /// module (`name` tesslib-face.so) cannot be loaded from `path` (the
    /// library's own folder, or the one TESSIO_MODULE_DIR names), for the
    /// loader's reason in `detail`
    NoFaceDetector,
};

/// The values an Error names, beside its sentence; members a kind does not
/// name are empty.
struct ErrorDetails {
    ErrorKind kind = ErrorKind::Other;
    std::string path;        ///< the file concerned, as the caller gave it
    std::string other_path;  ///< a second file
    std::string name;        ///< an extension, an option, a colour, a paper, a text as given
    std::string format;      ///< a format's name, as OutputFormatInfo::name gives it ("JPEG")
    /// The words of a decoder or a library (English), where no kind says more.
    std::string detail;
    std::vector<std::int64_t> numbers;  ///< sizes, counts, limits
    std::vector<double> lengths_pt;     ///< lengths on paper, in points
    /// The system's error number (errno) of the failed call; 0 where it is
    /// not known (then `system_text` alone says why).
    int system_error = 0;
    /// The system's reason as what() gives it (the C library's or Qt's words,
    /// in the process's locale).
    std::string system_text;
};

/// Every failure the library names (see "Errors" above for memory).
///
/// what() is a sentence a user can act on, in English: it names the file
/// concerned and the cause, for example "cannot open 'cat.jpg': No such file
/// or directory", "'notes.txt' is not an image in a known format", "JPEG
/// cannot store transparency: save as PNG", "unknown image file extension
/// '.xyz'", "not enough memory to decode 'big.png'". kind() and details()
/// give the same failure as values, for a front end that speaks another
/// language; an Error made from a sentence alone is of kind Other.
class TESSLIB_EXPORT Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    /// A failure of `details.kind`, whose English sentence is `what`.
    Error(ErrorDetails details, const std::string& what);

    /// What the failure is about; Other for a sentence alone.
    ErrorKind kind() const noexcept;
    /// The values it names; kind Other and nothing else for a sentence alone.
    const ErrorDetails& details() const noexcept;

private:
    std::shared_ptr<const ErrorDetails> details_;
};

/// Thrown by a call that was cancelled through its flag
/// (Options::cancel, or read_reduced()'s `cancel`) before it finished.
///
/// Derived from Error, so that a caller that does not cancel need catch
/// Error alone; what() says that the call was cancelled and that the
/// destination was left as it was.
class TESSLIB_EXPORT Cancelled : public Error {
public:
    using Error::Error;
};

/// How a TIFF destination's strips are compressed: Deflate (zlib) or LZW,
/// each after the horizontal predictor, or not at all. Every one keeps
/// every sample; only the file's size and the time spent differ.
enum class TiffCompression { Deflate, Lzw, None };

struct SheetPlan;

/// The colour resolution of a JPEG, against its brightness: 4:2:0 (half
/// across and half down), 4:2:2 (half across) or 4:4:4 (full).
enum class Subsampling { s420, s422, s444 };

/// A rectangle of a picture's pixels: `x` and `y` its top-left pixel, from
/// the picture's top-left corner.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Settings of a create_image() or create_sheet() call beyond the grid or
/// the sheet itself. Default values report nothing, never cancel, apply the
/// orientation and keep the profile and the density; later settings are
/// appended as members with defaults (see "Binary compatibility" above).
///
/// The members from png_compression_level on are taken by some formats
/// only; output_options() lists each with its range, its default and the
/// formats that take it. Every call refuses a value outside its range
/// before anything is read, whatever the format; a format that does not
/// take a member ignores it, so that one Options serves every destination.
struct Options {
    /// The size of Options as the caller was built with it (see "Binary
    /// compatibility" above): never set by hand.
    std::size_t struct_size = sizeof(Options);

    /// Told the fraction done, from 0 to 1, never decreasing, and 1 once the
    /// destination is in place; told again only when the fraction has risen
    /// by about a thousandth.
    ///
    /// It may be called from any of the library's threads, including ones
    /// that are not the caller's, but never by two at once. It should
    /// return quickly and must not throw; to stop the call, set the cancel
    /// flag. Empty: no reports.
    std::function<void(double fraction)> progress;

    /// When another thread sets the flag to true, the call stops within
    /// about 100 ms and throws Cancelled, leaving the destination as it was
    /// and no temporary file. A flag already set when the call begins
    /// cancels it before anything is read. The flag must outlive the call;
    /// the library only reads it. Null: the call cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;

    /// Carries the source's ICC profile (where it fits the pixels written)
    /// and its pixel density into the grid, and expresses a background
    /// colour in that profile. false: the grid has neither, and the bands
    /// hold exactly the bytes of the colour given.
    bool keep_profile_and_resolution = true;

    /// Turns the source upright by its EXIF orientation before the grid is
    /// made. false: the pixels as the file stores them.
    bool apply_orientation = true;

    /// create_sheet(): told the plan of the sheet, made from the source
    /// as it is opened, before anything is written: its warnings, for a
    /// front end that shows them, without planning apart (which would read
    /// the source again, perhaps replaced meanwhile). It must not throw.
    /// Empty: not told.
    std::function<void(const SheetPlan& plan)> sheet_planned;

    /// How hard a PNG destination is compressed: zlib's levels, 0 (stored,
    /// fastest, largest) to 9 (slowest, smallest), or -1 for zlib's default
    /// (6). Every level writes the same pixels; only the file's size and the
    /// time spent differ. Outside -1 to 9 the call throws Error before
    /// anything is read.
    int png_compression_level = -1;

    /// How a TIFF destination is compressed; Deflate, the default, is
    /// what most programs write.
    TiffCompression tiff_compression = TiffCompression::Deflate;

    /// Writes a WebP destination losslessly, every pixel as the grid has
    /// it, where it is otherwise lossy at the quality.
    bool lossless = false;

    /// How finely a lossy destination (JPEG, lossy WebP) is quantised: 1
    /// (smallest, coarsest) to 100 (largest, finest); a lossless WebP takes
    /// it as libwebp does, as the effort spent on a smaller file. 75 is libjpeg's own default, and
    /// what a call that says nothing gets. Outside 1 to 100 the call throws
    /// Error before anything is read, whatever the format: create_image(),
    /// create_sheet(), grid_info() and plan_sheet() alike.
    int quality = 75;

    /// How a JPEG destination samples colour against brightness. s420, the
    /// libraries' default, halves the colour both ways, which smears a
    /// coloured band's edges into the tiles beside it; s422 halves it across
    /// only; s444 keeps it whole (a larger file, clean edges). A grey grid
    /// has no colour to sample.
    Subsampling subsampling = Subsampling::s420;

    /// Codes a JPEG destination with Huffman tables fitted to its own
    /// pixels, where libjpeg's standard ones make a file about a quarter
    /// larger. The pixels are the same either way; false writes the
    /// standard tables, as libjpeg does by default.
    bool optimize = true;

    /// The forms of create_image() and grid_info() that take the grid as
    /// counts: Grid::crop, for the callers written before Grid. The forms
    /// that take a Grid read the Grid's crop and turn, never these.
    std::optional<PixelRect> crop;
    /// The counts' forms only: Grid::turn.
    int turn = 0;
};

/// A grid of copies: what a user asks create_image() for, the twin of
/// Sheet for a print sheet.
struct Grid {
    /// As Options::struct_size: never set by hand.
    std::size_t struct_size = sizeof(Grid);
    int cols = 1;  ///< columns of tiles, 1 or more
    int rows = 1;  ///< rows of tiles, 1 or more
    /// The width of every band of background in pixels, between
    /// neighbouring tiles and around the whole grid; 0 or more.
    int gap = 0;
    /// `"#rrggbb"` (sRGB) for the bands; absent, transparent in a PNG and
    /// white otherwise.
    std::optional<std::string> bg;
    /// The part of the picture every tile is, in pixels of the picture
    /// upright (as stored, with Options::apply_orientation off), copied
    /// exactly; absent, the whole picture. It must lie inside the picture
    /// and hold a pixel (check_crop()).
    std::optional<PixelRect> crop;
    /// Every tile turned a quarter after the crop, 90 (clockwise) or 270 (a
    /// quarter counter-clockwise); 0, the default, none. The tile is then
    /// the crop's height wide and its width high.
    int turn = 0;
};

/// Reads the image at `src` and writes to `dst` a grid of `cols` x `rows`
/// copies of it, with `gap` pixels of background between neighbouring
/// tiles and around the whole grid.
///
/// The request (extension, colour, counts) is judged before the source is
/// opened, and the grid's size before anything is written. PNG, JPEG and
/// TIFF grids are written a row at a time, never held whole in memory; WebP
/// and Qt's formats are built whole in memory.
///
/// @param src   the source image (UTF-8 path), in any format the library reads
/// @param dst   the file to write (UTF-8 path); its extension picks the format
/// @param cols  columns of tiles, 1 or more
/// @param rows  rows of tiles, 1 or more
/// @param gap   width of every band in pixels, 0 or more
/// @param bg    `"#rrggbb"`, or absent for transparent bands in a PNG and
///              white ones otherwise
/// @throws Error when `dst` has no extension or one nothing writes, `bg` is
///         not `"#rrggbb"`, `cols` or `rows` is below 1 or `gap` below 0; when
///         `dst` is `src` itself (check_destination()); when `src` cannot be
///         opened, is not an image in a known format, is
///         damaged or truncated, or too large to decode; when the grid
///         would exceed the limits (2^32 pixels, a JPEG side over 65,500, a
///         WebP side over 16,383, a row too large to hold); when a JPEG
///         would need transparency; when
///         memory runs out; when `dst` cannot be written (its folder, a full
///         disk). `dst` is then left exactly as it was.
inline void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg = std::nullopt);

/// create_image() with settings: progress reporting, cancellation, what
/// of the source is carried and applied, and the options of the formats.
///
/// @param src, dst, cols, rows, gap, bg  as for the six-argument form
/// @param options  the progress callback, the cancellation flag, the
///                 profile and density, the orientation, and the formats'
///                 options (output_options()); every member of Options but
///                 sheet_planned, which only create_sheet() tells
/// @throws Cancelled when `options.cancel` is set before the call ends
///         (`dst` as it was, no temporary file)
/// @throws Error for every failure of the six-argument form, and when a
///         format's option is outside its range (output_options()), before
///         anything is read; for a crop or turn check_crop() refuses, once
///         the source's header is read
inline void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg, const Options& options);

/// Reads the image at `src` and writes to `dst` the grid `grid` asks for:
/// create_image(src, dst, cols, rows, gap, bg, options) with the Grid's
/// crop and turn in place of the Options' (which this form does not read).
///
/// @param src, dst  as for the six-argument form
/// @param grid      the counts, the gap, the colour, the crop and the turn
/// @param options   as for the seven-argument form
/// @throws Error, Cancelled as the seven-argument form, with the same
///         messages
TESSLIB_EXPORT void create_image(const std::string& src, const std::string& dst, const Grid& grid,
                                 const Options& options = {});

namespace detail {

/// The Grid that the forms of create_image() and grid_info() taking counts
/// ask for: their crop and turn are the Options'.
inline Grid counted_grid(int cols, int rows, int gap, const std::optional<std::string>& bg, const Options& options)
{
    Grid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.gap = gap;
    grid.bg = bg;
    grid.crop = options.crop;
    grid.turn = options.turn;
    return grid;
}

}  // namespace detail

inline void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                         const std::optional<std::string>& bg, const Options& options)
{
    create_image(src, dst, detail::counted_grid(cols, rows, gap, bg, options), options);
}

inline void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                         const std::optional<std::string>& bg)
{
    create_image(src, dst, cols, rows, gap, bg, Options{});
}

/// What one output format stores and takes, as create_image() writes it.
struct OutputFormatInfo {
    /// As GridInfo::format gives it: "PNG", "JPEG", "TIFF", "WEBP", or the
    /// upper-cased extension for Qt's writers ("BMP").
    std::string name;
    /// The extensions that choose it, lower-case with their dot, the usual
    /// one first (".jpg", ".jpeg").
    std::vector<std::string> extensions;
    bool alpha = false;        ///< stores transparency
    bool sixteen_bit = false;  ///< given 16 bits a sample by a 16-bit source
    std::int64_t max_side = 0; ///< the largest width and height it stores
    bool profile = false;      ///< carries the source's ICC profile
    bool resolution = false;   ///< carries the source's pixel density
    /// Written as the grid is composed, in the memory of one tile row;
    /// false: the whole grid is built in memory first (at most 1 GiB).
    bool streamed = false;
    bool quality = false;      ///< takes Options::quality
    bool subsampling = false;  ///< takes Options::subsampling
    bool png_compression = false;  ///< takes Options::png_compression_level
    bool tiff_compression = false; ///< takes Options::tiff_compression
    bool lossless = false;     ///< takes Options::lossless
    bool optimize = false;     ///< takes Options::optimize
    /// Written by one of Qt's plug-ins, found on this machine at the call.
    /// What it stores and carries is the library's word for that writer,
    /// as the writer was seen to keep it: a grid it would lose or change
    /// is refused before anything is read. A writer the library does not
    /// know of stores no transparency and carries neither profile nor
    /// resolution.
    bool qt_plugin = false;
};

/// Every output format, in the order an extension is looked up: each
/// extension belongs to the first format that lists it, and no two list
/// the same. Qt's writers come last, one entry each, as far as the plug-ins
/// found at the call allow (see "Qt's image plug-ins" above).
inline std::vector<OutputFormatInfo> output_formats();

namespace detail {

/// Tells `take` each of output_formats() in turn, made by the library; the
/// caller copies what it knows of each (see "Binary compatibility" above):
/// call output_formats() itself.
TESSLIB_EXPORT void each_output_format(const std::function<void(const OutputFormatInfo& format)>& take);

}  // namespace detail

inline std::vector<OutputFormatInfo> output_formats()
{
    std::vector<OutputFormatInfo> formats;
    detail::each_output_format([&formats](const OutputFormatInfo& format) { formats.push_back(format); });
    return formats;
}

/// One of the formats' options of Options, as the library declares it
/// once: the range every call judges it by, its default, and the formats
/// that take it. Enumerations and flags are given as their values in int:
/// Subsampling::s420 is 0, `false` 0.
struct OutputOption {
    /// The member of Options: "quality", "subsampling", "lossless",
    /// "tiff_compression", "png_compression_level", "optimize".
    std::string name;
    int low = 0;            ///< the lowest value taken
    int high = 0;           ///< the highest value taken
    int default_value = 0;  ///< what a default Options holds
    /// The formats that take it, by OutputFormatInfo::name, in the order
    /// output_formats() lists them ("JPEG", "WEBP"). A format not named
    /// ignores it; a PDF sheet takes none.
    std::vector<std::string> formats;
};

/// Every format's option, in the order of Options' members above.
/// @return each option with its range, default and formats
TESSLIB_EXPORT std::vector<OutputOption> output_options();

/// The name of the format `dst` would be written in by create_image()
/// (`sheet` false) or create_sheet() (`sheet` true, where `.pdf` is "PDF"):
/// as OutputFormatInfo::name gives it; empty for no extension or one no
/// writer knows. Reads nothing.
/// @param dst    the file to be written (UTF-8 path)
/// @param sheet  true for create_sheet()'s destination
/// @return the format's name, or empty
TESSLIB_EXPORT std::string output_format_name(const std::string& dst, bool sheet = false);

/// One picture format the library reads, as input_formats() lists it.
struct InputFormatInfo {
    /// "PNG", "JPEG", "HEIC", "TIFF", ...
    std::string name;
    /// The extensions its files are named with, lower-case with their dot,
    /// the usual one first (".tif", ".tiff"). The library tells a source's
    /// format by its content, never by its name: these are for a program's
    /// open dialog and drop target, which go by name.
    std::vector<std::string> extensions;
    /// Read by one of Qt's plug-ins, found on this machine at the call.
    bool qt_plugin = false;
};

/// Every source format the library reads, in the order its table judges a
/// file; no two list the same extension. The formats read through Qt's
/// plug-ins come last, as far as the plug-ins found at the call allow (see
/// "Qt's image plug-ins" above).
/// @return each format with its names' extensions
TESSLIB_EXPORT std::vector<InputFormatInfo> input_formats();

/// What a source's header says about it.
struct ImageInfo {
    int width = 0;     ///< in pixels, upright
    int height = 0;    ///< in pixels, upright
    int channels = 0;  ///< as decoded: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    int depth = 8;     ///< bits per channel as decoded: 8 or 16
    /// The EXIF orientation, 1 to 8, already applied to `width` and
    /// `height`: 5 to 8 swapped them. 1 when the source has none.
    int orientation = 1;
};

/// The size, channels and depth of the image at `path`, read from no more of it
/// than its header.
///
/// The header alone serves for PNG, JPEG, WebP, HEIC, HEIF, AVIF and GIF, and
/// for every format whose Qt plug-in tells the size and pixel format before
/// decoding (BMP, TIFF, PBM, PGM, PPM, XBM, TGA, ICO, CUR). Where the plug-in
/// does not tell both, or tells a palette that may hold transparency (XPM),
/// the picture is decoded whole, with the time and memory of a decode.
///
/// @param path  the image (UTF-8 path), in any format the library reads
/// @return its size and the channels and depth create_image() would decode it to
/// @throws Error as create_image() would for the same source: it cannot be
///         opened, is not an image in a known format, has a damaged header,
///         or is too large to decode. Damage past the header is found only
///         by a full read.
TESSLIB_EXPORT ImageInfo read_image_info(const std::string& path);

/// The grid that create_image() would write, worked out with its arithmetic
/// and its limits but without reading or writing anything.
struct GridInfo {
    /// The grid's width in pixels; 0 when the counts are invalid or the
    /// size overflows 64 bits.
    std::int64_t width = 0;
    /// The grid's height in pixels; 0 as for width.
    std::int64_t height = 0;
    /// "PNG", "JPEG", "TIFF", "WEBP", or the upper-cased extension for Qt's
    /// writers ("BMP", ...); empty when the request itself is refused (the
    /// extension, the colour, the counts or an option out of its range).
    std::string format;
    /// Empty when create_image() would write this grid; otherwise the
    /// message of the Error it would throw (a grid over the pixel limit, a
    /// side over a format's limit, transparency for JPEG, no or an unknown
    /// extension, a bad colour, invalid counts, an option out of its range).
    std::string refusal;
    /// Bits per channel of the grid as composed: the source's depth, but 8
    /// for a format that holds 8 (JPEG, WebP: OutputFormatInfo::sixteen_bit
    /// false); Qt's writers may still round a 16-bit grid to 8 as they write.
    int depth = 8;

    /// The refusal as values (Error::details()); kind Other when writable.
    /// Last, so that the members before it keep their places.
    ErrorDetails refusal_details;

    /// @return true when create_image() would write this grid
    bool writable() const { return refusal.empty(); }
};

/// The grid of create_image(src, dst, cols, rows, gap, bg) for a source
/// described by `source`, as read_image_info() gives it.
///
/// Nothing is read or written and nothing is thrown: a grid that would be
/// refused says why in GridInfo::refusal. What the source itself may still
/// hold (damage past its header) is not judged.
///
/// @param source  the source's size, channels and depth
/// @param dst, cols, rows, gap, bg  as for create_image()
/// @return the grid's size, format and, if any, the reason it would be refused
inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                   const std::optional<std::string>& bg = std::nullopt);

/// grid_info() for create_image() called with `options`: with
/// Options::apply_orientation off, the tiles are the stored size of the
/// source (`source.width` and `source.height` swapped back for orientations
/// 5 to 8).
///
/// @param source, dst, cols, rows, gap, bg  as for the six-argument form
/// @param options  the settings create_image() would be given
/// @return as for the six-argument form
inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                   const std::optional<std::string>& bg, const Options& options);

/// grid_info() for create_image(src, dst, grid, options): the Grid's crop
/// and turn in place of the Options'.
///
/// @param source  the source's size, channels and depth
/// @param dst, grid, options  as for create_image()
/// @return as for the six-argument form
inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, const Grid& grid,
                          const Options& options = {});

namespace detail {

/// grid_info() into the caller's `info` of `info_size` bytes (see "Binary
/// compatibility" above): call grid_info() itself.
TESSLIB_EXPORT void grid_info(GridInfo& info, std::size_t info_size, const ImageInfo& source, const std::string& dst,
                              const Grid& grid, const Options& options);

}  // namespace detail

inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, const Grid& grid, const Options& options)
{
    GridInfo info;
    detail::grid_info(info, sizeof(GridInfo), source, dst, grid, options);
    return info;
}

inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                          const std::optional<std::string>& bg, const Options& options)
{
    return grid_info(source, dst, detail::counted_grid(cols, rows, gap, bg, options), options);
}

inline GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                          const std::optional<std::string>& bg)
{
    return grid_info(source, dst, cols, rows, gap, bg, Options{});
}

/// Judges a background colour as create_image() and grid_info() do, so that
/// a front end can refuse it before anything else, with the same message.
///
/// @param bg  the colour as the user gave it
/// @throws Error when `bg` is not `"#rrggbb"` (hexadecimal, either case)
TESSLIB_EXPORT void check_colour(const std::string& bg);

/// Judges a crop and a turn of a picture of `width` x `height` pixels (as
/// tiled: upright) as create_image(), grid_info() and plan_sheet() do, so
/// that a front end can refuse them before anything else, with the same
/// message.
///
/// @param crop  Grid::crop or Sheet::crop; absent, the whole picture
/// @param turn  Grid::turn or Sheet::turn
/// @throws Error when the crop has no pixels (a width or height below 1),
///         reaches past the picture, or the turn is not 0, 90 or 270
TESSLIB_EXPORT void check_crop(const std::optional<PixelRect>& crop, int turn, int width, int height);

/// Judges a destination as create_image() and create_sheet() do before
/// they read anything, so that a dry run refuses it too, with the same
/// message.
///
/// @param src  the source (UTF-8 path)
/// @param dst  the file to be written (UTF-8 path)
/// @throws Error when `dst` is the file `src` is, by whatever path: the
///         same, another spelling, a symbolic or a hard link (compared by
///         device and inode where both exist)
TESSLIB_EXPORT void check_destination(const std::string& src, const std::string& dst);

/// A picture shrunk for display.
struct ReducedImage {
    int width = 0;     ///< in pixels
    int height = 0;    ///< in pixels
    int channels = 0;  ///< 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA, as decoded
    /// Packed 8-bit pixels, rows top to bottom with no padding:
    /// `width * height * channels` bytes; a 16-bit source rounded to 8.
    std::vector<std::uint8_t> pixels;
    int full_width = 0;   ///< the source's own width, upright
    int full_height = 0;  ///< the source's own height, upright
    /// The source's ICC profile, where it fits `pixels` (as create_image()
    /// would carry it), so that a viewer can show them in its own colours;
    /// empty for none.
    std::vector<std::uint8_t> icc;
};

/// The image at `path`, upright by its EXIF orientation, shrunk to fit
/// within `bound` x `bound` pixels, its aspect ratio kept and never
/// enlarged; each pixel is the mean of the area it covers.
///
/// It costs far less memory than the picture: a PNG is reduced row by row
/// as it is decoded, a JPEG and a WebP are decoded at a smaller scale, a
/// HEIF file's own thumbnail serves where it is big enough.
///
/// @param path    the image (UTF-8 path), in any format the library reads
/// @param bound   the largest width and height wanted, 1 or more
/// @param cancel  a flag another thread may set to stop the read; null for none
/// @return the reduced picture and the source's own size
/// @throws Error when `bound` is below 1, and for every source create_image()
///         refuses to read (missing, not an image, damaged, truncated, too
///         large), with the same message
/// @throws Cancelled soon after `cancel` is set
TESSLIB_EXPORT ReducedImage read_reduced(const std::string& path, int bound, const std::atomic<bool>* cancel = nullptr);

/// Scales pixels with a Lanczos filter of three lobes (Pillow's definition),
/// widened by the reduction factor when shrinking: the filter of the
/// window's preview and of raster sheets.
///
/// The pixels are four 8-bit samples, the fourth alpha and the others
/// premultiplied by it (any order of the three: Qt's ARGB32 or RGBA8888
/// premultiplied, opaque RGBX); rows top to bottom, `stride` bytes apart.
/// The result's colour samples never exceed its alpha.
/// @param pixels, width, height, stride  the source
/// @param to, to_width, to_height, to_stride  the destination, allocated by
///        the caller
/// @throws Error for a side below 1; std::bad_alloc when memory runs out
TESSLIB_EXPORT void resample_premultiplied(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                           std::uint8_t* to, int to_width, int to_height, std::size_t to_stride);

/// @name Print sheets
/// Copies of one picture at a physical size on a sheet of paper, saved as a
/// PDF or a raster image. Lengths are PostScript points (1/72 inch), page
/// coordinates from the top-left corner of the paper as it lies (after the
/// orientation), x to the right and y down.
/// @{

/// Points in one inch, millimetre and centimetre: a length in millimetres is
/// `mm * kPointsPerMm` points, and `pt / kPointsPerMm` millimetres.
inline constexpr double kPointsPerInch = 72;
inline constexpr double kPointsPerMm = 72 / 25.4;
inline constexpr double kPointsPerCm = 10 * kPointsPerMm;

/// A unit of length on paper as the library reads and writes it.
struct LengthUnit {
    std::string_view name;  ///< "mm", "cm", "in" or "pt"
    double points = 0;      ///< in one of it
};

/// The units parse_length(), parse_size() and paper_named() read, in the
/// order a menu lists them: mm, cm, in, pt.
inline constexpr std::array<LengthUnit, 4> kLengthUnits = {
    {{"mm", kPointsPerMm}, {"cm", kPointsPerCm}, {"in", kPointsPerInch}, {"pt", 1}}};

/// The points in one `unit` of kLengthUnits ("mm", "cm", "in", "pt"), or 0
/// for any other.
constexpr double points_per_unit(std::string_view unit)
{
    for (const LengthUnit& known : kLengthUnits) {
        if (known.name == unit)
            return known.points;
    }
    return 0;
}

/// A sheet of paper, portrait: `width_pt` <= `height_pt`.
struct Paper {
    /// How it is shown: "A4", "Letter", "10 × 15 cm", "210 × 297 mm".
    std::string name;
    double width_pt = 0;   ///< the shorter side, in points
    double height_pt = 0;  ///< the longer side, in points
};

/// The paper a user names: a known one in any case ("A4", "a5", "Letter",
/// "legal", "4x6in", "10x15cm", "5x7in", "13x18cm", "3.5x5in", "8x10in")
/// or any size `W×H` with a unit (`mm`, `cm`, `in` or `pt`; "x", "X" or
/// "×" between), for example "210x297mm", "8.5x11in", "612x792pt". A size
/// given landscape is turned portrait; orientation is Sheet's.
/// @throws Error for anything else, or a side not above 0 or over 5 m
TESSLIB_EXPORT Paper paper_named(const std::string& text);

/// The named papers in the order a menu lists them: A3, A4, A5, A6, Letter,
/// Legal, then the photo papers 4 × 6 in, 10 × 15 cm, 5 × 7 in, 13 × 18 cm,
/// 3.5 × 5 in, 8 × 10 in.
TESSLIB_EXPORT std::vector<Paper> known_papers();

/// A length with its unit, in points: "5mm", "0.5cm", "0.2in", "12pt"
/// (spaces allowed between number and unit, "," as a decimal point too).
/// @throws Error for a missing or unknown unit, a negative or absurd length
TESSLIB_EXPORT double parse_length(const std::string& text);

/// A size `W×H` with one unit for both ("35x45mm", "2x2in", "2.5x3.5in"),
/// in points, width first and as given (not turned).
/// @throws Error as parse_length(), and for a side that is 0
TESSLIB_EXPORT std::pair<double, double> parse_size(const std::string& text);

/// Positions as a user counts them, from 1, and ranges of them: "1-5,9",
/// as indices from 0 (Sheet::used), in order, each once.
/// @throws Error for anything else, or a position over 10,000
TESSLIB_EXPORT std::vector<int> parse_positions(const std::string& text);

/// The outline of a label.
enum class LabelShape {
    Rectangle,  ///< its corners rounded by LabelTemplate::corner_pt (0: square)
    Round,      ///< a circle of diameter LabelTemplate::width_pt
    Ellipse,    ///< width_pt across, height_pt down
    /// A ring: a circle of diameter LabelTemplate::outer_pt with a hole of
    /// radius hole_pt, cut to width_pt x height_pt where that is narrower
    /// (a card-shaped disc label).
    Cd,
};

/// One arrangement of a label sheet's labels: `nx` x `ny` of them, the
/// first one's top-left corner at (`x0_pt`, `y0_pt`) from the paper's,
/// each next one `dx_pt` further across or `dy_pt` further down.
struct LabelLayout {
    int nx = 1;
    int ny = 1;
    double x0_pt = 0;
    double y0_pt = 0;
    double dx_pt = 0;
    double dy_pt = 0;
};

/// A sheet of labels as the catalogue of label templates describes it
/// (gLabels' templates: Debian's glabels-data, read at run time).
struct LabelTemplate {
    std::string brand;  ///< the maker: "Avery"
    std::string part;   ///< its part number: "L7160"
    /// Other part numbers of the same maker for the very same sheet.
    std::vector<std::string> aliases;
    std::string description;  ///< "Address Labels", in English
    /// Its categories as the catalogue names them: "label",
    /// "rectangle-label", "round-label", "media", "business-card", ...
    std::vector<std::string> categories;
    /// The paper, portrait as every Paper is.
    Paper paper;
    /// The layouts' coordinates are those of the paper lying landscape
    /// (a paper the catalogue gives wider than high).
    bool landscape = false;
    LabelShape shape = LabelShape::Rectangle;
    double width_pt = 0;   ///< the label's width (its outline's box)
    double height_pt = 0;  ///< the label's height (its outline's box)
    double corner_pt = 0;  ///< Rectangle: the radius of its rounded corners
    double outer_pt = 0;   ///< Cd: the disc's diameter
    double hole_pt = 0;    ///< Cd: the radius of its hole
    /// The safe area is the label less this all round: what a fitted
    /// picture keeps inside.
    double margin_pt = 0;
    double waste_x_pt = 0;  ///< how far a filled picture may run past the label's left and right edges
    double waste_y_pt = 0;  ///< how far past its top and bottom edges
    std::vector<LabelLayout> layouts;  ///< one or more
    std::string file;  ///< the catalogue's file that describes it
    int line = 0;      ///< and the line its template starts on

    /// "Avery L7160"
    std::string name() const { return brand + " " + part; }
    /// How many labels a sheet holds; INT32_MAX for any count beyond it
    /// (layouts of many labels each, which plan_sheet() refuses). A layout
    /// of no labels either way, or fewer, holds none.
    int count() const
    {
        std::int64_t n = 0;
        for (const LabelLayout& l : layouts) {
            if (l.nx > 0 && l.ny > 0) n += std::int64_t(l.nx) * l.ny;
            if (n > INT32_MAX) return INT32_MAX;
        }
        return int(n);
    }
};

/// What the catalogue of label templates holds, and what of it was refused.
struct LabelCatalogue {
    /// By maker, then part number, each once (aliases in their template).
    std::vector<LabelTemplate> templates;
    /// A sentence for each template or file refused, with its file and line:
    /// "'/usr/share/libglabels-3.0/templates/x.xml', line 12: ...". The
    /// rest of the catalogue is read all the same.
    std::vector<std::string> refused;
    /// The folders it was read from, those that exist.
    std::vector<std::string> folders;
};

/// The label catalogue: every `libglabels-3.0/templates/*.xml` under the
/// data folders (`XDG_DATA_DIRS`, by default /usr/local/share and
/// /usr/share; `TESSIO_LABEL_TEMPLATES` names the templates' folders
/// themselves instead, separated by ':'), read anew at each call; the first
/// folder's template wins where two give the same maker and part. No
/// catalogue installed gives an empty one.
TESSLIB_EXPORT LabelCatalogue label_catalogue();

/// The label sheet a user names: maker and part ("Avery L7160"), in any
/// case, spaces or none between them, through any alias of the part;
/// the part alone where one maker alone has it.
/// @throws Error when the catalogue has no such sheet, or there is no
///         catalogue (its folders named)
TESSLIB_EXPORT LabelTemplate label_template(const std::string& name);

/// The label sheets whose maker, part, aliases, description, categories,
/// paper or label size (label_size_text()) contain `word`, in any case; all
/// of them for an empty word.
/// @throws Error when there is no catalogue (its folders named), as
///         label_template()
TESSLIB_EXPORT std::vector<LabelTemplate> label_templates(const std::string& word = {});

/// A label's size as people read it: "63.5 × 38.1 mm", "round 1.5 in",
/// "ellipse 80 × 50 mm", "CD 117 mm" (a disc cut to a card: "CD 117 mm cut
/// to 85 × 58 mm").
TESSLIB_EXPORT std::string label_size_text(const LabelTemplate& t);

/// An edge of a document's photo, from which its rule measures a height.
enum class PhotoEdge {
    Bottom,
    Top,
};

/// A range of lengths on a document's photo, in points; both 0 where its
/// rule states none.
struct LengthRange {
    double min_pt = 0;
    double max_pt = 0;
    /// Whether the rule states the range at all.
    bool stated() const { return max_pt > 0; }
};

/// The photo an identity document takes, as its issuing authority's
/// published requirements state it. Every length is the photo's as
/// printed, upright, in points.
struct Document {
    /// How it is named: lower case, no spaces ("us-passport", "eu-passport",
    /// "es-dni"), as document_named() and tessgrid's --document take it.
    std::string name;
    std::string country;      ///< "United States", in English
    std::string country_es;   ///< "Estados Unidos", in Spanish
    std::string document;     ///< "passport", "Schengen visa", in English
    std::string document_es;  ///< "pasaporte", "visado Schengen", in Spanish
    std::string title;        ///< how a summary names it: "US passport"
    std::string title_es;     ///< "pasaporte de EE. UU."
    double width_pt = 0;      ///< the photo's width
    double height_pt = 0;     ///< the photo's height
    /// The unit the rule states the photo's size in: "mm", "cm" or "in".
    std::string unit;
    /// The head's height, from the chin to the crown (the top of the
    /// head, hair included).
    LengthRange head;
    /// The eye line's height above or below the edge `eyes_from`; not
    /// stated by every rule.
    LengthRange eyes;
    PhotoEdge eyes_from = PhotoEdge::Bottom;
    /// The least resolution of the printed photo, in pixels per inch: the
    /// rule's own, or its least picture in pixels over the photo's size;
    /// 0 where it states none.
    double min_ppi = 0;
    std::string note;     ///< one line of what else the rule asks (background, expression), in English
    std::string note_es;  ///< the same in Spanish
    /// The requirements it comes from: the authority's page, its title and
    /// address.
    std::string source_title;
    std::string source_url;
};

/// The documents whose photos the library knows, by name.
TESSLIB_EXPORT std::vector<Document> documents();

/// The document a user names (Document::name, in any case).
/// @throws Error for any other name, naming those near it (or all of them)
TESSLIB_EXPORT Document document_named(const std::string& name);

/// A document's photo size in the rule's own unit: "35 × 45 mm", "2 × 2 in",
/// "3.5 × 4.5 cm".
TESSLIB_EXPORT std::string document_size_text(const Document& d);

/// A range of a document's, in the rule's own unit: "32–36 mm",
/// "1–1.375 in"; one length where both ends are the same; empty where the
/// rule states none.
TESSLIB_EXPORT std::string document_range_text(const Document& d, const LengthRange& range);

/// Which way the paper lies.
enum class SheetOrientation {
    Automatic,  ///< the one that holds more copies; portrait when equal
    Portrait,
    Landscape,
};

/// What sets the size of a copy.
enum class TileSize {
    Physical,  ///< Sheet::tile_width_pt x Sheet::tile_height_pt
    Natural,   ///< the picture's own print size from its resolution
    Grid,      ///< Sheet::cols x Sheet::rows cells dividing the printable area
};

/// How the picture goes into its tile; Natural tiles are the picture's own
/// shape, where the two are the same.
enum class Placement {
    Fit,   ///< whole, as large as fits, centred
    Fill,  ///< covering the tile, centred, what lies outside cut off
};

/// The resolution a Natural tile assumes of a picture that states none:
/// 72 ppi, a pixel to a point, as PDF and most image programs take it.
inline constexpr double kAssumedPpi = 72;

/// Under this effective resolution the plan warns that copies print soft.
inline constexpr double kSoftPpi = 150;

/// How everything placed on a page is moved and scaled on the paper, to
/// make up for a printer that prints a page moved or scaled: a point the
/// plan puts at (x, y) from the paper's top-left corner is drawn at
/// (offset_x_pt + scale_x * x, offset_y_pt + scale_y * y). The paper itself
/// stays as it is.
struct PageTransform {
    double offset_x_pt = 0;  ///< to the right; negative to the left
    double offset_y_pt = 0;  ///< down the page; negative up
    double scale_x = 1;      ///< across, 1 for the plan's own size
    double scale_y = 1;      ///< down
    /// No move and no scale: the plan's own page.
    bool exact() const { return offset_x_pt == 0 && offset_y_pt == 0 && scale_x == 1 && scale_y == 1; }
};

/// A transform makes up for a printer's error, which is millimetres and a
/// few percent: an offset of at most this in either direction (20 mm)...
inline constexpr double kMaxPageOffsetPt = 20 * 72 / 25.4;
/// ...and a scale from 90 % to 110 % in each axis. Beyond that it no longer
/// corrects a printer but resizes the copies, which the tile size is for.
inline constexpr double kMinPageScale = 0.9;
inline constexpr double kMaxPageScale = 1.1;

/// How cut marks are drawn; every style keeps off the copies and their
/// bleed, and serves printed positions only.
enum class MarkStyle {
    /// In line with every edge of the printed copies: out from the block
    /// into the margin (10 mm at most) and across the gaps between bleeds.
    Corners,
    /// Guillotine lines: in line with every edge of the printed copies,
    /// across the whole margin from the paper's edge to the block's; none
    /// in the gaps, which the blade crosses anyway.
    Lines,
    /// A line along the middle of each gap beside printed copies, where the
    /// gap leaves room for it, and marks in the margin in line with each
    /// gap's middle and the block's outer edges: a cut between neighbours
    /// keeps each copy's share of the gap (its bleed).
    Gaps,
};

/// A sheet of copies: what a user chooses.
struct Sheet {
    /// As Options::struct_size: never set by hand.
    std::size_t struct_size = sizeof(Sheet);
    Paper paper{"A4", 595.275590551, 841.889763780};
    SheetOrientation orientation = SheetOrientation::Automatic;
    TileSize tile_size = TileSize::Physical;
    double tile_width_pt = 0;   ///< Physical: the tile's width
    double tile_height_pt = 0;  ///< Physical: the tile's height
    int cols = 0;               ///< Grid: columns, 1 or more
    int rows = 0;               ///< Grid: rows, 1 or more
    /// 0: as many as one page holds (after `skip`); more than a page holds
    /// makes more pages (a PDF; a raster output takes one page only).
    int copies = 0;
    /// The first positions on the first page left empty (a partly used
    /// sheet of labels), row by row; fewer than a page holds.
    int skip = 0;
    /// Positions of the first page already used, left empty besides the
    /// first `skip`: indices into SheetPlan::cells (0 the first, row by
    /// row), each below what a page holds; at least one must be left.
    std::vector<int> used;
    /// A sheet of labels (label_template()): its paper, the labels'
    /// positions and their shape come from it, and `paper`, `orientation`,
    /// `tile_size`, the tile's size, `cols`, `rows`, `margin_pt` and `gap_pt`
    /// are not read. Fit puts the whole picture inside the label's margin
    /// (its safe area), Fill covers the label and its waste (bleed); either
    /// is clipped to the label's shape. Absent: copies in a grid on `paper`.
    std::optional<LabelTemplate> labels;
    Placement placement = Placement::Fit;
    double margin_pt = 5 * 72 / 25.4;  ///< paper edge to printable area, 5 mm
    double gap_pt = 2 * 72 / 25.4;     ///< between neighbouring tiles, 2 mm
    /// Thin lines (kCutMarkWidthPt) where `mark_style` puts them, never
    /// over a copy or its bleed, none that would serve empty positions
    /// alone.
    bool cut_marks = false;
    /// `"#rrggbb"` (sRGB) for the separators: the block of tiles behind the
    /// copies (the gaps, and what a fitted picture leaves of its tile); the
    /// rest of the paper is never printed. Absent: nothing but the copies
    /// and the marks is printed (white in a raster sheet).
    std::optional<std::string> bg;
    /// Raster outputs: pixels per inch of the page, and written in the file.
    int dpi = 300;
    /// Planned for a raster page at `dpi`, not a PDF or a printer: the
    /// effective resolution is then the lesser of the picture's and the
    /// page's. create_sheet() and plan_sheet(src, dst, ...) set it from
    /// `dst`'s extension, whatever the caller gave, and refuse a page too
    /// coarse to hold the copies apart (a copy under a pixel, or gaps that
    /// round to none).
    bool raster_page = false;
    /// Every page moved and scaled as a whole on the paper (a printer's
    /// calibration): the PDF's pages, the raster page and a print draw the
    /// plan through it; exact by default. plan_sheet() refuses an offset
    /// over kMaxPageOffsetPt or a scale outside kMinPageScale to
    /// kMaxPageScale.
    PageTransform transform;
    /// How far a filled picture runs past each copy's edge, under the cut,
    /// so that a cut a little off leaves no white edge. A sheet of paper's
    /// gaps grow to hold two bleeds (`gap_pt` is then the least), and the
    /// copies with their bleed keep inside the margin; on a label sheet,
    /// whose labels cannot move, it is cut, across or down, to half the
    /// space between neighbouring labels, with a warning
    /// (SheetWarningKind::BleedCut). Absent: none on paper, the template's
    /// waste on a label sheet;
    /// given, it replaces the template's waste (0: none). Ignored with a
    /// warning (SheetWarningKind::BleedIgnored) for Fit, whose picture
    /// does not reach its copy's edge.
    std::optional<double> bleed_pt;
    /// How `cut_marks` are drawn.
    MarkStyle mark_style = MarkStyle::Corners;
    /// A sheet of paper of Physical or Natural tiles: where the strip the
    /// grid leaves at the right or the bottom of the printable area holds
    /// copies turned a quarter (the tile's width and height swapped, the
    /// picture turned clockwise with it), those positions are added after
    /// the grid's, unless `copies` asks for no more than the grid holds;
    /// false leaves the strip empty. A Grid tile size fills the printable
    /// area and leaves none. Not read for a label sheet, whose positions
    /// are its own.
    bool turn_to_fill = true;
    /// The part of the picture every copy shows, in pixels of the picture
    /// upright (as stored, with Options::apply_orientation off); absent, the
    /// whole picture. It must lie inside the picture and hold a pixel
    /// (check_crop()). `placement` then places the crop as it would a
    /// whole picture of its size: Fill with a crop of the tile's shape
    /// shows exactly the crop. The PDF of a JPEG still stores the JPEG
    /// whole, the crop as a clip; a raster page resamples the crop alone.
    std::optional<PixelRect> crop;
    /// The crop turned a quarter before it is placed: 90 (clockwise) or 270
    /// (a quarter counter-clockwise); 0, the default, none. The effective
    /// resolution and a Natural tile's size are the turned crop's; copies
    /// turned to fill the strip (`turn_to_fill`) turn a quarter more.
    int turn = 0;
    /// An identity document's photo (document_named()): the tile is its
    /// size (Physical) and the picture fills it, whatever `tile_size`,
    /// the tile's size and `placement` say; the plan's summary names it,
    /// and it warns (SheetWarningKind::DocumentResolution) when the copies'
    /// resolution is under the document's least. Not read for a label
    /// sheet, whose labels have their own size.
    std::optional<Document> document;
};

/// A rectangle in points.
struct RectPt {
    double x = 0;       ///< left, from the page's left edge
    double y = 0;       ///< top, from the page's top edge
    double width = 0;
    double height = 0;
};

/// The outline a copy is clipped to, relative to its cell's top-left
/// corner: the cell for a sheet of paper, a label's shape; either grown by
/// the bleed for Fill.
struct CellClip {
    LabelShape shape = LabelShape::Rectangle;
    /// The outline's box: the rectangle, the circle's or the ellipse's, a
    /// disc's cut (the disc's own box where it is not cut).
    RectPt box;
    double corner_pt = 0;  ///< Rectangle: the corners' radius
    double disc_pt = 0;    ///< Cd: the disc's diameter, centred on `box`
    double hole_pt = 0;    ///< Cd: the hole's radius, at the disc's centre
};

/// A cut mark: a straight line from (x1, y1) to (x2, y2), in points.
struct MarkPt {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// The line width of cut marks, in points: the least any output draws them
/// (a page scaled down by its transform draws them wider to keep it).
inline constexpr double kCutMarkWidthPt = 0.25;

/// What a SheetPlan warns of.
enum class SheetWarningKind {
    AssumedResolution,  ///< the picture states none: `ppi` is assumed (kAssumedPpi)
    Soft,               ///< at `ppi` the copies print soft (under kSoftPpi)
    SoftPage,           ///< a raster page's `dpi` makes the copies print soft
    /// `count` of the `of` labels of the template `name` reach past the
    /// paper's edge, by up to `length_pt`
    LabelsOffPaper,
    /// A bleed of `length_pt` asked of a fitted picture, which does not
    /// reach its copy's edge: none is printed
    BleedIgnored,
    /// The bleed of `length_pt` asked of the label sheet `name` would run
    /// over the next label: cut to `across_pt` and `down_pt`, half the
    /// space its labels leave between them
    BleedCut,
    /// At `ppi` the copies are under the least resolution `least_ppi` of
    /// the document `name` (Sheet::document)
    DocumentResolution,
};

/// One of a plan's warnings as values.
struct SheetWarning {
    SheetWarningKind kind = SheetWarningKind::Soft;
    double ppi = 0;  ///< AssumedResolution, Soft: the resolution, in ppi
    int dpi = 0;     ///< SoftPage: the page's resolution
    /// The sharp resolution (kSoftPpi) for Soft and SoftPage.
    double sharp_ppi = 0;
    int count = 0;          ///< LabelsOffPaper: the labels past the edge
    int of = 0;             ///< LabelsOffPaper: the labels of a page
    std::string name;       ///< LabelsOffPaper, BleedCut: the template, as LabelTemplate::name() gives it
    double length_pt = 0;   ///< LabelsOffPaper: the farthest past the edge; BleedIgnored, BleedCut: the bleed asked
    double across_pt = 0;   ///< BleedCut: the bleed left across
    double down_pt = 0;     ///< BleedCut: the bleed left down
    /// DocumentResolution: the document's least resolution
    /// (Document::min_ppi); `ppi` is the copies' and `name` the document's
    /// (Document::name).
    double least_ppi = 0;
};

/// A sheet worked out: everything an output draws, in points.
struct SheetPlan {
    double page_width_pt = 0;   ///< as the paper lies
    double page_height_pt = 0;  ///< as the paper lies
    bool landscape = false;
    /// Positions across and down a page; for a label sheet of several
    /// layouts, the most across any and the rows of all.
    int cols = 0;
    int rows = 0;
    int per_page = 0;   ///< cols * rows
    int copies = 0;     ///< copies placed, on all pages
    int pages = 0;      ///< 1 or more
    double tile_width_pt = 0;   ///< one position's width
    double tile_height_pt = 0;  ///< one position's height
    /// The grid's positions and the gaps between them, centred with the
    /// turned ones beside it; Sheet::bg fills it and the rest of `blocks`.
    /// Empty for a label sheet, where it fills each label's outline.
    RectPt block;
    std::vector<RectPt> cells;  ///< every position of a page, row by row
    /// What each copy is clipped to.
    CellClip clip;
    /// For each page, the indices into `cells` that hold a copy.
    std::vector<std::vector<int>> page_cells;
    /// Where the picture lies relative to its cell's top-left corner: inside
    /// it for Fit, over it for Fill (to be clipped to the cell).
    RectPt picture_in_cell;
    /// The effective resolution: pixels of the picture per inch of paper at
    /// that size (the lesser of the two axes), and for a raster page no more
    /// than its dpi.
    double ppi = 0;
    /// For each page, its cut marks: in line with the edges of the copies it
    /// holds, none for an empty position alone; empty unless asked for.
    std::vector<std::vector<MarkPt>> page_marks;
    /// What a user should know: a resolution assumed, copies that will
    /// print soft. English sentences.
    std::vector<std::string> warnings;
    /// Sheet::transform, through which every page is drawn: the cells,
    /// the block and the marks above are the plan's own, before it.
    PageTransform transform;
    /// One line: "12 copies of 35 × 45 mm on A4 portrait, 4 × 3, 301 ppi";
    /// "21 labels of 63.5 × 38.1 mm, Avery L7160, 3 × 7, 301 ppi".
    std::string summary;
    /// `warnings` as values, one for each in the same order, for a front
    /// end that words them itself. Last, so that the members before it keep
    /// their places.
    std::vector<SheetWarning> warning_details;
    /// The bleed each copy's picture runs past its edge, across and down
    /// (`clip` is the cell grown by it): Sheet::bleed_pt, a label
    /// template's waste, or 0.
    double bleed_x_pt = 0;
    double bleed_y_pt = 0;
    /// The gap between neighbouring positions of a sheet of paper, grown
    /// from Sheet::gap_pt to hold two bleeds; 0 for a label sheet.
    double gap_pt = 0;
    /// The last `turned` positions of `cells` hold the copy turned a
    /// quarter clockwise: the cell is the tile's height wide and its width
    /// tall, and the picture, `picture_in_cell` and `clip` are turned with
    /// it about the cell's top-left corner; 0 unless Sheet::turn_to_fill.
    int turned = 0;
    /// Copies placed, on all pages, in turned positions.
    int turned_copies = 0;
    /// The part of the picture every copy shows, in its pixels as planned
    /// (upright): Sheet::crop, or the whole picture.
    PixelRect crop;
    /// Sheet::turn: `crop` turned a quarter clockwise (90) or
    /// counter-clockwise (270) before it is placed; `picture_in_cell` is
    /// where the crop lies so turned.
    int turn = 0;
    /// The picture's size as planned (upright), of which `crop` is a part:
    /// for a front end that draws a reduced copy of it, the crop is that
    /// copy's share of it.
    int picture_width = 0;
    int picture_height = 0;
    /// What Sheet::bg fills on a sheet of paper: `block`, and with turned
    /// positions, the strip's own block and the gap between it and the
    /// grid where they face each other; every position and the gaps
    /// between neighbours, nothing past them. Empty for a label sheet.
    std::vector<RectPt> blocks;
};

/// Works a sheet out for a picture of `image_width` x `image_height`
/// pixels (upright) whose resolution is `image_ppi_x` x `image_ppi_y`
/// (0: unknown; only Natural tiles use it), of which Sheet::crop turned by
/// Sheet::turn is placed. Pure arithmetic: nothing is read.
/// @throws Error naming the sizes when a tile is larger than the printable
///         area (both sizes in the message), and for invalid values (no
///         paper, a tile size of 0, cols or rows below 1 for Grid, copies or
///         skip below 0, skip as many as a page holds, a margin that leaves
///         no printable area, more than 1000 pages, a crop or turn
///         check_crop() refuses)
inline SheetPlan plan_sheet(const Sheet& sheet, int image_width, int image_height, double image_ppi_x = 0,
                            double image_ppi_y = 0);

/// plan_sheet() for the picture at `src`: its upright size from its header
/// and its resolution from its metadata.
/// @throws Error as read_image_info() and the other plan_sheet()
inline SheetPlan plan_sheet(const std::string& src, const Sheet& sheet);

/// What plan_sheet() reads of a picture.
struct SheetPicture {
    int width = 0;     ///< upright, in pixels
    int height = 0;    ///< upright, in pixels
    double ppi_x = 0;  ///< upright; 0 where the picture states none
    double ppi_y = 0;  ///< upright; 0 where the picture states none
};

/// The picture at `src` as plan_sheet() reads it, from its header and
/// metadata: plan_sheet(src, sheet) is plan_sheet(sheet, p.width, p.height,
/// p.ppi_x, p.ppi_y). For a front end that plans again as the sheet changes
/// without reading the file each time (some formats are decoded whole to
/// learn their size).
/// @throws Error as read_image_info()
TESSLIB_EXPORT SheetPicture read_sheet_picture(const std::string& src);

/// A picture read whole for a sheet: what plan_sheet() reads of it and its
/// pixels, from one open of the file.
struct SheetImage {
    SheetPicture picture;  ///< as read_sheet_picture() gives it
    /// As read_reduced() gives it at a bound of the picture's own size:
    /// whole, upright, 8 bits a sample, with its profile.
    ReducedImage pixels;
};

/// The picture at `src` for a front end that draws the sheet itself (a
/// printer): plan it with plan_sheet(sheet, p.picture.width, ...) and draw
/// `p.pixels`. The file is opened once, so that one replaced meanwhile cannot
/// give a plan of one picture filled with another, as reading it with
/// read_sheet_picture() and read_reduced() could.
/// @param src     the image (UTF-8 path)
/// @param cancel  a flag another thread may set to stop the read; null for none
/// @throws Error as read_reduced()
/// @throws Cancelled soon after `cancel` is set
TESSLIB_EXPORT SheetImage read_sheet_image(const std::string& src, const std::atomic<bool>* cancel = nullptr);

/// plan_sheet() for create_sheet() writing to `dst` with `options`, refused
/// as that call would refuse it before reading a pixel: an extension no
/// writer knows, a background colour, a raster file for a plan of more than
/// one page, a page too large for its format. What a dry run shows.
/// @throws Error with create_sheet()'s messages
inline SheetPlan plan_sheet(const std::string& src, const std::string& dst, const Sheet& sheet,
                            const Options& options = {});

namespace detail {

/// The three plan_sheet() into the caller's `plan` of `plan_size` bytes
/// (see "Binary compatibility" above): call plan_sheet() itself.
TESSLIB_EXPORT void plan_sheet(SheetPlan& plan, std::size_t plan_size, const Sheet& sheet, int image_width,
                               int image_height, double image_ppi_x, double image_ppi_y);
TESSLIB_EXPORT void plan_sheet(SheetPlan& plan, std::size_t plan_size, const std::string& src, const Sheet& sheet);
TESSLIB_EXPORT void plan_sheet(SheetPlan& plan, std::size_t plan_size, const std::string& src,
                               const std::string& dst, const Sheet& sheet, const Options& options);

}  // namespace detail

inline SheetPlan plan_sheet(const Sheet& sheet, int image_width, int image_height, double image_ppi_x,
                            double image_ppi_y)
{
    SheetPlan plan;
    detail::plan_sheet(plan, sizeof(SheetPlan), sheet, image_width, image_height, image_ppi_x, image_ppi_y);
    return plan;
}

inline SheetPlan plan_sheet(const std::string& src, const Sheet& sheet)
{
    SheetPlan plan;
    detail::plan_sheet(plan, sizeof(SheetPlan), src, sheet);
    return plan;
}

inline SheetPlan plan_sheet(const std::string& src, const std::string& dst, const Sheet& sheet,
                            const Options& options)
{
    SheetPlan plan;
    detail::plan_sheet(plan, sizeof(SheetPlan), src, dst, sheet, options);
    return plan;
}

/// What a calibration page says, in the language of whoever prints it:
/// its title, and paragraphs of instructions, each wrapped to the page.
struct CalibrationTexts {
    std::string title;
    std::vector<std::string> paragraphs;
};

/// A line of text on a page: its baseline's left end, in points from the
/// paper's top-left corner, in Helvetica (or a font of its widths) at
/// `size_pt`.
struct PageText {
    double x_pt = 0;
    double y_pt = 0;
    double size_pt = 0;
    std::string text;  ///< UTF-8
};

/// A page to measure a printer by: two rulers with millimetre ticks,
/// numbered every 10 mm, one across the paper and one down it, and two
/// crosses, A near the top-left corner and B near the bottom-right, at
/// known distances from the paper's edges, with the instructions. Printed
/// exact (no transform), what is measured of it gives the transform that
/// makes up for the printer (calibration_transform()). Portrait; lengths in
/// points from the paper's top-left corner.
struct CalibrationPage {
    Paper paper;
    double ruler_x_pt = 0, ruler_y_pt = 0;  ///< where the ruler across starts (its 0)
    double ruler_across_pt = 0;             ///< its length: a whole number of centimetres
    double down_x_pt = 0, down_y_pt = 0;    ///< where the ruler down starts (its 0)
    double ruler_down_pt = 0;               ///< its length
    double a_x_pt = 0, a_y_pt = 0;          ///< cross A's centre
    double b_x_pt = 0, b_y_pt = 0;          ///< cross B's centre
    double line_width_pt = 0;               ///< of every line
    std::vector<MarkPt> lines;              ///< the rulers, their ticks, the crosses
    std::vector<PageText> texts;            ///< the numbers, the crosses' names, the instructions
};

/// The English texts of `paper`'s calibration page: its instructions name
/// the rulers' lengths (`ruler_across_pt`, `ruler_down_pt`) as
/// calibration_page(paper) lays them out.
TESSLIB_EXPORT CalibrationTexts calibration_texts(const Paper& paper, double ruler_across_pt, double ruler_down_pt);

/// The calibration page of `paper`: the rulers as long as the paper allows
/// in whole centimetres (170 mm across and 260 mm down on A4, 170 and 240
/// on Letter), 12 mm from its left and top edges; the crosses at whole
/// centimetres from them; `texts` wrapped to the page (by Helvetica's
/// widths), English (calibration_texts()) where none are given.
/// @throws Error for a paper with no size, or too small for a ruler of 5 cm
///         either way
TESSLIB_EXPORT CalibrationPage calibration_page(const Paper& paper, const std::optional<CalibrationTexts>& texts = {});

/// Writes `page` to `dst` as a one-page PDF of the paper's size: the lines
/// as vectors, the texts in Helvetica (WinAnsiEncoding: Latin accents as
/// they are, anything beyond it as "?"). A failed call leaves `dst` as it
/// was.
/// @throws Error as create_sheet() for a destination that is not `.pdf` or
///         cannot be written
TESSLIB_EXPORT void create_calibration_page(const CalibrationPage& page, const std::string& dst);

/// What a user measured on a calibration page printed exact, in points:
/// each cross's centre from the paper's left and top edges, and each
/// ruler's printed length from its 0 to its last tick.
struct CalibrationMeasures {
    double a_left_pt = 0, a_top_pt = 0;
    double b_left_pt = 0, b_top_pt = 0;
    double across_pt = 0, down_pt = 0;
};

/// The transform that makes up for the printer `measured` shows: the
/// printer draws a point at x as e + s x (s from the rulers, e from the
/// crosses, the mean of the two), so each page is drawn at (x - e) / s.
/// @throws Error when the two crosses disagree by more than 1.5 mm with the
///         rulers (a misreading), or the transform would be out of
///         Sheet::transform's bounds
TESSLIB_EXPORT PageTransform calibration_transform(const CalibrationPage& page, const CalibrationMeasures& measured);

/// Writes the sheet of copies of `src` to `dst`, its format by `dst`'s
/// extension: `.pdf` a PDF whose pages are the paper (the picture stored once
/// and placed at every copy: a JPEG's own data, never re-encoded and without
/// its private segments; other sources at their depth, with their alpha as a
/// soft mask; the source's ICC profile or sRGB as its colour space; marks as
/// lines); every other extension a raster image of the first page at
/// Sheet::dpi, its resolution written in the file, as create_image() writes
/// that format (RGB, 16 bits a sample from a 16-bit source where the format
/// stores them, OutputFormatInfo::sixteen_bit). Files as create_image(): nothing private is copied, a failed
/// or cancelled call leaves `dst` as it was.
/// @param options  as for create_image(): progress, cancel, the
///                 orientation applied and the profile kept, for every
///                 output, and sheet_planned told the plan; a raster page's format takes its options
///                 (output_options()) as a grid of that format does; a PDF
///                 takes none of them. Every one is judged first, whatever
///                 the format.
/// @throws Error as plan_sheet() and create_image() would; for a raster
///         output of a plan of more than one page
/// @throws Cancelled as create_image()
TESSLIB_EXPORT void create_sheet(const std::string& src, const std::string& dst, const Sheet& sheet,
                                 const Options& options = {});

/// @}

/// @name Faces
/// A face found in a picture, and the crop that places it where an
/// identity document's rule wants it. Nothing about a face is kept or
/// written anywhere: each call finds it again from the pixels it is given.
/// @{

/// A face find_faces() found. Every position is in pixels of the picture
/// upright at its own size (ReducedImage::full_width x full_height), from
/// its top-left corner, x to the right and y down, as points between
/// pixels: the picture spans 0 to full_width across.
struct FoundFace {
    double x = 0;       ///< the face's box, as the face detector gives it: its left edge
    double y = 0;       ///< its top edge
    double width = 0;   ///< its width
    double height = 0;  ///< its height
    /// The centre of the eye on the picture's left (the person's right eye).
    double left_eye_x = 0;
    double left_eye_y = 0;
    /// The centre of the eye on the picture's right.
    double right_eye_x = 0;
    double right_eye_y = 0;
    /// Both eyes found by the eye detector; false: where the face's box puts them.
    bool eyes_found = false;
    /// The crown, the top of the head with its hair: where the picture above
    /// the eyes turns to what lies behind the head.
    double crown_y = 0;
    /// The crown found so; false: estimated from the eyes' distance, as where
    /// the head is cut by the picture's top or lies on a busy background.
    bool crown_found = false;
    /// The chin's lowest point: the first edge below the mouth where the
    /// picture turns darker (the chin's shadow).
    double chin_y = 0;
    /// The chin found so; false: estimated from the eyes' distance.
    bool chin_found = false;
    /// The line between the eyes, halfway: the height of the eye line.
    double eye_line_y() const { return (left_eye_y + right_eye_y) / 2; }
    /// The face's vertical centre line, halfway between the eyes.
    double centre_x() const { return (left_eye_x + right_eye_x) / 2; }
};

/// How many faces find_faces() found: only one face can be placed.
enum class FacesFound {
    None,     ///< no face: the crop is the user's
    One,      ///< one face, which propose_crop() places
    Several,  ///< more than one: the crop is the user's
};

/// What find_faces() found.
struct FaceSearch {
    FacesFound found = FacesFound::None;
    /// The faces, the largest first.
    std::vector<FoundFace> faces;
};

/// The faces in `picture` (as read_reduced() gives it, upright; its alpha
/// is not read), upright and facing the camera, by OpenCV's cascade
/// detectors of faces and eyes (Debian's opencv-data, in
/// /usr/share/opencv4, or the folder TESSIO_FACE_CASCADES names, which
/// holds haarcascade_frontalface_alt2.xml, haarcascade_eye.xml and
/// haarcascade_eye_tree_eyeglasses.xml). OpenCV itself is the library's
/// face module's (tesslib-face.so, in the library's own folder beside it),
/// which the first call loads: a program that never looks for a face never
/// loads OpenCV. A face narrower than a twelfth of
/// the picture's shorter side is not looked for; one in which the eyes are
/// not found counts only where it is a quarter of that side or wider (the
/// face detector's false alarms show no eyes). A picture of more than
/// 1024 pixels a side is looked at reduced to that. The crown and the chin
/// of each face are found from the picture around it; where they cannot
/// be, estimated from its eyes (FoundFace::crown_found, chin_found).
/// @throws Error (NoFaceDetector) when a detector's file is missing or
///         cannot be read, or the face module cannot be loaded; every other
///         function works without them
TESSLIB_EXPORT FaceSearch find_faces(const ReducedImage& picture);

/// Where a tile's rule wants a head, in points on the tile (upright).
struct HeadRule {
    double tile_width_pt = 0;   ///< the tile's width
    double tile_height_pt = 0;  ///< the tile's height
    /// The head's height, chin to crown: its middle is where the crop puts it.
    double head_min_pt = 0;
    double head_max_pt = 0;
    /// The eye line's height above the tile's bottom edge (below its top
    /// edge when `eyes_from_top`); both 0 where the rule states none, and
    /// the head is then put midway between the tile's top and bottom.
    double eyes_min_pt = 0;
    double eyes_max_pt = 0;
    bool eyes_from_top = false;
};

/// The crop propose_crop() proposes, and where it puts the face in the
/// tile, as a sheet of Fill copies places it (scaled to cover the tile,
/// centred).
struct CropProposal {
    /// The crop, in pixels of the picture upright (Sheet::crop, Grid::crop).
    PixelRect crop;
    double head_pt = 0;  ///< the head's height on the tile
    /// The eye line's height on the tile, from the edge the rule measures it
    /// from (its bottom, or its top when HeadRule::eyes_from_top).
    double eyes_pt = 0;
    /// How far the face's centre line lies from the tile's, in points, to
    /// the right above 0.
    double off_centre_pt = 0;
    /// The head's height and the eye line (where the rule states one) lie
    /// in their ranges.
    bool within_rule = false;
    /// The crop was moved, or made smaller, to lie inside the picture: the
    /// face is not quite where the rule wants it (the values above say
    /// where it is).
    bool moved = false;
};

/// The rule of `document`'s photo: its size, its head's range and its eye
/// line's. A document whose rule states no head's range takes 70 % to 80 %
/// of the photo's height, as ICAO's guidance for travel documents' photos
/// puts the face from chin to crown.
TESSLIB_EXPORT HeadRule head_rule(const Document& document);

/// head_rule(document) for a photo with a bleed of `bleed_pt` around it,
/// which a filled picture covers: the tile grown by two bleeds, the eye
/// line (where the rule states one) a bleed further from its edge, the
/// head's range the photo's. propose_crop() then gives the crop of the
/// photo and its bleed.
TESSLIB_EXPORT HeadRule head_rule(const Document& document, double bleed_pt);

/// The crop of a picture of `width` x `height` pixels (upright) that puts
/// `face` where `rule` wants it on a tile: the head's height in the middle
/// of its range, the eye line in the middle of its own where the rule
/// states one (else the head midway between the tile's top and bottom),
/// the face's centre line on the tile's, the crop of the tile's shape.
/// The crop always lies inside the picture: where the face is too near an
/// edge for that, the crop is moved in, keeping the head's size; where the
/// picture is too small for the crop, the crop is the largest of the
/// tile's shape it holds, and the head is larger than asked. Either way
/// CropProposal::moved says so. Pure arithmetic.
/// @throws Error (NoTileSize) for a tile or a head range of no size, and
///         for a face whose chin is not below its crown
TESSLIB_EXPORT CropProposal propose_crop(const FoundFace& face, int width, int height, const HeadRule& rule);

/// @}

}  // namespace tesslib
