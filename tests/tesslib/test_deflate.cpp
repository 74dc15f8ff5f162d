// The deflate pieces that PNG, TIFF and PDF join into one stream: libdeflate
// ends each on a final block, which is cleared and closed where the walk
// finds it; what comes out is inflated by zlib, which shares no code with
// libdeflate or the walk, and must give back every byte in order.
#include "deflate/deflate_piece.h"
#include "deflate/deflate_repeat.h"
#include "deflate/deflate_walk.h"
#include "deflate/deflated_rows.h"
#include "deflate/row_deflater.h"

#include <QtTest>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits that no compressor predicts, or a smooth ramp that it codes in a few
// matches, or a mixture that makes blocks of several kinds.
Bytes make(std::size_t size, int kind, std::uint32_t seed)
{
    Bytes b(size);
    std::uint32_t h = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        const auto noisy = std::uint8_t(h);
        const auto smooth = std::uint8_t(i / 97);
        b[i] = kind == 0 ? noisy : kind == 1 ? smooth : ((i / 4096) % 3 == 0 ? noisy : std::uint8_t(smooth & 0xf0));
    }
    return b;
}

// Inflates a raw deflate stream with zlib: what it gives, or a message.
bool inflate_raw(const Bytes& stream, Bytes& out, QString& why)
{
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) {
        why = "inflateInit2";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = uInt(stream.size());
    std::vector<std::uint8_t> chunk(1 << 16);
    int rc = Z_OK;
    do {
        zs.next_out = chunk.data();
        zs.avail_out = uInt(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
    } while (rc == Z_OK);
    const uInt left = zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        why = QString("zlib: %1 (%2)").arg(rc).arg(zs.msg ? zs.msg : "");
        return false;
    }
    if (left != 0) {
        why = QString("%1 bytes after the final block").arg(left);
        return false;
    }
    return true;
}

}  // namespace

class TestDeflate : public QObject {
    Q_OBJECT

private slots:
    void pieces_join_into_one_stream_data()
    {
        QTest::addColumn<int>("level");  // zlib's
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("kind");  // 0 noise, 1 smooth, 2 both
        const QList<int> odd{1, 63, 64, 65, 0, 2, 1000, 4095, 70000};
        const QList<int> large{300000, 17, 1 << 20};
        for (int level : {0, 1, 6, 9}) {
            QTest::addRow("level %d, odd sizes, noise", level) << level << odd << 0;
            QTest::addRow("level %d, odd sizes, smooth", level) << level << odd << 1;
            QTest::addRow("level %d, large, mixed", level) << level << large << 2;
        }
        QTest::newRow("one byte pieces") << 6 << QList<int>(40, 1) << 0;
        QTest::newRow("nothing") << 6 << QList<int>{0, 0} << 0;
    }

    // Pieces one after the other, then a final block, inflate to the bytes
    // one after the other; so does a stream whose last piece keeps
    // libdeflate's own final block.
    void pieces_join_into_one_stream()
    {
        QFETCH(int, level);
        QFETCH(QList<int>, sizes);
        QFETCH(int, kind);
        tesslib::PieceDeflater deflater(level);
        Bytes stream, expected;
        for (int i = 0; i < sizes.size(); ++i) {
            const Bytes piece = make(std::size_t(sizes[i]), kind, std::uint32_t(i));
            deflater.append(piece.data(), piece.size(), stream, "test");
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        Bytes closed = stream;
        tesslib::append_final_block(closed);
        Bytes got;
        QString why;
        QVERIFY2(inflate_raw(closed, got, why), qPrintable(why));
        QVERIFY(got == expected);

        const Bytes last = make(5000, kind, 99);
        deflater.append_final(last.data(), last.size(), stream);
        expected.insert(expected.end(), last.begin(), last.end());
        got.clear();
        QVERIFY2(inflate_raw(stream, got, why), qPrintable(why));
        QVERIFY(got == expected);
    }

    // A block of copies goes on from the bit where a piece ended, whichever
    // of the eight bits of its last byte that is; the pieces here end on
    // every one of them.
    void copies_follow_a_piece_at_any_bit()
    {
        tesslib::PieceDeflater deflater(6);
        std::set<int> ends_seen;
        for (std::uint32_t seed = 0; seed < 64 && ends_seen.size() < 8; ++seed) {
            const std::size_t period = 300 + seed * 37;
            const Bytes unit = make(period, int(seed % 3), seed);
            Bytes stream;
            const int used = deflater.append_open(unit.data(), unit.size(), stream, "test");
            ends_seen.insert(used);
            const std::uint64_t copies = 258 * 3 + seed % 5;  // rests of 0 to 4 bytes after the 258s
            tesslib::append_repeat_block(stream, copies, period, used);
            tesslib::append_final_block(stream);
            Bytes expected = unit;
            for (std::uint64_t i = 0; i < copies; ++i) expected.push_back(unit[i % period]);
            Bytes got;
            QString why;
            QVERIFY2(inflate_raw(stream, got, why), qPrintable(QString("seed %1: %2").arg(seed).arg(why)));
            QVERIFY2(got == expected, qPrintable(QString("seed %1").arg(seed)));
        }
        QCOMPARE(ends_seen.size(), std::size_t(8));
    }

    // The walk ends where libdeflate's own decompressor does, on every kind
    // of block libdeflate makes, and refuses a stream cut short or whose
    // blocks lie.
    void the_walk_finds_the_end()
    {
        for (int level : {0, 1, 6, 12}) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            QVERIFY(c);
            for (int kind = 0; kind < 3; ++kind) {
                for (std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(100000), std::size_t(700000)}) {
                    const Bytes data = make(size, kind, std::uint32_t(size));
                    Bytes out(libdeflate_deflate_compress_bound(c, size));
                    out.resize(libdeflate_deflate_compress(c, data.data(), size, out.data(), out.size()));
                    QVERIFY(!out.empty());
                    tesslib::DeflateEnds ends;
                    QVERIFY(tesslib::walk_deflate(out.data(), out.size(), ends));
                    QCOMPARE((ends.end + 7) / 8, std::uint64_t(out.size()));
                    QVERIFY(ends.final_header < ends.end);
                    QVERIFY(out[ends.final_header / 8] & (1u << (ends.final_header % 8)));
                    // Cut short: the end-of-block code is missing.
                    if (out.size() > 2) QVERIFY(!tesslib::walk_deflate(out.data(), out.size() / 2, ends));
                }
            }
            libdeflate_free_compressor(c);
        }
        const std::uint8_t reserved[] = {0x07, 0x00};  // block type 3
        tesslib::DeflateEnds ends;
        QVERIFY(!tesslib::walk_deflate(reserved, sizeof reserved, ends));
        const std::uint8_t bad_stored[] = {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5};  // NLEN not ~LEN
        QVERIFY(!tesslib::walk_deflate(bad_stored, sizeof bad_stored, ends));
    }

    void copies_left_to_the_compressor_data()
    {
        QTest::addColumn<int>("period");
        // A flat drawing's period, runs of one value 40 to 600 bytes long,
        // in a row alone (as a TIFF strip of one row is).
        QTest::newRow("period of 9000") << 9000;
        QTest::newRow("period of 3000") << 3000;
        QTest::newRow("period of 20000") << 20000;
    }

    // Where the copies of a row's first period cost the compressor less
    // than a block of matches, it gets the whole row, the copies after what
    // they copy: the stream comes within 3 % of the same row deflated on its
    // own at the same level, where the copies deflated apart from the
    // period cost as much again as the period.
    void copies_left_to_the_compressor()
    {
        QFETCH(int, period);
        const std::size_t head = 5;
        const std::size_t prefix = head + std::size_t(period);
        const std::size_t row_size = head + 3 * std::size_t(period);
        Bytes row(row_size);
        std::uint32_t h = 12345;
        for (std::size_t i = 0; i < prefix;) {
            h = h * 1664525u + 1013904223u;
            const std::size_t run = std::min<std::size_t>(40 + (h >> 8) % 561, prefix - i);
            std::fill_n(row.begin() + std::ptrdiff_t(i), run, std::uint8_t(h >> 24));
            i += run;
        }
        for (std::size_t i = prefix; i < row_size; ++i) row[i] = row[i - std::size_t(period)];

        tesslib::RowDeflater deflater(6, row_size, head, std::size_t(period), "test");
        Bytes stream;
        deflater.row(row.data(), true, stream);
        deflater.finish(stream);
        Bytes got;
        QString why;
        QVERIFY2(inflate_raw(stream, got, why), qPrintable(why));
        QVERIFY(got == row);

        tesslib::PieceDeflater alone(6);
        Bytes whole;
        alone.append_final(row.data(), row.size(), whole);
        QVERIFY2(double(stream.size()) <= 1.03 * double(whole.size()),
                 qPrintable(QString("%1 bytes, %2 deflated on its own").arg(stream.size()).arg(whole.size())));
    }

    void rows_data()
    {
        QTest::addColumn<int>("row_size");
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rows");
        // Copies within reach as blocks of matches, copies left to the
        // compressor (smooth), copies beyond reach compressed once and
        // repeated, a row that ends on a whole period, rows that repeat
        // nothing.
        QTest::newRow("near copies") << 3 * 9000 + 5 << 5 << 9000 << 0 << 6;
        QTest::newRow("near copies, smooth") << 3 * 9000 + 5 << 5 << 9000 << 1 << 6;
        QTest::newRow("far copies") << 3 * 40000 + 9 + 17 << 9 << 40000 << 0 << 4;
        QTest::newRow("far copies, whole periods") << 2 * 40000 + 9 << 9 << 40000 << 2 << 3;
        QTest::newRow("plain rows") << 1201 << 1201 << 1201 << 2 << 50;
        QTest::newRow("one row") << 70001 << 70001 << 70001 << 0 << 1;
    }

    // A grid's rows through the row deflater, as the PNG and TIFF writers
    // use it, with and without the far copies listed apart, ended on a
    // final block, and their Adler-32 as zlib sums the rows.
    void rows()
    {
        QFETCH(int, row_size);
        QFETCH(int, head);
        QFETCH(int, period);
        QFETCH(int, kind);
        QFETCH(int, rows);
        for (bool listed : {false, true}) {
            tesslib::RowDeflater deflater(6, std::size_t(row_size), std::size_t(head), std::size_t(period), "test");
            Bytes stream, expected;
            std::vector<tesslib::DeflateRepeat> repeats;
            std::uint32_t adler = 1;
            for (int r = 0; r < rows; ++r) {
                Bytes row = make(std::size_t(row_size), kind, std::uint32_t(r));
                for (int i = head + period; i < row_size; ++i) row[std::size_t(i)] = row[std::size_t(i - period)];
                expected.insert(expected.end(), row.begin(), row.end());
                adler = tesslib::append_adler(adler, deflater.adler(row.data()), row.size());
                deflater.row(row.data(), true, stream, listed ? &repeats : nullptr);
            }
            deflater.finish(stream);
            Bytes whole;
            std::size_t at = 0;
            for (const tesslib::DeflateRepeat& r : repeats) {
                whole.insert(whole.end(), stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(r.at));
                for (std::uint64_t i = 0; i < r.times; ++i)
                    whole.insert(whole.end(), stream.begin() + std::ptrdiff_t(r.at),
                                 stream.begin() + std::ptrdiff_t(r.at + r.size));
                at = r.at + r.size;
            }
            whole.insert(whole.end(), stream.begin() + std::ptrdiff_t(at), stream.end());
            if (listed && period > 32768 && row_size >= head + 2 * period) QVERIFY(!repeats.empty());
            Bytes got;
            QString why;
            QVERIFY2(inflate_raw(whole, got, why), qPrintable(why));
            QVERIFY(got == expected);
            QCOMPARE(adler, std::uint32_t(adler32_z(1, expected.data(), expected.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestDeflate)
#include "test_deflate.moc"
