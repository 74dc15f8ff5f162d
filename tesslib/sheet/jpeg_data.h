// A JPEG file as a PDF stores it: its own coded data, never decoded, with
// every segment that decoding does not need left out.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tesslib {

class Progress;

struct JpegData {
    // SOI, the tables, the frame, every scan and EOI: the file without its
    // APPn segments (EXIF, XMP, ICC, Photoshop, ...) but Adobe's APP14,
    // which says how CMYK and the colour transform are coded, and without
    // comments or anything after EOI. An RGB file that says so only by its
    // components' ids ('R', 'G', 'B') is given Adobe's segment.
    std::vector<std::uint8_t> bytes;
    int width = 0;       // as stored
    int height = 0;
    int components = 0;  // 1, 3 or 4
    bool adobe = false;  // has Adobe's APP14: its CMYK is stored inverted
    // Coded as YCbCr (3 components) or YCCK (4), as libjpeg decides from
    // Adobe's transform flag, a JFIF segment or the components' ids: what a
    // PDF's DCTDecode is told in /ColorTransform, where readers would guess
    // otherwise (YCbCr for any three components without Adobe's segment).
    bool colour_transform = false;
};

// `file`'s data for a PDF's DCTDecode filter, its segments walked to EOI.
// nullopt for a JPEG that PDF readers do not all decode (arithmetic coded,
// lossless, hierarchical, 12 bits, 2 components): such a one is decoded.
// Throws Error naming `name` for a file whose segments are damaged or
// truncated.
std::optional<JpegData> jpeg_for_pdf(const std::vector<std::uint8_t>& file, const std::string& name);

// A JPEG that goes into a PDF as it is must be one a grid of it would take:
// its scans judged as the grid's decoder judges them, on a thread of their
// own while the PDF is written, which is committed only once they pass.
// Without a thread, judged at once. `jpeg`, `src` and `progress` must
// outlive it.
class JpegCheck {
public:
    JpegCheck(const JpegData& jpeg, const std::string& src, Progress& progress);
    JpegCheck(const JpegCheck&) = delete;
    JpegCheck& operator=(const JpegCheck&) = delete;
    ~JpegCheck();

    // Waits for the judgement: the decoder's Error for a damaged file, or
    // Cancelled.
    void verdict();

private:
    std::thread thread_;
    std::exception_ptr failure_;
};

}  // namespace tesslib
