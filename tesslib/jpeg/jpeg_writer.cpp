#include "jpeg/jpeg_writer.h"

#include "base/errors.h"

#include <jerror.h>

#include "metadata/icc_segments.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <tesslib/tesslib.h>

namespace tesslib {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// JFIF counts dots per inch or per centimetre in 16 bits. Inches, unless
// the density is a whole number per centimetre and not per inch.
void set_density(jpeg_compress_struct& cinfo, const Density& density)
{
    if (!density.known()) return;
    const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 0.01; };
    const bool per_cm = !whole(density.x * kMetresPerInch) && whole(density.x / 100)
                        && whole(density.y / 100);
    const double metres = per_cm ? 0.01 : kMetresPerInch;
    const auto field = [metres](double d) { return UINT16(std::clamp(std::lround(d * metres), 1L, 65535L)); };
    cinfo.density_unit = per_cm ? 2 : 1;
    cinfo.X_density = field(density.x);
    cinfo.Y_density = field(density.y);
}

}  // namespace

void JpegWriter::check(std::int64_t width, std::int64_t height, int channels)
{
    if (channels == 2 || channels == 4) throw errors::no_transparency("JPEG", true);
    if (channels != 1 && channels != 3) throw Error("JPEG writer: unsupported channel count");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw errors::side_too_long("JPEG", width, height, kMaxSide, true, true);
}

JpegWriter::JpegWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels,
                       const JpegSettings& settings)
    : sink_(sink), width_(width), height_(height), channels_(channels), settings_(settings)
{
    check(width, height, channels);
    buffer_.resize(kBufferSize);

    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = &JpegWriter::on_error;
    errors_.pub.output_message = &JpegWriter::on_message;
    if (setjmp(errors_.jump)) fail_after_jump();
    jpeg_create_compress(&cinfo_);
    destination_.owner = this;
    destination_.pub.init_destination = &JpegWriter::on_init_destination;
    destination_.pub.empty_output_buffer = &JpegWriter::on_empty_buffer;
    destination_.pub.term_destination = &JpegWriter::on_term_destination;
    cinfo_.dest = &destination_.pub;
}

JpegWriter::~JpegWriter() { jpeg_destroy_compress(&cinfo_); }

void JpegWriter::on_error(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings would go to stderr; the library reports through Error only.
void JpegWriter::on_message(j_common_ptr) {}

void JpegWriter::on_init_destination(j_compress_ptr cinfo)
{
    auto* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    cinfo->dest->next_output_byte = self->buffer_.data();
    cinfo->dest->free_in_buffer = self->buffer_.size();
}

boolean JpegWriter::on_empty_buffer(j_compress_ptr cinfo)
{
    auto* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    // libjpeg wants the whole buffer gone, whatever free_in_buffer says.
    if (!self->sink_.write(self->buffer_.data(), self->buffer_.size())) {
        self->sink_failed_ = true;
        std::longjmp(self->errors_.jump, 1);
    }
    cinfo->dest->next_output_byte = self->buffer_.data();
    cinfo->dest->free_in_buffer = self->buffer_.size();
    return TRUE;
}

void JpegWriter::on_term_destination(j_compress_ptr cinfo)
{
    auto* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    const std::size_t used = self->buffer_.size() - cinfo->dest->free_in_buffer;
    if (used && !self->sink_.write(self->buffer_.data(), used)) {
        self->sink_failed_ = true;
        std::longjmp(self->errors_.jump, 1);
    }
}

void JpegWriter::fail_after_jump()
{
    state_ = State::Failed;
    // The caller knows what was being written, and says so.
    if (sink_failed_ ? sink_.out_of_memory() : errors_.pub.msg_code == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (sink_failed_) throw sink_.failure();
    throw Error(std::string("cannot encode the JPEG image: ") + errors_.message);
}

void JpegWriter::expect(State state, const char* call)
{
    if (state_ == State::Failed) throw Error(std::string("JPEG writer: ") + call + " after a failure");
    if (state_ != state) {
        state_ = State::Failed;
        throw Error(std::string("JPEG writer: ") + call + " out of order");
    }
}

void JpegWriter::set_metadata(const Metadata& metadata)
{
    expect(State::Created, "set_metadata");
    metadata_ = metadata;
}

void JpegWriter::set_huffman_tables(const JpegTables& tables)
{
    expect(State::Created, "set_huffman_tables");
    tables_ = tables;
}

void JpegWriter::begin()
{
    expect(State::Created, "begin");
    const std::vector<std::vector<std::uint8_t>> icc = icc_segments_for(metadata_.icc);
    if (setjmp(errors_.jump)) fail_after_jump();
    cinfo_.image_width = JDIMENSION(width_);
    cinfo_.image_height = JDIMENSION(height_);
    cinfo_.input_components = channels_;
    cinfo_.in_color_space = channels_ == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, settings_.quality, TRUE);
    // jpeg_set_defaults gave the luma 2 x 2 samples to each chroma one: 4:2:0.
    if (channels_ == 3) {
        cinfo_.comp_info[0].h_samp_factor = mcu_width(channels_, settings_.subsampling) / 8;
        cinfo_.comp_info[0].v_samp_factor = mcu_height(channels_, settings_.subsampling) / 8;
    }
    set_density(cinfo_, metadata_.density);
    if (tables_) {
        // jpeg_set_defaults made the standard tables, in the slots each
        // component codes with.
        const auto put = [](JHUFF_TBL* slot, const HuffmanTable& table) {
            std::copy(table.bits.begin(), table.bits.end(), slot->bits);
            std::fill(std::begin(slot->huffval), std::end(slot->huffval), 0);
            std::copy(table.values.begin(), table.values.end(), slot->huffval);
            slot->sent_table = FALSE;
        };
        for (std::size_t t = 0; t < 2; ++t) {
            put(cinfo_.dc_huff_tbl_ptrs[t], tables_->dc[t]);
            put(cinfo_.ac_huff_tbl_ptrs[t], tables_->ac[t]);
        }
    } else {
        cinfo_.optimize_coding = settings_.optimize ? TRUE : FALSE;
    }
    jpeg_start_compress(&cinfo_, TRUE);
    for (const std::vector<std::uint8_t>& segment : icc)
        jpeg_write_marker(&cinfo_, JPEG_APP0 + 2, segment.data(), unsigned(segment.size()));
    state_ = State::Started;
}

void JpegWriter::row(const std::uint8_t* pixels)
{
    expect(State::Started, "row");
    if (setjmp(errors_.jump)) fail_after_jump();
    // libjpeg only reads the row.
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(pixels)};
    if (jpeg_write_scanlines(&cinfo_, rows, 1) != 1) {
        state_ = State::Failed;
        throw Error("JPEG writer: more rows than the image has");
    }
}

void JpegWriter::finish()
{
    expect(State::Started, "finish");
    if (cinfo_.next_scanline != cinfo_.image_height) {
        state_ = State::Failed;
        throw Error("JPEG writer: finished before the last row");
    }
    if (setjmp(errors_.jump)) fail_after_jump();
    jpeg_finish_compress(&cinfo_);
    state_ = State::Finished;
}

}  // namespace tesslib
