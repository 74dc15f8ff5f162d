#include "support/jpeg_header.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tessio::test {

namespace {

struct JumpingErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jump_on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JumpingErrors*>(cinfo->err)->jump, 1); }

}  // namespace

JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& jpeg)
{
    JpegHeader header;
    jpeg_decompress_struct cinfo{};
    JumpingErrors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = &jump_on_error;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return JpegHeader{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &icc_size)) {
        header.icc.assign(icc, icc + icc_size);
        std::free(icc);
    }
    header.jfif = cinfo.saw_JFIF_marker;
    header.unit = cinfo.density_unit;
    header.x = cinfo.X_density;
    header.y = cinfo.Y_density;
    jpeg_destroy_decompress(&cinfo);
    header.ok = true;
    return header;
}

}  // namespace tessio::test
