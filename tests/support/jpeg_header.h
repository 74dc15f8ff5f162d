// What a JPEG's header says of its colour and size on paper, as libjpeg-turbo
// reads it: the tests' independent check of what a grid carries.
#pragma once

#include <cstdint>
#include <vector>

namespace tessio::test {

struct JpegHeader {
    bool ok = false;  // false: libjpeg-turbo refused the header
    std::vector<std::uint8_t> icc;
    bool jfif = false;
    int unit = 0;
    int x = 0;
    int y = 0;
};

JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& jpeg);

}  // namespace tessio::test
