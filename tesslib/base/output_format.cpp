#include "base/output_format.h"

#include <tesslib/tesslib.h>

#include <QByteArray>
#include <QImageWriter>

#include <algorithm>

namespace tesslib {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

}  // namespace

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

bool qt_writes_extension(const std::string& extension)
{
    if (extension.size() < 2) return false;
    return QImageWriter::supportedImageFormats().contains(QByteArray::fromStdString(extension.substr(1)));
}

OutputFormat output_format_for(const std::string& dst)
{
    const std::string ext = file_extension(dst);
    if (ext.empty()) throw Error("'" + dst + "' has no file extension: use .png or .jpg");
    if (ext == ".png") return {OutputKind::Png, ext};
    if (ext == ".jpg" || ext == ".jpeg") return {OutputKind::Jpeg, ext};
    // Read but never written, whatever Qt plug-ins a machine has.
    const bool heif = ext == ".heic" || ext == ".heif" || ext == ".avif";
    if (!heif && qt_writes_extension(ext)) return {OutputKind::Qt, ext};
    throw Error("unknown image file extension '" + ext + "'");
}

std::string format_name(const OutputFormat& format)
{
    switch (format.kind) {
    case OutputKind::Png: return "PNG";
    case OutputKind::Jpeg: return "JPEG";
    case OutputKind::Qt: break;
    }
    std::string name = format.extension.substr(1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

}  // namespace tesslib
