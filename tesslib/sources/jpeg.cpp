// JPEG through libjpeg-turbo, straight into the Image's rows.
//
// libjpeg's errors end in a longjmp back to the small function that started
// the call; those functions own no C++ object. Corrupt-data warnings, which
// libjpeg would let pass with a grey or smeared picture, are fatal here.
#include "sources/jpeg.h"

#include "job/cores.h"
#include "job/progress.h"
#include "metadata/colour.h"
#include "metadata/file_metadata.h"
#include "reduce/area_reducer.h"
#include "sources/jpeg_scans.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
// The marker reader's count of bytes skipped, which jpeglib.h keeps opaque.
#include <jpegint.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace tesslib::detail {
namespace {

// An ordinary progressive file has about ten scans; thousands of tiny ones
// would only burn time. The message below names the figure.
constexpr int kMaxScans = 500;

struct JpegErrors {
    jpeg_error_mgr base;  // first, so libjpeg's pointer to it is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool unsupported;  // a valid file of a kind libjpeg-turbo does not decode
    bool out_of_memory;
    bool progression_checked;  // a scan in a stream of its own, its order judged in the whole file
    Progress* progress;  // may stop the decoding; null for none
    bool reports;  // whether this decoder's passes are the ones progress hears of
};

JpegErrors* errors_of(j_common_ptr cinfo) { return reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void fail_with(j_common_ptr cinfo, const char* message)
{
    JpegErrors* errors = errors_of(cinfo);
    if (errors->message[0] == '\0')
        std::snprintf(errors->message, sizeof errors->message, "%s", message);
    std::longjmp(errors->jump, 1);
}

bool unsupported_kind(int code)
{
    switch (code) {
    case JERR_SOF_UNSUPPORTED:  // lossless and hierarchical JPEG
    case JERR_BAD_PRECISION:    // 12-bit samples
    case JERR_ARITH_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void on_error_exit(j_common_ptr cinfo)
{
    errors_of(cinfo)->unsupported = unsupported_kind(cinfo->err->msg_code);
    errors_of(cinfo)->out_of_memory = cinfo->err->msg_code == JERR_OUT_OF_MEMORY;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    fail_with(cinfo, text);
}

bool benign_warning(j_common_ptr cinfo)
{
    const jpeg_error_mgr* err = cinfo->err;
    if (err->msg_code == JWRN_JFIF_MAJOR)
        return true;
    if (err->msg_code == JWRN_BOGUS_PROGRESSION && errors_of(cinfo)->progression_checked)
        return true;
    // Bytes of junk before the end marker, once every row is out, change no
    // pixel; many cameras write them.
    if (err->msg_code == JWRN_EXTRANEOUS_DATA && err->msg_parm.i[1] == JPEG_EOI && cinfo->is_decompressor) {
        const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        return dinfo->output_height > 0 && dinfo->output_scanline == dinfo->output_height;
    }
    return false;
}

void on_emit_message(j_common_ptr cinfo, int msg_level)
{
    if (msg_level >= 0)
        return;  // trace messages
    cinfo->err->num_warnings++;
    if (benign_warning(cinfo))
        return;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    fail_with(cinfo, text);
}

void on_progress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        errors_of(cinfo)->unsupported = true;
        fail_with(cinfo, "more than 500 progressive scans");
    }
    // Called along every pass over the data, which for a progressive file
    // is all read before the first row.
    JpegErrors* errors = errors_of(cinfo);
    if (errors->progress == nullptr)
        return;
    if (errors->progress->cancelled())
        fail_with(cinfo, "cancelled");
    const jpeg_progress_mgr* p = cinfo->progress;
    if (errors->reports && p->total_passes > 0 && p->pass_limit > 0)
        errors->progress->part_done((p->completed_passes + double(p->pass_counter) / double(p->pass_limit))
                                    / p->total_passes);
}

struct Header {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int channels = 0;     // of the Image
    bool cmyk = false;    // libjpeg gives CMYK, converted per row
    std::vector<std::uint8_t> icc;  // a CMYK file's profile, to convert through
};

bool read_header(j_decompress_ptr cinfo, Header* out)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    // The ICC segments, for a CMYK file's colours.
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        out->channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_RGB;
        out->channels = 3;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg turns YCCK into CMYK; the last step to RGB is ours.
        cinfo->out_color_space = JCS_CMYK;
        out->channels = 3;
        out->cmyk = true;
        {
            JOCTET* icc = nullptr;
            unsigned length = 0;
            if (jpeg_read_icc_profile(cinfo, &icc, &length)) {
                out->icc.assign(icc, icc + length);
                std::free(icc);
            }
        }
        break;
    default:
        errors_of(reinterpret_cast<j_common_ptr>(cinfo))->unsupported = true;
        fail_with(reinterpret_cast<j_common_ptr>(cinfo), "colour space of unknown meaning");
    }
    // JDCT_ISLOW and fancy upsampling are libjpeg's defaults: the exact path.
    jpeg_calc_output_dimensions(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    return true;
}

// Output at scale_num/8 of the full size; the header's size follows.
bool scale_to(j_decompress_ptr cinfo, unsigned eighths, Header* out)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    cinfo->scale_num = eighths;
    cinfo->scale_denom = 8;
    jpeg_calc_output_dimensions(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    return true;
}

bool start(j_decompress_ptr cinfo)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool read_rows(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    *got = jpeg_read_scanlines(cinfo, rows, count);
    return true;
}

bool finish_reading(j_decompress_ptr cinfo)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    if (cinfo->buffered_image)
        jpeg_finish_output(cinfo);
    // Reads on to EOI, so damage after the last row still counts.
    jpeg_finish_decompress(cinfo);
    return true;
}

// Buffered-image mode: every scan into the coefficient buffer, no rows yet.
// libjpeg calls no progress monitor here; it is called by hand, told of the
// bytes read of the `size` that jpeg_mem_src was given.
bool start_buffered(j_decompress_ptr cinfo, std::size_t size)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    jpeg_progress_mgr* progress = cinfo->progress;
    while (jpeg_consume_input(cinfo) != JPEG_REACHED_EOI) {
        progress->completed_passes = 0;
        progress->total_passes = 1;
        progress->pass_limit = long(size);
        progress->pass_counter = long(size - cinfo->src->bytes_in_buffer);
        progress->progress_monitor(reinterpret_cast<j_common_ptr>(cinfo));
    }
    return true;
}

// The rows from the coefficients as they are now, as libjpeg would give
// them after the last scan: block smoothing only guesses at coefficients
// that scans have yet to bring, and here none are to come.
bool start_output(j_decompress_ptr cinfo)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    cinfo->do_block_smoothing = FALSE;
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    return true;
}

// Whether the decoder parts the file's scans between cores: a progressive
// grey, YCbCr or RGB one, where the process has two or more. On one core
// the split would only hold the whole file for nothing.
bool splits_between_cores(j_decompress_ptr cinfo)
{
    const J_COLOR_SPACE space = cinfo->jpeg_color_space;
    return cinfo->progressive_mode && (space == JCS_YCbCr || space == JCS_RGB || space == JCS_GRAYSCALE)
           && usable_cores() > 1;
}

// Every scan entropy-decoded as a decode reads it, and no row made but the
// last: libjpeg skips rows of a file of one scan by decoding their blocks
// and dropping them, and reads a file of several scans whole before its
// first row. The last row read and the end marker after it are judged as a
// decode judges them. No colour conversion, no context for upsampling.
bool read_scans_alone(j_decompress_ptr cinfo)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = cinfo->jpeg_color_space;
    cinfo->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(cinfo);
    // In pieces, between which a cancel is heard.
    constexpr JDIMENSION kPiece = 1024;
    while (cinfo->output_scanline + 1 < cinfo->output_height) {
        jpeg_skip_scanlines(cinfo, std::min(kPiece, cinfo->output_height - 1 - cinfo->output_scanline));
        cinfo->progress->progress_monitor(reinterpret_cast<j_common_ptr>(cinfo));
    }
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * JDIMENSION(cinfo->output_components), 1);
    while (cinfo->output_scanline < cinfo->output_height) jpeg_read_scanlines(cinfo, row, 1);
    jpeg_finish_decompress(cinfo);
    return true;
}

bool read_coefficients(j_decompress_ptr cinfo, jvirt_barray_ptr** arrays)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    jpeg_read_header(cinfo, TRUE);
    *arrays = jpeg_read_coefficients(cinfo);
    return true;
}

// Adobe's encoders store CMYK inverted (0 = full ink) and mark the file with
// an APP14 marker; without that marker the values are taken as plain CMYK.
void cmyk_to_rgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = inverted ? in[c] : 255u - in[c];
            out[c] = std::uint8_t((v * k + 127) / 255);
        }
    }
}

// The coefficients of one progressive picture, which the decoders of its
// scans, one a scan, fill at once, and from which one more decoder makes
// the rows. Each scan goes down the picture a row of MCUs (an iMCU row) at
// a time; one that may touch what earlier scans touch waits until they are
// past the row it is at, and the rows are made from a row once every scan
// is past it. The memory is zero pages of its own (libjpeg expects the
// blocks zeroed), touched first by whichever scan reaches a page first, and
// given back behind the rows as they are made.
class SharedBlocks {
public:
    struct Array {
        JDIMENSION blocks_per_row = 0;
        JDIMENSION rows = 0;  // of blocks
        int v_samp = 1;       // rows of blocks an iMCU row holds
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
        std::size_t released = 0;   // bytes from the start given back
        std::size_t populated = 0;  // bytes from the start faulted in, writable
        std::vector<JBLOCKROW> row;
    };

    // `waits_for`: the earlier scans each scan waits for.
    explicit SharedBlocks(std::vector<std::vector<int>> waits_for)
        : waits_for_(std::move(waits_for)), done_(waits_for_.size(), 0), waiting_(waits_for_.size(), 0),
          wanted_(waits_for_.size(), kNone),
          moved_(std::make_unique<std::condition_variable[]>(waits_for_.size()))
    {
    }
    ~SharedBlocks()
    {
        for (Array& a : arrays_)
            if (a.memory) munmap(a.memory, a.bytes);
    }
    SharedBlocks(const SharedBlocks&) = delete;
    SharedBlocks& operator=(const SharedBlocks&) = delete;

    std::size_t scans() const { return waits_for_.size(); }

    // Component `c`'s array, made as its first decoder asks for it; null
    // when memory runs out or a decoder asks for another size.
    Array* array(std::size_t c, JDIMENSION blocks_per_row, JDIMENSION rows, int v_samp)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (c >= arrays_.size() || v_samp < 1)
            return nullptr;
        Array& a = arrays_[c];
        if (a.memory)
            return a.blocks_per_row == blocks_per_row && a.rows == rows && a.v_samp == v_samp ? &a : nullptr;
        const std::size_t row_bytes = std::size_t(blocks_per_row) * sizeof(JBLOCK);
        const std::size_t bytes = row_bytes * rows;
        if (bytes == 0)
            return nullptr;
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return nullptr;
        try {
            a.row.resize(rows);
        } catch (const std::bad_alloc&) {
            munmap(memory, bytes);
            return nullptr;
        }
        a.memory = static_cast<std::uint8_t*>(memory);
        a.bytes = bytes;
        for (JDIMENSION y = 0; y < rows; ++y) a.row[y] = reinterpret_cast<JBLOCKROW>(a.memory + y * row_bytes);
        a.blocks_per_row = blocks_per_row;
        a.rows = rows;
        a.v_samp = v_samp;
        return &a;
    }

    // The array `ptr` stands for, where it is one of these.
    Array* find(jvirt_barray_ptr ptr)
    {
        for (Array& a : arrays_)
            if (reinterpret_cast<jvirt_barray_ptr>(&a) == ptr) return &a;
        return nullptr;
    }

    // Rows of blocks up to `end` are about to be written. A page a scan
    // reads before any writes it (a refinement where the first scan sent
    // nothing) maps the zero page, and the write after it takes the page
    // away from every core the process runs on, an interrupt each: the
    // pages ahead of the foremost decoder are faulted in writable first.
    void prepare(Array& array, JDIMENSION end)
    {
        std::size_t from = 0;
        std::size_t to = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const std::size_t at =
                end < array.rows ? std::size_t(reinterpret_cast<std::uint8_t*>(array.row[end]) - array.memory)
                                 : array.bytes;
            if (at <= array.populated)
                return;
            from = array.populated;
            to = std::min(array.bytes, (at + kAheadBytes) / kAheadBytes * kAheadBytes);
            array.populated = to;
        }
        // Where the kernel has no such advice, the pages fault as they come.
        madvise(array.memory + from, to - from, MADV_POPULATE_WRITE);
    }

    // Scan `scan` starts iMCU row `imcu`, done with those above it; once
    // the scans it waits for are past that row, true. False once stopped. A
    // negative `scan` is the rows' decoder, whose scans write nothing.
    bool write_at(int scan, JDIMENSION imcu)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (scan < 0)
            return !stopped_;
        publish(std::size_t(scan), imcu);
        for (const int before : waits_for_[std::size_t(scan)]) wait_past(lock, std::size_t(before), imcu);
        return !stopped_;
    }

    // The rows are to be made from `array`'s rows of blocks from
    // `start_row`: true once every scan is past them. The rows of blocks
    // above are not read again.
    bool read_at(Array& array, JDIMENSION start_row)
    {
        const JDIMENSION imcu = start_row / JDIMENSION(array.v_samp);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (std::size_t s = 0; s < done_.size(); ++s) wait_past(lock, s, imcu);
            if (stopped_)
                return false;
        }
        // In pieces of kReleaseBytes: each call stops every core the
        // process runs on to drop the pages from its address cache, which
        // at every row took a third of the time.
        const std::size_t below = std::size_t(reinterpret_cast<std::uint8_t*>(array.row[start_row]) - array.memory);
        const std::size_t whole = below / kReleaseBytes * kReleaseBytes;
        if (whole > array.released) {
            madvise(array.memory + array.released, whole - array.released, MADV_DONTNEED);
            array.released = whole;
        }
        return true;
    }

    // Scan `scan` has every row.
    void scan_done(int scan)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        publish(std::size_t(scan), std::numeric_limits<JDIMENSION>::max());
    }

    // Every decoder waiting, or to wait, stops.
    void stop()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        for (std::size_t s = 0; s < done_.size(); ++s) moved_[s].notify_all();
    }

private:
    void publish(std::size_t scan, JDIMENSION imcu)
    {
        if (imcu <= done_[scan])
            return;
        done_[scan] = imcu;
        if (waiting_[scan] > 0 && imcu > wanted_[scan]) {
            wanted_[scan] = kNone;
            moved_[scan].notify_all();
        }
    }

    // Until `scan` is past row `imcu`. A decoder that has to wait waits
    // until the scan is kSlack rows further on (or done), so that one that
    // keeps up with another is not woken, nor wakes it, at every row.
    void wait_past(std::unique_lock<std::mutex>& lock, std::size_t scan, JDIMENSION imcu)
    {
        if (done_[scan] > imcu)
            return;
        const JDIMENSION want = imcu + kSlack;
        while (!stopped_ && done_[scan] <= want) {
            wanted_[scan] = std::min(wanted_[scan], want);
            ++waiting_[scan];
            moved_[scan].wait(lock);
            --waiting_[scan];
        }
    }

    static constexpr JDIMENSION kSlack = 8;
    static constexpr std::size_t kReleaseBytes = 2u << 20;  // a multiple of any page size
    static constexpr std::size_t kAheadBytes = 1u << 20;    // likewise
    static constexpr JDIMENSION kNone = std::numeric_limits<JDIMENSION>::max();

    std::array<Array, MAX_COMPONENTS> arrays_;
    std::vector<std::vector<int>> waits_for_;
    std::mutex mutex_;
    std::vector<JDIMENSION> done_;  // iMCU rows each scan is done with
    std::vector<int> waiting_;      // decoders waiting on each scan
    std::vector<JDIMENSION> wanted_;  // the least row they wait for
    std::unique_ptr<std::condition_variable[]> moved_;
    bool stopped_ = false;
};

class JpegReader {
public:
    JpegReader()
    {
        cinfo_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = on_error_exit;
        errors_.base.emit_message = on_emit_message;
        errors_.message[0] = '\0';
        progress_.progress_monitor = on_progress;
    }
    ~JpegReader()
    {
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    bool create(std::FILE* file)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.progress = &progress_;
        jpeg_stdio_src(&cinfo_, file);
        return true;
    }

    // Reads `bytes`, which it keeps: scan `scan` of `blocks`' picture, its
    // coefficients in those arrays.
    bool create(std::vector<std::uint8_t> bytes, SharedBlocks* blocks, int scan)
    {
        bytes_ = std::move(bytes);
        errors_.progression_checked = true;
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.progress = &progress_;
        jpeg_mem_src(&cinfo_, bytes_.data(), static_cast<unsigned long>(bytes_.size()));
        // libjpeg's memory manager is open to its callers; the coefficient
        // controller asks it for one array per component, in order, and
        // reaches them a row of blocks at a time.
        blocks_ = blocks;
        scan_ = scan;
        access_barray_ = cinfo_.mem->access_virt_barray;
        cinfo_.mem->request_virt_barray = &JpegReader::request_shared;
        cinfo_.mem->access_virt_barray = &JpegReader::access_shared;
        cinfo_.client_data = this;
        return true;
    }

    // Reads `size` bytes at `data`, which outlive it.
    bool create(const std::uint8_t* data, std::size_t size)
    {
        if (setjmp(errors_.jump))
            return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        cinfo_.progress = &progress_;
        jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
        return true;
    }

    j_decompress_ptr cinfo() { return &cinfo_; }
    // The bytes it reads from memory.
    std::size_t size() const { return bytes_.size(); }

    // `reports`: this decoder's passes are the ones `progress` hears of.
    void watch(Progress* progress, bool reports)
    {
        errors_.progress = progress;
        errors_.reports = reports;
    }

    // What went wrong, once a call above has returned false.
    Error failure(std::FILE* file, const std::string& path) const
    {
        if (errors_.progress && errors_.progress->cancelled())
            errors_.progress->throw_cancelled();
        if (file && std::ferror(file))
            return errors::read_failed(path, errno);
        if (errors_.out_of_memory)
            return errors::no_memory_to_decode(path);
        if (errors_.unsupported)
            return errors::unsupported(path, "JPEG", errors_.message);
        return errors::truncated_or_damaged(path, errors_.message);
    }

private:
    static JpegReader* self(j_common_ptr cinfo) { return static_cast<JpegReader*>(cinfo->client_data); }

    static jvirt_barray_ptr request_shared(j_common_ptr cinfo, int, boolean, JDIMENSION blocks_per_row,
                                           JDIMENSION rows, JDIMENSION)
    {
        JpegReader* reader = self(cinfo);
        const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        const int c = reader->next_array_++;
        SharedBlocks::Array* array =
            c < dinfo->num_components
                ? reader->blocks_->array(std::size_t(c), blocks_per_row, rows, dinfo->comp_info[c].v_samp_factor)
                : nullptr;
        if (!array) {
            reader->errors_.out_of_memory = true;
            fail_with(cinfo, "no memory for the coefficients");
        }
        return reinterpret_cast<jvirt_barray_ptr>(array);
    }

    static JBLOCKARRAY access_shared(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start_row,
                                     JDIMENSION rows, boolean writable)
    {
        JpegReader* reader = self(cinfo);
        SharedBlocks::Array* array = reader->blocks_->find(ptr);
        if (!array)
            return reader->access_barray_(cinfo, ptr, start_row, rows, writable);
        if (start_row + rows > array->rows || rows == 0)
            fail_with(cinfo, "coefficients reached out of bounds");
        // The rows' decoder's own scans write nothing.
        if (writable && reader->scan_ >= 0)
            reader->blocks_->prepare(*array, start_row + rows);
        const bool going = writable ? reader->blocks_->write_at(reader->scan_, start_row / JDIMENSION(array->v_samp))
                                    : reader->blocks_->read_at(*array, start_row);
        if (!going)
            fail_with(cinfo, "another scan's decoder stopped");
        return array->row.data() + start_row;
    }

    jpeg_decompress_struct cinfo_{};
    JpegErrors errors_{};
    jpeg_progress_mgr progress_{};
    bool created_ = false;
    std::vector<std::uint8_t> bytes_;
    SharedBlocks* blocks_ = nullptr;
    int scan_ = 0;
    int next_array_ = 0;
    decltype(jpeg_memory_mgr::access_virt_barray) access_barray_ = nullptr;
};

// The decoders of a progressive file's scans, on threads of their own, each
// taking the next scan not yet taken: in the file's order, so that the
// earliest scan not done is always being decoded, and every wait for an
// earlier scan ends.
class ScanWork {
public:
    ScanWork(ScanPlan plan, Progress* progress)
        : plan_(std::move(plan)), blocks_(plan_.waits_for), progress_(progress)
    {
    }
    ~ScanWork()
    {
        blocks_.stop();
        for (std::thread& t : threads_) t.join();
    }
    ScanWork(const ScanWork&) = delete;
    ScanWork& operator=(const ScanWork&) = delete;

    SharedBlocks& blocks() { return blocks_; }
    // The stream of the decoder that makes the rows.
    std::vector<std::uint8_t> take_rows() { return std::move(plan_.rows); }

    // Up to `threads` threads on the scans from `first`; false when none
    // would start.
    bool start(std::size_t first, std::size_t threads)
    {
        next_ = first;
        threads = std::min(threads, blocks_.scans() - std::min(first, blocks_.scans()));
        for (std::size_t i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return !threads_.empty() || first >= blocks_.scans();
    }

    // Once every thread is done: whether every scan was decoded.
    bool finish()
    {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        return !failed_;
    }

    // Whether a scan's decoder failed for bytes it skipped.
    bool skipped() const { return skipped_; }

    // A decoder of the caller's failed.
    void fail()
    {
        failed_ = true;
        blocks_.stop();
    }

private:
    void run()
    {
        for (;;) {
            const std::size_t k = next_++;
            if (k >= blocks_.scans())
                return;
            bool ok = false;
            try {
                JpegReader reader;
                reader.watch(progress_, false);
                jvirt_barray_ptr* arrays = nullptr;
                ok = reader.create(std::move(plan_.streams[k]), &blocks_, int(k))
                     && read_coefficients(reader.cinfo(), &arrays);
                // libjpeg counts the bytes a restart leaves in its bit buffer
                // as skipped, and warns of them only at the next marker it
                // has to look for, which in the whole file may come scans
                // later and in a scan's stream of its own never: such a scan
                // hands over to the ordinary decoder, whose word on the file
                // is the one-core reader's.
                if (ok && reader.cinfo()->marker->discarded_bytes != 0) {
                    skipped_ = true;
                    ok = false;
                }
            } catch (...) {
                ok = false;
            }
            if (!ok) {
                fail();
                return;
            }
            blocks_.scan_done(int(k));
        }
    }

    ScanPlan plan_;
    SharedBlocks blocks_;
    Progress* progress_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> skipped_{false};
    std::vector<std::thread> threads_;
};

bool skip_rows(j_decompress_ptr cinfo, JDIMENSION count)
{
    if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(cinfo))->jump))
        return false;
    // Past the rows of a file whose scans are all in, libjpeg moves at once.
    if (count > 0)
        jpeg_skip_scanlines(cinfo, count);
    return true;
}

// The rows as libjpeg gives them out. A progressive file is taken in whole
// when the reader opens, or, with `work`, made as its scans' decoders come
// past them; should any of those fail, the ordinary decoder reads the file
// from its start and takes over at the row reached, or says what is wrong
// with it.
class JpegRows final : public ImageReader {
public:
    JpegRows(File file, std::string path, std::unique_ptr<JpegReader> reader, const Header& header,
             Progress* progress, std::unique_ptr<ScanWork> work = nullptr)
        : ImageReader(int(header.width), int(header.height), header.channels), file_(std::move(file)),
          path_(std::move(path)), work_(std::move(work)), reader_(std::move(reader)), progress_(progress),
          cmyk_(header.cmyk), inverted_(reader_->cinfo()->saw_Adobe_marker),
          cmyk_row_(header.cmyk ? std::size_t(header.width) * 4 : 0),
          profile_(header.cmyk ? std::make_unique<CmykToSrgb>(header.icc) : nullptr)
    {
        // Rows are counted by whoever asks for them.
        reader_->watch(progress, false);
    }
    ~JpegRows() override
    {
        // The scans' decoders stop before the decoder that makes the rows goes.
        work_.reset();
    }

    void read_row(std::uint8_t* out) override
    {
        if (progress_)
            progress_->check();
        JSAMPROW row = cmyk_ ? cmyk_row_.data() : out;
        JDIMENSION got = 0;
        if (!read_rows(reader_->cinfo(), &row, 1, &got)) {
            if (!work_)
                throw reader_->failure(file_.get(), path_);
            take_over();
            if (!read_rows(reader_->cinfo(), &row, 1, &got))
                throw reader_->failure(file_.get(), path_);
        }
        if (got == 0)
            throw errors::truncated_or_damaged(path_, "no more rows");
        ++rows_;
        if (!cmyk_)
            return;
        if (profile_ && *profile_) {
            if (inverted_)
                for (JSAMPLE& v : cmyk_row_) v = JSAMPLE(255 - v);
            profile_->convert(cmyk_row_.data(), out, reader_->cinfo()->output_width);
        } else {
            cmyk_to_rgb(cmyk_row_.data(), out, reader_->cinfo()->output_width, inverted_);
        }
    }

    void finish() override
    {
        if (work_) {
            const bool ok = finish_reading(reader_->cinfo()) && work_->finish();
            if (ok) {
                work_.reset();
                return;
            }
            take_over();
        }
        if (!finish_reading(reader_->cinfo()))
            throw reader_->failure(file_.get(), path_);
    }

    // Whether the ordinary decoder took over, and whether for bytes a
    // scan's decoder skipped.
    bool took_over() const { return took_over_; }
    bool took_over_for_skipped_bytes() const { return skipped_bytes_; }

private:
    void take_over()
    {
        if (progress_)
            progress_->check();
        skipped_bytes_ = work_ && work_->skipped();
        work_.reset();
        took_over_ = true;
        std::rewind(file_.get());
        auto reader = std::make_unique<JpegReader>();
        reader->watch(progress_, false);
        Header header;
        if (!reader->create(file_.get()) || !read_header(reader->cinfo(), &header) || !start(reader->cinfo())
            || !skip_rows(reader->cinfo(), JDIMENSION(rows_)))
            throw reader->failure(file_.get(), path_);
        if (int(header.width) != width() || int(header.height) != height() || header.channels != channels())
            throw errors::truncated_or_damaged(path_, "the picture changed while it was read");
        reader_ = std::move(reader);
    }

    File file_;
    std::string path_;
    std::unique_ptr<ScanWork> work_;
    std::unique_ptr<JpegReader> reader_;
    Progress* progress_;
    bool cmyk_;
    bool inverted_;
    std::vector<JSAMPLE> cmyk_row_;
    std::unique_ptr<CmykToSrgb> profile_;
    int rows_ = 0;  // given out
    bool took_over_ = false;
    bool skipped_bytes_ = false;
};

// The whole file, read without moving its position; empty when it cannot be
// or is beyond `limit`.
std::vector<std::uint8_t> read_whole(std::FILE* file, long limit)
{
    std::vector<std::uint8_t> bytes;
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return bytes;
    const long size = std::ftell(file);
    if (size > 0 && size <= limit && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(std::size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }
    if (std::fseek(file, at, SEEK_SET) != 0)
        throw Error("cannot read the JPEG file again after looking ahead");
    return bytes;
}

// A progressive file is entropy-decoded whole before its first row, on one
// core. Here each scan has a decoder of its own, and they work at once on
// one set of coefficients (SharedBlocks); one more decoder, which reads no
// scan of the file (see ScanPlan::rows), makes the rows as every scan comes
// past them, exactly as libjpeg makes them from the file itself. Nothing
// when the file is not of that kind, or the rows' decoder fails: the
// ordinary path then reads it and reports what it finds.
//
// It declines on purpose, naming the reason in `*declined`:
//  - a file over kMaxFileBytes, or one it cannot read whole;
//  - a file not laid out for it (see plan_scans), among them one whose
//    scans leave any of the first AC coefficients of a component
//    unrefined: libjpeg then smooths the blocks, by rules that follow the
//    order of the scans, which here are decoded at once;
//  - CMYK or YCCK, whose rows are converted after libjpeg;
//  - when no thread can be started, or memory runs out;
//  - a scan whose decoder skipped bytes of damaged data (see ScanWork).
// Any other null, with `*declined` left null, means that the rows' decoder
// failed: on a sound file that is a fault of this way.
std::unique_ptr<ImageReader> split_or_decline(File& file, const std::string& path, const char** declined,
                                              Progress* progress)
{
    const auto decline = [declined](const char* why) -> std::unique_ptr<ImageReader> {
        if (declined) *declined = why;
        return nullptr;
    };
    // A few times the largest photographs; beyond, the ordinary path.
    constexpr long kMaxFileBytes = 256L << 20;
    std::vector<std::uint8_t> bytes = read_whole(file.get(), kMaxFileBytes);
    if (bytes.empty())
        return decline("larger than the split reads whole, or unreadable");
    auto plan = plan_scans(bytes, kMaxScans);
    if (!plan)
        return decline("not laid out for the split");
    bytes = {};

    auto work = std::make_unique<ScanWork>(std::move(*plan), progress);
    auto rows = std::make_unique<JpegReader>();
    if (!rows->create(work->take_rows(), &work->blocks(), -1))
        return nullptr;
    Header header;
    if (!read_header(rows->cinfo(), &header))
        return nullptr;
    if (header.cmyk)
        return decline("CMYK");
    if (!work->start(0, usable_cores()))
        return decline("no thread");
    if (!start_buffered(rows->cinfo(), rows->size()) || !start_output(rows->cinfo())) {
        work->fail();
        work->finish();
        // Damaged data, which the ordinary path judges as a reading of the
        // whole file does.
        if (work->skipped())
            return decline("bytes of damaged data skipped at a restart");
        return nullptr;
    }
    return std::make_unique<JpegRows>(std::move(file), path, std::move(rows), header, progress, std::move(work));
}

// The split takes more memory than the ordinary path, which is left to try
// with what there is.
std::unique_ptr<ImageReader> open_split(File& file, const std::string& path, const char** declined,
                                        Progress* progress)
{
    try {
        return split_or_decline(file, path, declined, progress);
    } catch (const std::bad_alloc&) {
        if (declined) *declined = "not enough memory";
        return nullptr;
    }
}

// Reads the header and, for a progressive file, every scan; the reader owns
// `file` from here on.
std::unique_ptr<ImageReader> open_jpeg(File file, const std::string& path, std::uint64_t max_bytes,
                                       Decoding decoding, Progress* progress)
{
    auto reader = std::make_unique<JpegReader>();
    reader->watch(progress, true);
    if (!reader->create(file.get()))
        throw reader->failure(file.get(), path);
    Header header;
    if (!read_header(reader->cinfo(), &header))
        throw reader->failure(file.get(), path);
    check_decoded_size(path, header.width, header.height, header.channels, max_bytes);
    const j_decompress_ptr cinfo = reader->cinfo();
    if (decoding == Decoding::Parallel && splits_between_cores(cinfo)) {
        if (auto split = open_split(file, path, nullptr, progress))
            return split;
    }
    if (!start(reader->cinfo()))
        throw reader->failure(file.get(), path);
    return std::make_unique<JpegRows>(std::move(file), path, std::move(reader), header, progress);
}

// What open_jpeg would give, from the markers before the coded data alone.
ImageInfo jpeg_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    JpegReader reader;
    Header header;
    if (!reader.create(file) || !read_header(reader.cinfo(), &header))
        throw reader.failure(file, path);
    check_decoded_size(path, header.width, header.height, header.channels, max_bytes);
    return {int(header.width), int(header.height), header.channels};
}

// A JPEG decoded by libjpeg at the smallest of its n/8 scales whose picture
// still covers width x height, with open_jpeg's checks and messages (the
// full size against max_bytes). For a progressive file whose coefficients
// would take more than `coefficient_budget` bytes, `rows` is null, `file`
// stays the caller's and the caller reads it another way; otherwise the
// rows own `file`. `progress`, when given, may stop the work.
struct ScaledJpeg {
    int full_width = 0;
    int full_height = 0;
    std::unique_ptr<ImageReader> rows;
};

ScaledJpeg open_jpeg_scaled(File& file, const std::string& path, std::uint64_t max_bytes, int bound,
                            std::uint64_t coefficient_budget, int oversample, Progress* progress)
{
    auto reader = std::make_unique<JpegReader>();
    if (!reader->create(file.get()))
        throw reader->failure(file.get(), path);
    reader->watch(progress, false);
    Header header;
    if (!read_header(reader->cinfo(), &header))
        throw reader->failure(file.get(), path);
    check_decoded_size(path, header.width, header.height, header.channels, max_bytes);

    ScaledJpeg scaled;
    scaled.full_width = int(header.width);
    scaled.full_height = int(header.height);
    int width = 0;
    int height = 0;
    fit_within(scaled.full_width, scaled.full_height, bound, &width, &height);

    const j_decompress_ptr cinfo = reader->cinfo();
    if (cinfo->progressive_mode) {
        // libjpeg holds every coefficient of a progressive picture, 128 bytes a block.
        std::uint64_t bytes = 0;
        for (int c = 0; c < cinfo->num_components; ++c) {
            const jpeg_component_info& comp = cinfo->comp_info[c];
            bytes += std::uint64_t(comp.width_in_blocks) * comp.height_in_blocks * sizeof(JBLOCK);
        }
        if (bytes > coefficient_budget)
            return scaled;
    }
    // `oversample` times the result's size where the scales allow:
    // libjpeg's reduced transform then only roughs the picture out, and the
    // caller's area average makes the result, as from the full picture.
    const auto covers = [&](unsigned eighths, JDIMENSION quarters) {
        return 4 * ((header.width * eighths + 7) / 8) >= quarters * JDIMENSION(width) &&
               4 * ((header.height * eighths + 7) / 8) >= quarters * JDIMENSION(height);
    };
    const auto asked = JDIMENSION(4 * std::max(oversample, 1));
    unsigned eighths = 1;
    while (eighths < 8 && !covers(eighths, asked)) ++eighths;
    // libjpeg-turbo has SIMD transforms for 1/8, 2/8, 4/8 and 8/8 only: at
    // 5/8 it takes twice as long as at 4/8, longer than the whole decode, so
    // the scale below serves where it still gives three quarters of the size
    // asked for.
    const unsigned fast = eighths == 3 ? 2 : eighths > 4 && eighths < 8 ? 4 : eighths;
    if (covers(fast, asked * 3 / 4)) eighths = fast;
    if (!scale_to(cinfo, eighths, &header) || !start(cinfo))
        throw reader->failure(file.get(), path);
    scaled.rows = std::make_unique<JpegRows>(std::move(file), path, std::move(reader), header, progress);
    return scaled;
}


// The picture takes more memory than the second core's decoder.
Image decode_jpeg(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    const auto reader = open_jpeg(std::move(file), path, max_bytes, Decoding::Parallel, progress);
    Image image = allocate_image(reader->width(), reader->height(), reader->channels());
    for (int y = 0; y < image.height; ++y) {
        reader->read_row(image.row(y));
        if (progress) progress->part_done(double(y + 1) / image.height);
    }
    reader->finish();
    return image;
}

// At libjpeg's smaller scales, or a large progressive file from its DC
// scans; the file is opened once, whichever way it is read.
void reduce_jpeg(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer)
{
    const int bound = reduction.bound;
    ScaledJpeg jpeg = open_jpeg_scaled(file, path, reduction.max_bytes, bound, reduction.coefficient_budget,
                                       reduction.oversample, reduction.progress);
    reducer.set_full_size(jpeg.full_width, jpeg.full_height);
    if (!jpeg.rows) {
        const Image dc = read_jpeg_dc(file.get());
        int fit_w = 0;
        int fit_h = 0;
        fit_within(jpeg.full_width, jpeg.full_height, bound, &fit_w, &fit_h);
        if (dc.width >= fit_w && dc.height >= fit_h) {
            reducer.feed(dc);
            return;
        }
        // Not a file the DC reader takes, or too little detail there:
        // libjpeg, whatever it holds, and its verdict on the file, read
        // again from the start.
        std::rewind(file.get());
        jpeg = open_jpeg_scaled(file, path, reduction.max_bytes, bound, UINT64_MAX, reduction.oversample,
                                reduction.progress);
    }
    ImageReader& rows = *jpeg.rows;
    reducer.begin(rows.width(), rows.height(), rows.channels());
    std::vector<std::uint8_t> row(std::size_t(rows.width()) * std::size_t(rows.channels()));
    for (int y = 0; y < rows.height(); ++y) {
        rows.read_row(row.data());
        reducer.pixels(y, row.data(), 0, 1, rows.width());
    }
    rows.finish();
}

// libjpeg itself only requires SOI; anything odd after it is its to report.
bool recognises_jpeg(const std::uint8_t* head, std::size_t size)
{
    return size >= 2 && head[0] == 0xff && head[1] == 0xd8;
}

Metadata jpeg_metadata(std::FILE* file, const std::string&) { return read_jpeg_metadata(file); }

}  // namespace

// ".jfif" is how some browsers save a JPEG.
std::vector<InputFormatInfo> jpeg_formats()
{
    return {{.name = "JPEG", .extensions = {".jpg", ".jpeg", ".jpe", ".jfif"}}};
}

extern const SourceFormat jpeg_source = {recognises_jpeg, jpeg_info,   decode_jpeg,
                                         open_jpeg,       reduce_jpeg, jpeg_metadata, jpeg_formats};

std::unique_ptr<ImageReader> open_jpeg_split(const std::string& path, const char** declined)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (declined) *declined = "cannot open";
        return nullptr;
    }
    return open_split(file, path, declined, nullptr);
}

bool jpeg_took_over(const ImageReader& reader, bool* for_skipped_bytes)
{
    const auto* rows = dynamic_cast<const JpegRows*>(&reader);
    if (for_skipped_bytes)
        *for_skipped_bytes = rows && rows->took_over_for_skipped_bytes();
    return rows && rows->took_over();
}

namespace {

// A progressive file's scans checked as the decoder's split reads them, at
// once: true where the decoder would take the split's coefficients. False
// where it would not, or anything fails: the ordinary check then judges the
// file, as the ordinary path would.
bool split_scans_pass(const std::uint8_t* data, std::size_t size, Progress* progress)
{
    auto plan = plan_scans(std::vector<std::uint8_t>(data, data + size), kMaxScans);
    if (!plan)
        return false;
    ScanWork work(std::move(*plan), progress);
    return work.start(0, usable_cores()) && work.finish();
}

}  // namespace

void check_jpeg_scans(const std::uint8_t* data, std::size_t size, const std::string& path, Progress* progress)
{
    JpegReader reader;
    reader.watch(progress, false);
    if (!reader.create(data, size))
        throw reader.failure(nullptr, path);
    // As the decoder parts the file.
    {
        Header header;
        if (!read_header(reader.cinfo(), &header))
            throw reader.failure(nullptr, path);
        if (splits_between_cores(reader.cinfo())) {
            try {
                if (split_scans_pass(data, size, progress))
                    return;
            } catch (const std::bad_alloc&) {
            }
            if (progress)
                progress->check();
        }
    }
    JpegReader whole;
    whole.watch(progress, false);
    if (!whole.create(data, size) || !read_scans_alone(whole.cinfo()))
        throw whole.failure(nullptr, path);
}

}  // namespace tesslib::detail
