#include "outputs/options.h"

#include "base/errors.h"
#include "outputs/outputs.h"

#include <string>

namespace tesslib {

const std::vector<OptionDeclaration>& option_declarations()
{
    // In the order of Options' members.
    static const std::vector<OptionDeclaration> options = {
        {"png_compression_level", "PNG compression level", false, -1, 9,
         [](const Options& o) { return o.png_compression_level; }, &OutputFormat::takes_png_compression,
         &OutputFormatInfo::png_compression},
        {"tiff_compression", "TIFF compression", true, int(TiffCompression::Deflate), int(TiffCompression::None),
         [](const Options& o) { return int(o.tiff_compression); }, &OutputFormat::takes_tiff_compression,
         &OutputFormatInfo::tiff_compression},
        {"lossless", "lossless setting", true, 0, 1, [](const Options& o) { return int(o.lossless); },
         &OutputFormat::takes_lossless, &OutputFormatInfo::lossless},
        {"quality", "quality", false, 1, 100, [](const Options& o) { return o.quality; },
         &OutputFormat::takes_quality, &OutputFormatInfo::quality},
        {"subsampling", "chroma subsampling", true, int(Subsampling::s420), int(Subsampling::s444),
         [](const Options& o) { return int(o.subsampling); }, &OutputFormat::takes_subsampling,
         &OutputFormatInfo::subsampling},
        {"optimize", "Huffman optimisation setting", true, 0, 1, [](const Options& o) { return int(o.optimize); },
         &OutputFormat::takes_optimize, &OutputFormatInfo::optimize},
    };
    return options;
}

void check_options(const Options& options)
{
    for (const OptionDeclaration& o : option_declarations()) {
        const int v = o.value(options);
        if (v >= o.low && v <= o.high) continue;
        if (o.enumeration) throw errors::unknown_option_value(o.what);
        throw errors::option_out_of_range(o.what, v, o.low, o.high);
    }
}

std::vector<OutputOption> output_options()
{
    const Options defaults;
    const std::vector<OutputFormatInfo> formats = describe_outputs();
    std::vector<OutputOption> out;
    for (const OptionDeclaration& o : option_declarations()) {
        OutputOption option;
        option.name = o.name;
        option.low = o.low;
        option.high = o.high;
        option.default_value = o.value(defaults);
        for (const OutputFormatInfo& format : formats)
            if (format.*o.info) option.formats.push_back(format.name);
        out.push_back(std::move(option));
    }
    return out;
}

}  // namespace tesslib
