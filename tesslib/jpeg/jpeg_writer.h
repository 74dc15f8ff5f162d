// A streaming JPEG encoder on libjpeg-turbo, at libjpeg's defaults (quality
// 75, 4:2:0) unless told otherwise: greyscale or RGB, written a row at a time.
#pragma once

#include "jpeg/jpeg_huffman.h"
#include "metadata/carried.h"
#include "output/sink.h"
#include <tesslib/tesslib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tesslib {

// How finely a JPEG is coded: libjpeg's quality scale, 1 to 100, and its
// chroma sampling (grey has none); and whether its Huffman codes are fitted
// to its own symbols (the same pixels in fewer bytes) or libjpeg's standard
// ones.
struct JpegSettings {
    int quality = 75;
    Subsampling subsampling = Subsampling::s420;
    bool optimize = false;
};

class JpegWriter {
public:
    // Checks the size and the channels; nothing is written yet. One channel
    // gives a greyscale JPEG, three an RGB one; alpha is refused.
    JpegWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels, const JpegSettings& settings = {});
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // What the file is to say besides its pixels: the ICC profile (APP2
    // segments) and the density (JFIF's). Before begin.
    void set_metadata(const Metadata& metadata);
    // Codes with these tables, whatever settings.optimize says; without
    // them, an optimised JPEG takes libjpeg's two passes, which hold every
    // coefficient of the image. Before begin.
    void set_huffman_tables(const JpegTables& tables);
    void begin();
    // The next row, top to bottom: width * channels bytes.
    void row(const std::uint8_t* pixels);
    void finish();

    // A call that throws leaves the writer failed, and every later call
    // throws too.
    bool failed() const { return state_ == State::Failed; }

    // libjpeg's own limit on a side.
    static constexpr std::int64_t kMaxSide = 65500;

    // Throws Error unless the writer takes such an image (see above).
    static void check(std::int64_t width, std::int64_t height, int channels);

    // The blocks of pixels libjpeg codes together (an MCU): 8 x 8 for grey
    // and for colour at full chroma; 16 across where the chroma is halved
    // across (4:2:2, 4:2:0), 16 down where it is halved down (4:2:0).
    static int mcu_width(int channels, Subsampling subsampling)
    {
        return channels == 1 || subsampling == Subsampling::s444 ? 8 : 16;
    }
    static int mcu_height(int channels, Subsampling subsampling)
    {
        return channels == 1 || subsampling != Subsampling::s420 ? 8 : 16;
    }

private:
    enum class State { Created, Started, Finished, Failed };

    // libjpeg reports errors through a callback that must not return; it
    // jumps back into the call that started the work.
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };
    struct Destination {
        jpeg_destination_mgr pub;
        JpegWriter* owner;
    };

    static void on_error(j_common_ptr cinfo);
    static void on_message(j_common_ptr cinfo);
    static void on_init_destination(j_compress_ptr cinfo);
    static boolean on_empty_buffer(j_compress_ptr cinfo);
    static void on_term_destination(j_compress_ptr cinfo);

    void expect(State state, const char* call);
    [[noreturn]] void fail_after_jump();

    Sink& sink_;
    std::int64_t width_;
    std::int64_t height_;
    int channels_;
    JpegSettings settings_;
    State state_ = State::Created;
    Metadata metadata_;
    std::optional<JpegTables> tables_;
    bool sink_failed_ = false;

    jpeg_compress_struct cinfo_{};
    ErrorManager errors_{};
    Destination destination_{};
    std::vector<std::uint8_t> buffer_;
};

}  // namespace tesslib
