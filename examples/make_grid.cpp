// make_grid: tesslib from another program.
//   make_grid SRC DST COLS ROWS GAP [#rrggbb]
// Built against the installed library with CMake (see CMakeLists.txt), or
//   c++ -std=c++20 make_grid.cpp $(pkg-config --cflags --libs tesslib)
//
// Any format tesslib reads or writes works here: PNG, JPEG, WebP and HEIF
// sources are read by tesslib itself, the older formats (GIF, BMP, TIFF,
// ...) through Qt's image plug-ins, which need no application object while they live in Qt's own
// plug-in folder. A program that carries them beside itself instead must
// create a QCoreApplication first (see tesslib.h).
#include <tesslib/tesslib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::cerr << "usage: make_grid SRC DST COLS ROWS GAP [#rrggbb]\n";
        return 2;
    }
    const std::string src = argv[1];
    const std::string dst = argv[2];
    // The grid asked for; Grid::crop and Grid::turn would tile a part of
    // the picture, turned.
    tesslib::Grid grid;
    grid.cols = std::atoi(argv[3]);
    grid.rows = std::atoi(argv[4]);
    grid.gap = std::atoi(argv[5]);
    if (argc == 7)
        grid.bg = argv[6];

    try {
        // The size first, from the source's header alone.
        const tesslib::GridInfo info = tesslib::grid_info(tesslib::read_image_info(src), dst, grid);
        if (!info.writable()) {
            std::cerr << "make_grid: " << info.refusal << '\n';
            return 1;
        }
        std::cout << info.width << " x " << info.height << ' ' << info.format << '\n';

        // The progress callback may run on any of the library's threads.
        tesslib::Options options;
        options.progress = [](double fraction) { std::fprintf(stderr, "\r%3d%%", int(fraction * 100)); };
        tesslib::create_image(src, dst, grid, options);
        std::fputc('\n', stderr);
    } catch (const tesslib::Error& e) {
        // what() names the file and the cause.
        std::cerr << "make_grid: " << e.what() << '\n';
        return 1;
    }
    std::cout << "wrote " << dst << '\n';
    return 0;
}
