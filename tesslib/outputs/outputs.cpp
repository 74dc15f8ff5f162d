// The table of output formats: a destination's extension chooses its entry,
// and the entry's rules plan and judge the grid.
#include "outputs/outputs.h"

#include "outputs/options.h"

#include "base/errors.h"
#include "output/sink.h"

#include <tesslib/tesslib.h>

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace tesslib {

// Each defined in the file of its name. The first that lists an extension
// writes it; Qt's, which lists whatever its plug-ins write, comes last,
// after those of its writers that have rules of their own.
extern const OutputFormat png_output;
extern const OutputFormat jpeg_output;
extern const OutputFormat tiff_output;
extern const OutputFormat webp_output;
extern const OutputFormat qt_bmp_output;
extern const OutputFormat qt_icon_output;
extern const OutputFormat qt_icns_output;
extern const OutputFormat qt_wbmp_output;
extern const OutputFormat qt_output;

namespace {

const OutputFormat* const kOutputs[] = {
    &png_output,
    &jpeg_output,
    &tiff_output,
    &webp_output,
    &qt_bmp_output,
    &qt_icon_output,
    &qt_icns_output,
    &qt_wbmp_output,
    &qt_output,
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool lists(const OutputFormat& format, const std::string& extension)
{
    const std::vector<std::string> extensions = format.extensions();
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::string name_of(const OutputFormat& format, const std::string& extension)
{
    return format.name ? std::string(format.name) : upper(extension.substr(1));
}

// The rules every entry's data states, one sentence each; PNG, which holds
// what any grid needs, is where they send the user.
void judge(const OutputFormat& format, const std::string& name, const GridLayout& l)
{
    const bool advice = &format != &png_output;
    if (!format.stores.alpha && (l.channels == 2 || l.channels == 4))
        throw errors::no_transparency(name, advice);
    if (l.width > format.stores.max_side || l.height > format.stores.max_side)
        throw errors::side_too_long(name, l.width, l.height, format.stores.max_side, advice, true);
    if (format.check) format.check(l);
}

std::unique_ptr<ImageReader> held_whole(std::unique_ptr<ImageReader> source)
{
    if (source->picture()) return source;
    Image image;
    image.width = source->width();
    image.height = source->height();
    image.channels = source->channels();
    image.depth = source->depth();
    image.pixels.resize(image.stride() * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) source->read_row(image.pixels.data() + image.stride() * std::size_t(y));
    source->finish();
    return std::make_unique<HeldRows>(std::move(image));
}

}  // namespace

void check_canvas(const Output& output, const GridLayout& layout) { judge(*output.format, output.name(), layout); }

void write_output(const Output& output, QSaveFile& file, const std::string& name,
                  std::unique_ptr<ImageReader> source, const GridLayout& layout, const Metadata& metadata,
                  const Options& options, Progress& progress)
{
    const OutputFormat& format = *output.format;
    if (format.writes == Writes::Canvas) source = held_whole(std::move(source));
    Metadata carried = metadata;
    if (!format.profile) {
        carried.icc.clear();
        carried.srgb = false;
    }
    if (!format.resolution) carried.density = {};
    format.write({file, name, output.extension, *source, layout, carried, options, progress});
}

void OutputJob::open() const
{
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw write_failed(name, file.errorString(), errno);
}

std::string file_extension(const std::string& path)
{
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start) return {};
    return lower(path.substr(dot));
}

const OutputFormat* output_format_for_extension(const std::string& extension)
{
    if (extension.size() < 2) return nullptr;
    for (const OutputFormat* format : kOutputs)
        if (lists(*format, extension)) return format;
    return nullptr;
}

std::string Output::name() const { return name_of(*format, extension); }

Output output_for(const std::string& dst)
{
    const std::string ext = file_extension(dst);
    if (ext.empty()) throw errors::no_extension(dst);
    const OutputFormat* format = output_format_for_extension(ext);
    if (!format) throw errors::unknown_extension(ext);
    return {format, ext};
}

int canvas_depth(const OutputFormat& format, int source_depth)
{
    return source_depth == 16 && format.stores.sixteen_bit ? 16 : 8;
}

GridLayout plan_output(const Output& output, int width, int height, int channels, int depth, int cols, int rows,
                       int gap, const std::optional<std::string>& bg)
{
    const OutputFormat& format = *output.format;
    const GridLayout l = plan_grid(width, height, channels, cols, rows, gap, bg, format.transparent_bands,
                                   canvas_depth(format, depth));
    judge(format, output.name(), l);
    return l;
}

std::vector<OutputFormatInfo> describe_outputs()
{
    std::vector<OutputFormatInfo> infos;
    std::vector<std::string> taken;
    for (const OutputFormat* format : kOutputs) {
        std::vector<std::string> extensions;
        for (const std::string& ext : format->extensions())
            if (std::find(taken.begin(), taken.end(), ext) == taken.end()) extensions.push_back(ext);
        taken.insert(taken.end(), extensions.begin(), extensions.end());
        if (extensions.empty()) continue;

        OutputFormatInfo info;
        info.alpha = format->stores.alpha;
        info.sixteen_bit = format->stores.sixteen_bit;
        info.max_side = format->stores.max_side;
        info.profile = format->profile;
        info.resolution = format->resolution;
        info.streamed = format->writes == Writes::Rows;
        for (const OptionDeclaration& option : option_declarations()) info.*option.info = format->*option.taken;
        if (format->name) {
            info.name = format->name;
            info.extensions = extensions;
            infos.push_back(info);
            continue;
        }
        // Qt's: one format for each extension, as grid_info names them.
        info.qt_plugin = true;
        for (const std::string& ext : extensions) {
            info.name = name_of(*format, ext);
            info.extensions = {ext};
            infos.push_back(info);
        }
    }
    // Qt's in the order its plug-ins list them, whichever of its entries
    // writes each: no two list one extension, so the lookup is the same.
    const auto qt = std::find_if(infos.begin(), infos.end(), [](const OutputFormatInfo& i) { return i.qt_plugin; });
    std::stable_sort(qt, infos.end(), [](const OutputFormatInfo& a, const OutputFormatInfo& b) {
        return a.extensions.front() < b.extensions.front();
    });
    return infos;
}

void detail::each_output_format(const std::function<void(const OutputFormatInfo& format)>& take)
{
    for (const OutputFormatInfo& format : describe_outputs()) take(format);
}

}  // namespace tesslib
