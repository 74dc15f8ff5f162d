// UTF-8 text read as code points, for the calibration page, whose words are
// measured by Helvetica's widths and written to the PDF in WinAnsiEncoding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tesslib {

// The code points of UTF-8 text; a byte that starts no character as itself.
inline std::vector<char32_t> code_points(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        char32_t cp = more == 0 ? c : c & (0x3f >> more);
        std::size_t j = 1;
        for (; j <= std::size_t(more) && i + j < text.size(); ++j)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + j]) & 0x3f);
        out.push_back(cp);
        i += j;
    }
    return out;
}

}  // namespace tesslib
