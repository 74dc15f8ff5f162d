// PNG files built byte by byte, for sources no encoder would write: headers
// that claim sizes the data does not hold, damaged chunks, bombs.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessio::test {

// `v` as four big-endian bytes, the way PNG writes every number.
QByteArray be32(quint32 v);

// The eight bytes every PNG begins with.
QByteArray png_signature();

// The CRC a chunk ends with, taken over its type and data.
quint32 png_crc(QByteArrayView type_and_data);

// One chunk: length, type, data, CRC.
QByteArray png_chunk(const char* type, const QByteArray& data);

// An IHDR chunk with deflate, adaptive filters and no interlacing.
QByteArray png_ihdr(quint32 width, quint32 height, int bit_depth, int colour_type);

// A whole file: signature, `ihdr`, the chunks in `middle`, one IDAT holding
// `idat_stream`, IEND.
QByteArray png_file(const QByteArray& ihdr, const QByteArray& middle, const QByteArray& idat_stream);

// A zlib stream of `raw`: qCompress without Qt's length prefix.
QByteArray zlib_stream(const QByteArray& raw);

// An MNG of one pixel and an empty loop run 2^31 - 2 times: Qt's MNG plug-in
// spends over a minute in it (2^31 - 1 would be for ever). MNG frames its
// chunks as PNG does.
QByteArray looping_mng();

}  // namespace tessio::test
