// A streaming JPEG encoder on libjpeg-turbo with its default settings
// (quality 75): greyscale or RGB, written a row at a time.
#pragma once

#include "metadata/carried.h"
#include "output/sink.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tesslib {

class JpegWriter {
public:
    // Checks the size and the channels; nothing is written yet. One channel
    // gives a greyscale JPEG, three an RGB one; alpha is refused.
    JpegWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels);
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // What the file is to say besides its pixels: the ICC profile (APP2
    // segments) and the density (JFIF's). Before begin.
    void set_metadata(const Metadata& metadata);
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

    // The side of the blocks of pixels libjpeg codes together (an MCU): 16
    // for colour, whose chroma it halves both ways, 8 for grey.
    static int mcu_size(int channels) { return channels == 1 ? 8 : 16; }

    // The refusal for a canvas with an alpha channel.
    static const char* const kAlphaMessage;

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
    State state_ = State::Created;
    Metadata metadata_;
    bool sink_failed_ = false;

    jpeg_compress_struct cinfo_{};
    ErrorManager errors_{};
    Destination destination_{};
    std::vector<std::uint8_t> buffer_;
};

}  // namespace tesslib
