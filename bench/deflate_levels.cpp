// zlib's levels against libdeflate's on the rows a grid's PNG deflates: a
// photo's rows, filtered as the PNG writer filters them, compressed a row
// at a time on their own (a grid row's first period, as the grid's rows
// are) and in stripes of 4 MiB. Prints bytes and one core's seconds, and
// the cost of reading libdeflate's output back to join it.
//
// usage: deflate_levels PICTURE [16 [PIECE_BYTES]]
#include "deflate/deflate_walk.h"
#include "deflate/png_filter.h"

#include <QImage>

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times raw deflate compressors on one picture's PNG-filtered rows. main() loads the picture and
// filters it into one buffer, then cuts that buffer into pieces of whole rows for each piece size.
// Every piece is compressed independently, first through zlib_size() and then through libdeflate,
// whose output is also walked under a separate clock. Results go to standard output as one table
// per piece size.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t zlib_size(const std::vector<std::uint8_t>& data, std::size_t piece, int level, int mem_level,
                      int strategy)
{
    // The negative window bits ask for bare deflate data, without zlib header or checksum, to
    // match what libdeflate_deflate_compress() produces.
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, mem_level, strategy);
    std::vector<std::uint8_t> out(deflateBound(&zs, uLong(piece)) + 64);
    std::size_t total = 0;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        // Forgets the previous piece's window, so no match reaches back into it, but keeps the
        // allocated state.
        deflateReset(&zs);
        zs.next_in = const_cast<Bytef*>(data.data() + at);
        zs.avail_in = uInt(std::min(piece, data.size() - at));
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        // A sync flush ends the output on a byte boundary without a final block, so its few marker
        // bytes count in every piece's size.
        deflate(&zs, Z_SYNC_FLUSH);
        total += out.size() - zs.avail_out;
    }
    deflateEnd(&zs);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const bool sixteen = argc > 2 && std::strcmp(argv[2], "16") == 0;
    QImage image(argv[1]);
    image = image.convertToFormat(sixteen ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    const std::size_t bpp = sixteen ? 8 : 4;
    const std::size_t row = std::size_t(image.width()) * bpp;
    // The row above the first counts as zeros, as PNG filtering requires.
    std::vector<std::uint8_t> filtered, above(row, 0), cur(row);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(cur.data(), image.constScanLine(y), row);
        if (sixteen)  // big-endian samples, as PNG stores them
            for (std::size_t i = 0; i < row; i += 2) std::swap(cur[i], cur[i + 1]);
        const std::size_t at = filtered.size();
        // One byte more than the pixels, for the filter type that leads each PNG row.
        filtered.resize(at + row + 1);
        tesslib::filter_row(cur.data(), above.data(), row, bpp, row, filtered.data() + at);
        // Filters predict from unfiltered bytes, so the raw row is kept.
        above = cur;
    }
    std::printf("%d x %d, %zu bytes filtered\n", image.width(), image.height(), filtered.size());
    // Rounds 4 MiB down to whole rows: with 4001-byte rows, 1048 of them, 4193048 bytes.
    std::vector<std::size_t> pieces{row + 1, (std::size_t{4} << 20) / (row + 1) * (row + 1)};
    if (argc > 3) pieces = {std::max<std::size_t>(1, std::size_t(std::atoll(argv[3])) / (row + 1)) * (row + 1)};
    for (std::size_t piece : pieces) {
        std::printf("\npieces of %zu bytes\n| compressor | level | bytes | s |\n|---|---:|---:|---:|\n", piece);
        for (int level : {1, 3, 6, 9}) {
            for (int strategy : {Z_FILTERED, Z_DEFAULT_STRATEGY}) {
                const double t = now();
                // Z_FILTERED runs with memory level 9 and the default strategy with 8, so the two
                // rows differ in more than strategy.
                const std::size_t n = zlib_size(filtered, piece, level, strategy == Z_FILTERED ? 9 : 8, strategy);
                std::printf("| zlib %s | %d | %zu | %.3f |\n", strategy == Z_FILTERED ? "filtered" : "default",
                            level, n, now() - t);
            }
        }
        for (int level = 1; level <= 12; ++level) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, piece));
            std::size_t total = 0;
            double walk = 0;
            const double t = now();
            for (std::size_t at = 0; at < filtered.size(); at += piece) {
                const std::size_t n = libdeflate_deflate_compress(c, filtered.data() + at,
                                                                  std::min(piece, filtered.size() - at), out.data(), out.size());
                const double w = now();
                tesslib::DeflateEnds ends;
                // The end is counted in bits; rounded up to bytes it must match the compressed
                // size, as 17 bits fill 3 bytes.
                if (!tesslib::walk_deflate(out.data(), n, ends) || (ends.end + 7) / 8 != n) std::printf("walk failed\n");
                walk += now() - w;
                total += n;
            }
            // The walk ran inside the timed loop, so it is subtracted to leave compression alone.
            std::printf("| libdeflate | %d | %zu | %.3f (walk %.3f) |\n", level, total, now() - t - walk, walk);
            libdeflate_free_compressor(c);
        }
    }
}
