// Pictures with an EXIF orientation, built for the tests: an EXIF block
// written by hand, and Qt's own mirrors and turns for each orientation.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QTransform>
#include <QtEndian>

#include <cstdint>
#include <vector>

// One directory entry. SHORT (3) and LONG (4) hold `value`; RATIONAL (5)
// `value` / `denominator`; ASCII (2) and UNDEFINED (7) hold `text`, whose
// length is the count.
struct ExifEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value = 0;
    quint32 denominator = 0;
    QByteArray text = {};
};

inline ExifEntry orientation_entry(int value) { return {0x0112, 3, 1, quint32(value)}; }
inline ExifEntry ascii_entry(quint16 tag, const QByteArray& text)
{
    QByteArray with_nul = text;
    with_nul.append('\0');
    return {tag, 2, quint32(with_nul.size()), 0, 0, with_nul};
}

// An EXIF block as cameras write it: the TIFF header, one directory with
// the given entries, and the values too long for an entry after it. With
// `app1_prefix`, the "Exif\0\0" that a JPEG's APP1 segment puts first.
inline std::vector<std::uint8_t> exif_block(bool big_endian, const QList<ExifEntry>& entries, bool app1_prefix)
{
    const auto u16 = [big_endian](QByteArray& b, quint16 v) {
        char c[2];
        if (big_endian) qToBigEndian(v, c);
        else qToLittleEndian(v, c);
        b.append(c, 2);
    };
    const auto u32 = [big_endian](QByteArray& b, quint32 v) {
        char c[4];
        if (big_endian) qToBigEndian(v, c);
        else qToLittleEndian(v, c);
        b.append(c, 4);
    };
    QByteArray b = big_endian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    u32(b, 8);
    u16(b, quint16(entries.size()));
    const quint32 values_at = quint32(8 + 2 + entries.size() * 12 + 4);
    QByteArray values;
    for (const ExifEntry& e : entries) {
        QByteArray value;
        if (e.type == 5) {
            u32(value, e.value);
            u32(value, e.denominator);
        } else if (e.type == 3) {
            u16(value, quint16(e.value));
        } else if (e.type == 4) {
            u32(value, e.value);
        } else {
            value = e.text;
        }
        u16(b, e.tag);
        u16(b, e.type);
        u32(b, e.count);
        if (value.size() <= 4) {
            b.append(value.leftJustified(4, '\0'));
        } else {
            u32(b, values_at + quint32(values.size()));
            values.append(value);
        }
    }
    u32(b, 0);  // no next directory
    b.append(values);
    if (app1_prefix) b.prepend(QByteArray("Exif\0\0", 6));
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// The picture as EXIF's orientation turns it upright, by Qt's own means.
inline QImage qt_upright(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// What a file must store for `orientation` to turn it into `upright`: the
// quarter turns undo each other, the rest undo themselves.
inline QImage stored_for(const QImage& upright, int orientation)
{
    return qt_upright(upright, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
}

// A picture whose every pixel differs, so that any turn or mirror shows.
inline QImage asymmetric(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 40 + 7) % 256, (y * 50 + 3) % 256, (x * 13 + y * 29) % 256,
                                             (255 - x - y) & 255));
    return image.convertToFormat(format);
}
