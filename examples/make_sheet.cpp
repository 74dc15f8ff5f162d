// make_sheet: a print sheet from another program.
//   make_sheet SRC DST PAPER TILE        e.g. make_sheet photo.jpg sheet.pdf A4 35x45mm
// DST ending in .pdf gives a PDF; any other extension a 300-dpi raster page.
#include <tesslib/tesslib.h>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: make_sheet SRC DST PAPER TILE\n";
        return 2;
    }
    try {
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named(argv[3]);
        const auto [width, height] = tesslib::parse_size(argv[4]);
        sheet.tile_width_pt = width;
        sheet.tile_height_pt = height;
        sheet.cut_marks = true;
        // The plan first, from the source's header: how many, which way, at what resolution
        // (a raster page's own resolution bounds the copies').
        const tesslib::SheetPlan plan = tesslib::plan_sheet(argv[1], argv[2], sheet);
        std::cout << plan.summary << '\n';
        for (const std::string& warning : plan.warnings) std::cerr << "make_sheet: " << warning << '\n';
        tesslib::create_sheet(argv[1], argv[2], sheet);
    } catch (const tesslib::Error& e) {
        std::cerr << "make_sheet: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
