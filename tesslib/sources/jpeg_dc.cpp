// An eighth-size picture of a progressive JPEG from its DC coefficients
// alone. The DC coefficient of an 8 x 8 block is the block's mean, and a
// progressive file sends all of them first, in a small part of the file.
// libjpeg would hold every coefficient of the whole picture in memory first
// (90 MB for a 5120 x 2880 photo without chroma subsampling); this reads the
// first scans and keeps one value per block, then walks the rest of the file
// to its end marker, so that a file cut short is not taken for whole.
//
// Only the plain case is handled: 8-bit Huffman-coded progressive frames of
// one or three components. Anything else, and any damage, gives an empty
// image and the caller decodes the file with libjpeg, which judges it.
#include "sources/jpeg.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace tesslib::detail {

namespace {

// The caller has checked the size against the decoded limit already.
constexpr std::int64_t MAX_PIXELS = std::int64_t{1} << 30;

struct Huffman {
    bool defined = false;
    std::array<int, 17> mincode{};
    std::array<int, 17> maxcode{};
    std::array<int, 17> valptr{};
    std::array<std::uint8_t, 256> values{};
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quant = 0;      // table number
    int dc_table = 0;   // of the current scan
    int pred = 0;
    int blocks_w = 0;   // in the MCU-padded grid
    int blocks_h = 0;
    int quant_dc = 0;   // latched at the component's DC scan
    bool has_dc = false;
    std::vector<std::int32_t> dc;
};

// The entropy-coded bytes of one scan: 0xFF 0x00 stands for 0xFF, and a
// marker ends the data (zeros are read past it, as libjpeg does).
class Bits {
public:
    Bits(const std::uint8_t* at, const std::uint8_t* end) : _at(at), _end(end) {}

    int bit()
    {
        if (_count == 0)
            fill();
        --_count;
        return (_byte >> _count) & 1;
    }
    int bits(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit();
        return value;
    }
    // Drops the rest of the byte and reads the restart marker that must follow.
    bool restart(int expected)
    {
        _count = 0;
        while (_at + 1 < _end && _at[0] == 0xFF && _at[1] == 0xFF)
            ++_at;
        if (_at + 1 >= _end || _at[0] != 0xFF || _at[1] != 0xD0 + expected)
            return false;
        _at += 2;
        return true;
    }
    const std::uint8_t* position() const { return _at; }

private:
    void fill()
    {
        _count = 8;
        _byte = 0;
        if (_at >= _end)
            return;
        if (_at[0] != 0xFF) {
            _byte = *_at++;
            return;
        }
        if (_at + 1 < _end && _at[1] == 0x00) {
            _byte = 0xFF;
            _at += 2;
        }
        // Otherwise a marker: stay on it and read zeros.
    }

    const std::uint8_t* _at;
    const std::uint8_t* _end;
    int _byte = 0;
    int _count = 0;
};

int decode(Bits& bits, const Huffman& table)
{
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = (code << 1) | bits.bit();
        if (code <= table.maxcode[length])
            return table.values[table.valptr[length] + code - table.mincode[length]];
    }
    return -1;
}

int extend(int value, int size)
{
    return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

std::uint8_t clamp_byte(int value) { return std::uint8_t(std::clamp(value, 0, 255)); }

class DcReader {
public:
    DcReader(const std::uint8_t* data, std::int64_t size) : _at(data), _end(data + size) {}

    Image read()
    {
        if (!next_marker_is(0xD8))
            return {};
        while (!done()) {
            const int marker = next_marker();
            if (marker < 0 || !segment(marker))
                return {};
        }
        if (!reaches_end())
            return {};
        return picture();
    }

private:
    bool done() const
    {
        if (_components.empty())
            return false;
        return std::all_of(_components.begin(), _components.end(),
                           [](const Component& c) { return c.has_dc; });
    }

    // Past the DC scans: every segment whole, and the end marker there.
    bool reaches_end()
    {
        for (;;) {
            const int marker = next_marker();
            if (marker < 0)
                return false;
            if (marker == 0xD9)
                return true;
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
                continue;
            if (_end - _at < 2)
                return false;
            const int length = (_at[0] << 8) | _at[1];
            if (length < 2 || _end - _at < length)
                return false;
            _at += length;
        }
    }

    bool next_marker_is(int marker)
    {
        if (_end - _at < 2 || _at[0] != 0xFF || _at[1] != marker)
            return false;
        _at += 2;
        return true;
    }

    // The next marker; entropy-coded data and fill bytes before it are skipped.
    int next_marker()
    {
        while (_at + 1 < _end) {
            if (_at[0] == 0xFF && _at[1] != 0x00 && _at[1] != 0xFF && (_at[1] < 0xD0 || _at[1] > 0xD7)) {
                const int marker = _at[1];
                _at += 2;
                return marker;
            }
            ++_at;
        }
        return -1;
    }

    bool segment(int marker)
    {
        if (marker == 0xD9)  // end of image before the DC coefficients
            return false;
        if (_end - _at < 2)
            return false;
        const int length = (_at[0] << 8) | _at[1];
        if (length < 2 || _end - _at < length)
            return false;
        const std::uint8_t* body = _at + 2;
        const std::uint8_t* body_end = _at + length;
        _at = body_end;
        switch (marker) {
        case 0xC2:
            return frame(body, body_end);
        case 0xC4:
            return huffman(body, body_end);
        case 0xDB:
            return quantization(body, body_end);
        case 0xDD:
            if (body_end - body < 2)
                return false;
            _restart_interval = (body[0] << 8) | body[1];
            return true;
        case 0xDA:
            return scan(body, body_end);
        case 0xE0:
            _jfif = _jfif || (body_end - body >= 5 && std::equal(body, body + 5, "JFIF"));
            return true;
        case 0xEE:
            if (body_end - body >= 12 && std::equal(body, body + 5, "Adobe")) {
                _adobe = true;
                _adobe_transform = body[11];
            }
            return true;
        default:
            // Any other frame type (baseline, arithmetic, lossless, ...) is
            // not ours; other segments carry nothing we need.
            return !(marker >= 0xC0 && marker <= 0xCF);
        }
    }

    bool frame(const std::uint8_t* p, const std::uint8_t* end)
    {
        if (!_components.empty() || end - p < 6 || p[0] != 8)
            return false;
        _height = (p[1] << 8) | p[2];
        _width = (p[3] << 8) | p[4];
        const int count = p[5];
        p += 6;
        if (_width == 0 || _height == 0 || std::int64_t(_width) * _height > MAX_PIXELS)
            return false;
        if ((count != 1 && count != 3) || end - p < 3 * count)
            return false;
        for (int i = 0; i < count; ++i, p += 3) {
            Component c;
            c.id = p[0];
            c.h = p[1] >> 4;
            c.v = p[1] & 15;
            c.quant = p[2];
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3)
                return false;
            _components.push_back(c);
        }
        for (const Component& c : _components) {
            _hmax = std::max(_hmax, c.h);
            _vmax = std::max(_vmax, c.v);
        }
        _mcus_x = (_width + 8 * _hmax - 1) / (8 * _hmax);
        _mcus_y = (_height + 8 * _vmax - 1) / (8 * _vmax);
        for (Component& c : _components) {
            c.blocks_w = _mcus_x * c.h;
            c.blocks_h = _mcus_y * c.v;
            c.dc.assign(std::size_t(c.blocks_w) * c.blocks_h, 0);
        }
        return true;
    }

    bool huffman(const std::uint8_t* p, const std::uint8_t* end)
    {
        while (p < end) {
            if (end - p < 17)
                return false;
            const int kind = p[0] >> 4;
            const int number = p[0] & 15;
            if (kind > 1 || number > 3)
                return false;
            const std::uint8_t* counts = p + 1;
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += counts[i];
            p += 17;
            if (total > 256 || end - p < total)
                return false;
            if (kind == 0) {
                Huffman& table = _dc_tables[number];
                int code = 0;
                int index = 0;
                for (int length = 1; length <= 16; ++length) {
                    const int n = counts[length - 1];
                    table.valptr[length] = index;
                    table.mincode[length] = code;
                    code += n;
                    index += n;
                    table.maxcode[length] = n ? code - 1 : -1;
                    // More codes of a length than the length allows.
                    if (code > (1 << length))
                        return false;
                    code <<= 1;
                }
                std::copy(p, p + total, table.values.begin());
                table.defined = true;
            }
            p += total;
        }
        return true;
    }

    bool quantization(const std::uint8_t* p, const std::uint8_t* end)
    {
        while (p < end) {
            const int precision = p[0] >> 4;
            const int number = p[0] & 15;
            const int size = precision == 0 ? 64 : 128;
            if (precision > 1 || number > 3 || end - p < 1 + size)
                return false;
            _quant_dc[number] = precision == 0 ? p[1] : (p[1] << 8) | p[2];
            _quant_defined[number] = true;
            p += 1 + size;
        }
        return true;
    }

    bool scan(const std::uint8_t* p, const std::uint8_t* end)
    {
        if (_components.empty() || end - p < 1)
            return false;
        const int count = p[0];
        if (count < 1 || count > int(_components.size()) || end - p < 1 + 2 * count + 3)
            return false;
        std::vector<Component*> in_scan;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* spec = p + 1 + 2 * i;
            auto found = std::find_if(_components.begin(), _components.end(),
                                      [&](const Component& c) { return c.id == spec[0]; });
            if (found == _components.end())
                return false;
            found->dc_table = spec[1] >> 4;
            in_scan.push_back(&*found);
        }
        const std::uint8_t* tail = p + 1 + 2 * count;
        const int ss = tail[0];
        const int se = tail[1];
        const int ah = tail[2] >> 4;
        const int al = tail[2] & 15;
        // AC scans and DC refinements are skipped by the next marker search.
        if (ss != 0 || ah != 0)
            return true;
        if (se != 0 || al > 13)
            return false;
        for (Component* c : in_scan) {
            if (c->dc_table > 3 || !_dc_tables[c->dc_table].defined || !_quant_defined[c->quant])
                return false;
            c->quant_dc = _quant_dc[c->quant];
            c->pred = 0;
        }
        return dc_scan(in_scan, al);
    }

    bool dc_block(Bits& bits, Component& c, int bx, int by, int al)
    {
        const int size = decode(bits, _dc_tables[c.dc_table]);
        if (size < 0 || size > 11)
            return false;
        const int diff = size ? extend(bits.bits(size), size) : 0;
        // Only damaged data drifts this far; keep the arithmetic defined.
        c.pred = std::clamp(c.pred + diff, -(1 << 16), 1 << 16);
        if (bx < c.blocks_w && by < c.blocks_h)
            c.dc[std::size_t(by) * c.blocks_w + bx] = c.pred * (1 << al);
        return true;
    }

    bool dc_scan(const std::vector<Component*>& in_scan, int al)
    {
        Bits bits(_at, _end);
        const bool single = in_scan.size() == 1;
        Component& first = *in_scan.front();
        // A scan of one component covers only its own blocks, in raster order.
        const int units_x =
            single ? ((_width * first.h + _hmax - 1) / _hmax + 7) / 8 : _mcus_x;
        const int units_y =
            single ? ((_height * first.v + _vmax - 1) / _vmax + 7) / 8 : _mcus_y;
        int restart = 0;
        for (int uy = 0; uy < units_y; ++uy) {
            for (int ux = 0; ux < units_x; ++ux) {
                const int unit = uy * units_x + ux;
                if (_restart_interval && unit > 0 && unit % _restart_interval == 0) {
                    if (!bits.restart(restart))
                        return false;
                    restart = (restart + 1) % 8;
                    for (Component* c : in_scan)
                        c->pred = 0;
                }
                if (single) {
                    if (!dc_block(bits, first, ux, uy, al))
                        return false;
                    continue;
                }
                for (Component* c : in_scan) {
                    for (int v = 0; v < c->v; ++v)
                        for (int h = 0; h < c->h; ++h)
                            if (!dc_block(bits, *c, ux * c->h + h, uy * c->v + v, al))
                                return false;
                }
            }
        }
        for (Component* c : in_scan)
            c->has_dc = true;
        _at = bits.position();
        return true;
    }

    // The block's mean sample, as libjpeg's 1 x 1 inverse DCT gives it.
    int sample(const Component& c, int x, int y) const
    {
        const int bx = x * c.h / _hmax;
        const int by = y * c.v / _vmax;
        const std::int64_t coef = c.dc[std::size_t(by) * c.blocks_w + bx];
        return int(((coef * c.quant_dc + 4) >> 3) + 128);
    }

    bool rgb_components() const
    {
        if (_jfif)
            return false;
        if (_adobe)
            return _adobe_transform == 0;
        return _components[0].id == 'R' && _components[1].id == 'G' && _components[2].id == 'B';
    }

    Image picture() const
    {
        const int w = (_width + 7) / 8;
        const int h = (_height + 7) / 8;
        const bool grey = _components.size() == 1;
        Image image = allocate_image(w, h, grey ? 1 : 3);
        const bool rgb = !grey && rgb_components();
        for (int y = 0; y < h; ++y) {
            std::uint8_t* line = image.row(y);
            for (int x = 0; x < w; ++x) {
                if (grey) {
                    line[x] = clamp_byte(sample(_components[0], x, y));
                    continue;
                }
                const int a = sample(_components[0], x, y);
                const int b = sample(_components[1], x, y);
                const int c = sample(_components[2], x, y);
                std::uint8_t* px = line + 3 * x;
                if (rgb) {
                    px[0] = clamp_byte(a);
                    px[1] = clamp_byte(b);
                    px[2] = clamp_byte(c);
                    continue;
                }
                // JFIF's YCbCr, in libjpeg's 16-bit fixed point.
                const int luma = clamp_byte(a);
                const int cb = clamp_byte(b) - 128;
                const int cr = clamp_byte(c) - 128;
                px[0] = clamp_byte(luma + ((91881 * cr + 32768) >> 16));
                px[1] = clamp_byte(luma + ((-22554 * cb - 46802 * cr + 32768) >> 16));
                px[2] = clamp_byte(luma + ((116130 * cb + 32768) >> 16));
            }
        }
        return image;
    }

    const std::uint8_t* _at;
    const std::uint8_t* _end;
    std::vector<Component> _components;
    std::array<Huffman, 4> _dc_tables{};
    std::array<int, 4> _quant_dc{};
    std::array<bool, 4> _quant_defined{};
    int _width = 0;
    int _height = 0;
    int _hmax = 1;
    int _vmax = 1;
    int _mcus_x = 0;
    int _mcus_y = 0;
    int _restart_interval = 0;
    bool _jfif = false;
    bool _adobe = false;
    int _adobe_transform = -1;
};

}  // namespace

namespace {

Image read_dc(QFile& file)
{
    // Mapped, so that only the pages of the first scans are ever read, and
    // then those of the rest only in passing.
    if (const std::uint8_t* data = file.map(0, file.size()))
        return DcReader(data, file.size()).read();
    const QByteArray bytes = file.readAll();
    return DcReader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()).read();
}

}  // namespace

Image read_jpeg_dc(std::FILE* file)
{
    std::rewind(file);
    QFile qfile;
    if (!qfile.open(file, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return read_dc(qfile);
}

Image read_jpeg_dc(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read_dc(file);
}

}  // namespace tesslib::detail
