/* The grid as a libvips user would make it in one process: vips_arrayjoin
 * with the gap as its shim, vips_embed for the outer band, the saver the
 * extension names (vips_image_write_to_file). Settings as peers.py's other tools have them: PNG at zlib
 * level 6 with adaptive filtering (Pillow's and tessgrid's; libvips' own
 * default is no filter, --png-filter none gives it), JPEG at quality 75
 * without optimised Huffman tables, TIFF with Deflate and the horizontal
 * predictor. A PNG has transparent bands, so an opaque source gets an alpha
 * band first; a JPEG or TIFF has white ones.
 *
 * usage: vips_grid SRC DST COLS ROWS GAP [--png-filter all|none]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vips/vips.h>

static int ends_with(const char* text, const char* end)
{
    size_t n = strlen(text), m = strlen(end);
    return n >= m && strcasecmp(text + n - m, end) == 0;
}

static int fail(const char* what)
{
    fprintf(stderr, "vips_grid: %s: %s\n", what, vips_error_buffer());
    return 1;
}

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0])) return fail("init");
    if (argc != 6 && !(argc == 8 && strcmp(argv[6], "--png-filter") == 0)) {
        fprintf(stderr, "usage: vips_grid SRC DST COLS ROWS GAP [--png-filter all|none]\n");
        return 2;
    }
    const char* src = argv[1];
    const char* dst = argv[2];
    const int cols = atoi(argv[3]), rows = atoi(argv[4]), gap = atoi(argv[5]);
    const int no_filter = argc == 8 && strcmp(argv[7], "none") == 0;
    const int png = ends_with(dst, ".png");
    const int jpeg = ends_with(dst, ".jpg") || ends_with(dst, ".jpeg");
    const int tiff = ends_with(dst, ".tif") || ends_with(dst, ".tiff");
    if (cols < 1 || rows < 1 || gap < 0 || !(png || jpeg || tiff)) {
        fprintf(stderr, "vips_grid: COLS and ROWS from 1, GAP from 0, DST a .png, .jpg or .tif\n");
        return 2;
    }

    /* Random access (the default): every tile row reads the source again
     * from its top, which a sequential source refuses. */
    VipsImage* tile = vips_image_new_from_file(src, NULL);
    if (!tile) return fail(src);
    if (png && !vips_image_hasalpha(tile)) {
        VipsImage* with_alpha;
        if (vips_bandjoin_const1(tile, &with_alpha, 255.0, NULL)) return fail("bandjoin_const");
        g_object_unref(tile);
        tile = with_alpha;
    }
    const double clear[4] = {0, 0, 0, 0};
    const double white[4] = {255, 255, 255, 255};
    VipsArrayDouble* background = vips_array_double_new(png ? clear : white, tile->Bands);

    const int n = cols * rows;
    VipsImage** copies = g_new(VipsImage*, n);
    for (int i = 0; i < n; ++i) copies[i] = tile;
    VipsImage* joined;
    if (vips_arrayjoin(copies, &joined, n, "across", cols, "shim", gap, "background", background, NULL))
        return fail("arrayjoin");
    g_free(copies);

    VipsImage* canvas;
    if (vips_embed(joined, &canvas, gap, gap, joined->Xsize + 2 * gap, joined->Ysize + 2 * gap, "extend",
                   VIPS_EXTEND_BACKGROUND, "background", background, NULL))
        return fail("embed");

    /* The saver is the one the extension names; the options go to it. */
    int saved;
    if (png)
        saved = vips_image_write_to_file(canvas, dst, "compression", 6, "filter",
                                         no_filter ? VIPS_FOREIGN_PNG_FILTER_NONE : VIPS_FOREIGN_PNG_FILTER_ALL, NULL);
    else if (jpeg)
        saved = vips_image_write_to_file(canvas, dst, "Q", 75, "optimize_coding", FALSE, NULL);
    else
        saved = vips_image_write_to_file(canvas, dst, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                         "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, NULL);
    if (saved) return fail(dst);

    g_object_unref(canvas);
    g_object_unref(joined);
    vips_area_unref(VIPS_AREA(background));
    g_object_unref(tile);
    vips_shutdown();
    return 0;
}
