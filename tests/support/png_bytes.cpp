#include "support/png_bytes.h"

#include <QtEndian>

#include <zlib.h>

namespace tessio::test {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray png_signature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

quint32 png_crc(QByteArrayView type_and_data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), uInt(type_and_data.size())));
}

QByteArray png_chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body + be32(png_crc(body));
}

QByteArray png_ihdr(quint32 width, quint32 height, int bit_depth, int colour_type)
{
    QByteArray d = be32(width) + be32(height);
    d += char(bit_depth);
    d += char(colour_type);
    d += QByteArray(3, '\0');
    return png_chunk("IHDR", d);
}

QByteArray png_file(const QByteArray& ihdr, const QByteArray& middle, const QByteArray& idat_stream)
{
    return png_signature() + ihdr + middle + png_chunk("IDAT", idat_stream) + png_chunk("IEND", {});
}

QByteArray zlib_stream(const QByteArray& raw) { return qCompress(raw).mid(4); }

QByteArray looping_mng()
{
    QByteArray mhdr = be32(1) + be32(1) + be32(1);
    mhdr += QByteArray(16, '\0');
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + png_chunk("MHDR", mhdr)
           + png_chunk("LOOP", QByteArray(1, '\0') + be32(0x7ffffffe)) + png_chunk("ENDL", QByteArray(1, '\0'))
           + png_chunk("MEND", {});
}

}  // namespace tessio::test
