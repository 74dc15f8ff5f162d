// A sheet as a PDF through qpdf: a page the size of the paper for each page
// of the plan, the picture stored once and placed at every copy.
#pragma once

#include "base/image.h"
#include "sheet/jpeg_data.h"

#include <tesslib/tesslib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesslib {

class Progress;
class Sink;

// The picture as the PDF stores it: a JPEG's own data, or decoded pixels
// (8 or 16 bits, 1 to 4 channels, alpha becoming a soft mask), as the file
// stores them; `orientation` (EXIF's 1 to 8) is applied by the placement.
struct PdfPicture {
    const JpegData* jpeg = nullptr;
    const Image* pixels = nullptr;
    int orientation = 1;
    // A profile that fits the colour channels, or empty: RGB is then sRGB,
    // grey and CMYK the device's.
    std::vector<std::uint8_t> icc;
};

// Writes the PDF of `plan` into `sink`; `title` is the document's title,
// `bg` the sRGB colour of the block behind the copies, or none.
// `progress` hears of the compression of decoded pixels and of the writing,
// and may stop either. Throws Error, or Cancelled.
void write_pdf_sheet(Sink& sink, const std::string& name, const SheetPlan& plan,
                     const std::optional<std::array<std::uint8_t, 3>>& bg, const PdfPicture& picture,
                     const std::string& title, Progress& progress);

// Writes a one-page PDF of `page` into `sink`: its lines as vectors, its
// texts in Helvetica, WinAnsi-encoded. Throws Error.
void write_pdf_calibration(Sink& sink, const std::string& name, const CalibrationPage& page, Progress& progress);

}  // namespace tesslib
