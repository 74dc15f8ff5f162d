#include "tiff/tiff_writer.h"

#include "base/errors.h"
#include "output/sink.h"

#include <QIODevice>
#include <QString>

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace tesslib {

// The device, and what went wrong on it or in libtiff, first cause kept.
struct TiffWriter::Io {
    QIODevice& device;
    QString device_failure;
    int device_errno = 0;  // as the failed call left it
    std::string tiff_failure;
    bool abandoned = false;  // after a failure: nothing more reaches the device

    static TiffWriter::Io& of(thandle_t h) { return *static_cast<TiffWriter::Io*>(h); }

    static tmsize_t read(thandle_t, void*, tmsize_t) { return -1; }

    // A short write carries no reason; the retry that follows fails with one
    // (a full disk, a size limit).
    static tmsize_t write(thandle_t h, void* data, tmsize_t size)
    {
        Io& io = of(h);
        if (io.abandoned) return -1;
        const char* at = static_cast<const char*>(data);
        for (tmsize_t done = 0; done < size;) {
            errno = 0;
            const qint64 n = io.device.write(at + done, qint64(size - done));
            if (n <= 0) {
                if (io.device_failure.isEmpty()) {
                    io.device_errno = errno;
                    io.device_failure = io.device.errorString();
                }
                io.abandoned = true;
                return -1;
            }
            done += tmsize_t(n);
        }
        return size;
    }

    static toff_t seek(thandle_t h, toff_t offset, int whence)
    {
        Io& io = of(h);
        if (io.abandoned) return toff_t(-1);
        qint64 to = qint64(offset);
        if (whence == SEEK_CUR) to += io.device.pos();
        if (whence == SEEK_END) to += io.device.size();
        errno = 0;
        if (!io.device.seek(to)) {
            if (io.device_failure.isEmpty()) {
                io.device_errno = errno;
                io.device_failure = io.device.errorString();
            }
            io.abandoned = true;
            return toff_t(-1);
        }
        return toff_t(to);
    }

    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return toff_t(of(h).device.size()); }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}

    // libtiff's complaints become the message; nothing reaches stderr.
    static int error(TIFF*, void* user, const char* module, const char* format, va_list args)
    {
        Io& io = *static_cast<Io*>(user);
        if (io.tiff_failure.empty()) {
            char text[512];
            std::vsnprintf(text, sizeof text, format, args);
            io.tiff_failure = std::string(module ? module : "libtiff") + ": " + text;
        }
        return 1;
    }
    static int warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

namespace {

TIFF* as_tiff(void* p) { return static_cast<TIFF*>(p); }

// A profile and tags, strip arrays and headers: room enough beside the strips.
constexpr std::uint64_t kTagRoom = std::uint64_t{1} << 20;

}  // namespace

void TiffWriter::check(std::int64_t width, std::int64_t height, int channels, int depth)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw errors::side_too_long("TIFF", width, height, kMaxSide, false, false);
    if (channels < 1 || channels > 4) throw Error("TIFF writer: unsupported channel count");
    if (depth != 8 && depth != 16) throw Error("TIFF writer: unsupported bit depth");
}

bool TiffWriter::needs_bigtiff(const TiffShape& shape, std::uint64_t profile_bytes)
{
    const std::uint64_t data = shape.row_bytes() * std::uint64_t(shape.height);
    // Deflate's stored blocks add 5 bytes in 65535 and a stream's own 11;
    // LZW's codes reach 12 bits for 8 of data.
    const std::uint64_t strips = shape.strips();
    const std::uint64_t most = shape.compression == TiffCompression::Lzw ? data + data / 2 + 2 * strips
                               : data + data / 8192 + 16 * strips;
    return most + 16 * strips + profile_bytes + kTagRoom > 0xffffffffULL;
}

TiffWriter::TiffWriter(QIODevice& device, std::string name, const TiffShape& shape, const Metadata& metadata)
    : name_(std::move(name)), io_(new Io{device, {}, 0, {}, false})
{
    check(shape.width, shape.height, shape.channels, shape.depth);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &Io::error, io_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, &Io::warning, io_.get());
    // Little-endian, as most files are; BigTIFF only where it must be.
    const char* mode = needs_bigtiff(shape, metadata.icc.size()) ? "w8l" : "wl";
    TIFF* tif = TIFFClientOpenExt(name_.c_str(), mode, io_.get(), &Io::read, &Io::write, &Io::seek, &Io::close,
                                  &Io::size, &Io::map, &Io::unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) fail();
    tif_ = tif;

    const bool alpha = shape.channels == 2 || shape.channels == 4;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(shape.width))
              && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(shape.height))
              && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(shape.channels))
              && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(shape.depth))
              && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                              std::uint16_t(shape.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB))
              && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG))
              && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(shape.rows_per_strip));
    if (ok && alpha) {
        // Unassociated, as PNG's: the colour is not premultiplied.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &extra);
    }
    if (ok) {
        switch (shape.compression) {
        case TiffCompression::Deflate:
            ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_ADOBE_DEFLATE))
                 && TIFFSetField(tif, TIFFTAG_PREDICTOR, std::uint16_t(PREDICTOR_HORIZONTAL));
            break;
        case TiffCompression::Lzw:
            ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW))
                 && TIFFSetField(tif, TIFFTAG_PREDICTOR, std::uint16_t(PREDICTOR_HORIZONTAL));
            break;
        case TiffCompression::None:
            ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_NONE));
            break;
        }
    }
    if (ok && !metadata.icc.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(metadata.icc.size()), metadata.icc.data());
    if (ok && metadata.density.known()) {
        // Dots per inch, as print shops read them; a density that came in
        // inches goes back out as it was.
        ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(RESUNIT_INCH))
             && TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(metadata.density.x * kMetresPerInch))
             && TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(metadata.density.y * kMetresPerInch));
    }
    if (!ok) fail();
}

TiffWriter::~TiffWriter()
{
    if (!tif_) return;
    // Unfinished, the file is to be thrown away: nothing more is written.
    if (!finished_) io_->abandoned = true;
    TIFFClose(as_tiff(tif_));
}

void TiffWriter::fail()
{
    failed_ = true;
    io_->abandoned = true;
    if (!io_->device_failure.isEmpty()) throw write_failed(name_, io_->device_failure, io_->device_errno);
    throw errors::write_failed(name_, 0, io_->tiff_failure.empty() ? std::string("libtiff failed") : io_->tiff_failure);
}

void TiffWriter::expect_open(const char* call)
{
    if (failed_) throw Error(std::string("TIFF writer: ") + call + " after a failure");
    if (finished_) throw Error(std::string("TIFF writer: ") + call + " after finish");
}

void TiffWriter::raw_strip(std::uint32_t index, const std::uint8_t* data, std::size_t size)
{
    expect_open("raw_strip");
    if (TIFFWriteRawStrip(as_tiff(tif_), index, const_cast<std::uint8_t*>(data), tmsize_t(size)) != tmsize_t(size))
        fail();
}

void TiffWriter::strip(std::uint32_t index, std::uint8_t* data, std::size_t size)
{
    expect_open("strip");
    if (TIFFWriteEncodedStrip(as_tiff(tif_), index, data, tmsize_t(size)) < 0) fail();
}

void TiffWriter::finish()
{
    expect_open("finish");
    if (!TIFFWriteDirectory(as_tiff(tif_)) || io_->abandoned) fail();
    finished_ = true;
    TIFFClose(as_tiff(tif_));
    tif_ = nullptr;
}

}  // namespace tesslib
