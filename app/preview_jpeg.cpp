// A JPEG decoded straight to a small size for the preview, with libjpeg's
// DCT scaling. A large progressive file is read from its DC coefficients
// alone (jpeg_dc.cpp): libjpeg would hold all of its coefficients first.
//
// libjpeg's errors end in a longjmp back to the small function that started
// the call; those functions own no C++ object.
#include "preview_plan.h"

#include <QFile>
#include <QImage>
#include <QScopeGuard>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

namespace tessio {

namespace {

struct Errors {
    jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is ours too
    std::jmp_buf jump;
    bool damaged;
};

std::jmp_buf& jump_of(j_decompress_ptr cinfo)
{
    return reinterpret_cast<Errors*>(cinfo->err)->jump;
}

[[noreturn]] void on_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1);
}

// A warning means odd or damaged data; Qt's reader gets an odd file instead.
// Damage that the composer refuses (everything but these two warnings) is
// reported, so that the preview does not draw what can't be saved.
void on_message(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        auto* errors = reinterpret_cast<Errors*>(cinfo->err);
        const int code = errors->base.msg_code;
        errors->damaged = code != JWRN_JFIF_MAJOR && code != JWRN_EXTRANEOUS_DATA;
        std::longjmp(errors->jump, 1);
    }
}

bool read_header(j_decompress_ptr cinfo, std::FILE* file)
{
    if (setjmp(jump_of(cinfo)))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool start(j_decompress_ptr cinfo)
{
    if (setjmp(jump_of(cinfo)))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// Whether one value per block of every component, subsampled ones included,
// still has at least the detail of `target`.
bool dc_covers(const jpeg_decompress_struct& cinfo, const QSize& target)
{
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const long w = (long(cinfo.image_width) * comp.h_samp_factor + cinfo.max_h_samp_factor - 1) /
                       cinfo.max_h_samp_factor;
        const long h = (long(cinfo.image_height) * comp.v_samp_factor + cinfo.max_v_samp_factor - 1) /
                       cinfo.max_v_samp_factor;
        if ((w + 7) / 8 < target.width() || (h + 7) / 8 < target.height())
            return false;
    }
    return true;
}

bool read_rows(j_decompress_ptr cinfo, uchar* bits, qsizetype stride)
{
    if (setjmp(jump_of(cinfo)))
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = bits + qsizetype(cinfo->output_scanline) * stride;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
    }
    return true;
}

}  // namespace

QImage read_jpeg_reduced(const QString& path, const QSize& target, bool* damaged)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return {};
    const auto close_file = qScopeGuard([file] { std::fclose(file); });

    jpeg_decompress_struct cinfo{};
    Errors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    const auto report = qScopeGuard([&errors, damaged] {
        if (damaged)
            *damaged = errors.damaged;
    });
    const auto destroy = qScopeGuard([&cinfo] { jpeg_destroy_decompress(&cinfo); });
    if (!read_header(&cinfo, file))
        return {};

    QImage::Format format;
    switch (cinfo.jpeg_color_space) {
    case JCS_YCbCr:
    case JCS_RGB:
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        cinfo.out_color_space = JCS_EXT_BGRX;  // the bytes of QImage::Format_RGB32
#else
        cinfo.out_color_space = JCS_EXT_XRGB;
#endif
        format = QImage::Format_RGB32;
        break;
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    default:
        return {};  // CMYK and the like: Qt's reader knows them
    }

    const QSize full(int(cinfo.image_width), int(cinfo.image_height));
    int eighths = 1;
    while (eighths < 8 && ((full.width() * eighths + 7) / 8 < target.width() ||
                           (full.height() * eighths + 7) / 8 < target.height()))
        ++eighths;
    if (eighths == 8)
        return {};
    if (eighths == 1 && jpeg_has_multiple_scans(&cinfo) && dc_covers(cinfo, target)) {
        QImage image = read_jpeg_dc(path);
        if (!image.isNull())
            return image;
    }
    cinfo.scale_num = unsigned(eighths);
    cinfo.scale_denom = 8;
    if (!start(&cinfo))
        return {};

    QImage image(int(cinfo.output_width), int(cinfo.output_height), format);
    if (image.isNull() || !read_rows(&cinfo, image.bits(), image.bytesPerLine()))
        return {};
    return image;
}

}  // namespace tessio
