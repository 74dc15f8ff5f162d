// The crop that puts a found head where a document's rule wants it: plain
// arithmetic on the face's lines and the tile's lengths, as a sheet of Fill
// copies then places the crop (scaled to cover the tile, centred).
#include "face/errors.h"
#include "sheet/errors.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <cmath>

namespace tesslib {

CropProposal propose_crop(const FoundFace& face, int width, int height, const HeadRule& rule)
{
    if (!(rule.tile_width_pt > 0) || !(rule.tile_height_pt > 0)) throw sheet_errors::no_tile_size();
    if (!(rule.head_max_pt > 0) || rule.head_min_pt > rule.head_max_pt)
        throw face_errors::no_head("a head's height range of no height");
    const double head_px = face.chin_y - face.crown_y;
    if (!(head_px > 0)) throw face_errors::no_head("a face whose chin is not below its crown");
    if (width < 1 || height < 1) throw sheet_errors::no_pixels();

    const double tw = rule.tile_width_pt, th = rule.tile_height_pt;
    const bool eye_rule = rule.eyes_max_pt > 0;
    CropProposal p;

    // The crop's size for the head in the middle of its range; a picture
    // too small for it takes the largest crop of the tile's shape it holds.
    double scale = (rule.head_min_pt + rule.head_max_pt) / 2 / head_px;  // points per pixel
    double cw = tw / scale, ch = th / scale;
    if (cw > width || ch > height) {
        const double k = std::min(width / cw, height / ch);
        cw *= k;
        ch *= k;
        p.moved = true;
    }
    p.crop.height = std::clamp(int(std::lround(ch)), 1, height);
    p.crop.width = std::clamp(int(std::lround(p.crop.height * tw / th)), 1, width);

    // As Fill places the whole pixels: scaled to cover the tile, centred.
    scale = std::max(tw / p.crop.width, th / p.crop.height);
    const double ox = (tw - p.crop.width * scale) / 2, oy = (th - p.crop.height * scale) / 2;

    const double x = face.centre_x() - (tw / 2 - ox) / scale;
    double y;
    if (eye_rule) {
        const double eyes = (rule.eyes_min_pt + rule.eyes_max_pt) / 2;
        y = face.eye_line_y() - ((rule.eyes_from_top ? eyes : th - eyes) - oy) / scale;
    } else {
        y = face.crown_y - ((th - head_px * scale) / 2 - oy) / scale;
    }
    const int rx = int(std::lround(x)), ry = int(std::lround(y));
    p.crop.x = std::clamp(rx, 0, width - p.crop.width);
    p.crop.y = std::clamp(ry, 0, height - p.crop.height);
    p.moved = p.moved || p.crop.x != rx || p.crop.y != ry;

    p.head_pt = head_px * scale;
    const double eyes_down = (face.eye_line_y() - p.crop.y) * scale + oy;
    p.eyes_pt = rule.eyes_from_top ? eyes_down : th - eyes_down;
    p.off_centre_pt = (face.centre_x() - p.crop.x) * scale + ox - tw / 2;
    // Half a thousandth of a point of slack: the head put at a range's end
    // by rounding is within it.
    constexpr double kSlack = 5e-4;
    p.within_rule = p.head_pt >= rule.head_min_pt - kSlack && p.head_pt <= rule.head_max_pt + kSlack
                    && (!eye_rule
                        || (p.eyes_pt >= rule.eyes_min_pt - kSlack && p.eyes_pt <= rule.eyes_max_pt + kSlack));
    return p;
}

HeadRule head_rule(const Document& document)
{
    HeadRule r;
    r.tile_width_pt = document.width_pt;
    r.tile_height_pt = document.height_pt;
    if (document.head.stated()) {
        r.head_min_pt = document.head.min_pt;
        r.head_max_pt = document.head.max_pt;
    } else {
        r.head_min_pt = 0.7 * document.height_pt;
        r.head_max_pt = 0.8 * document.height_pt;
    }
    if (document.eyes.stated()) {
        r.eyes_min_pt = document.eyes.min_pt;
        r.eyes_max_pt = document.eyes.max_pt;
        r.eyes_from_top = document.eyes_from == PhotoEdge::Top;
    }
    return r;
}

HeadRule head_rule(const Document& document, double bleed_pt)
{
    HeadRule r = head_rule(document);
    r.tile_width_pt += 2 * bleed_pt;
    r.tile_height_pt += 2 * bleed_pt;
    if (r.eyes_max_pt > 0) {
        r.eyes_min_pt += bleed_pt;
        r.eyes_max_pt += bleed_pt;
    }
    return r;
}

}  // namespace tesslib
