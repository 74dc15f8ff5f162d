// libde265 as the HEVC decoder of our libheif contexts (hevc_decoder.cpp).
#pragma once

#include <libheif/heif.h>

namespace tesslib::detail {

// Makes `context` decode HEVC (HEIC pictures, their alpha and thumbnails)
// with a decoder that, decoding strictly, fails a picture that libde265
// reports damaged or leaves partly undecoded, and otherwise hangs libde265's
// reports on the picture as decoding warnings. libheif 1.15's own decoder
// never asks libde265 for them and hands over the picture, parts of which no
// decoder wrote. For this context alone: other users of libheif in the
// process keep theirs, but libde265's default allocation of pictures
// becomes ours for all of its users (pictures filled before they are
// decoded, never left as the heap held them).
heif_error use_checked_hevc_decoder(heif_context* context);

// Strict unless told otherwise, whatever libheif asks (set_heif_strict_decoding).
void set_strict_hevc_decoding(bool strict);

}  // namespace tesslib::detail
