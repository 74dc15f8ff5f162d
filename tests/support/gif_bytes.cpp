#include "support/gif_bytes.h"

#include <algorithm>

namespace tessio::test {

QByteArray gif_index_1_data(int pixels, bool end_code)
{
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        for (held += 3; held >= 8; held -= 8, bits >>= 8)
            codes += char(bits & 0xff);
    };
    for (int i = 0; i < pixels; ++i) {
        put(4);
        put(1);
    }
    if (end_code)
        put(5);
    if (held > 0)
        codes += char(bits & 0xff);
    QByteArray data(1, '\x02');
    for (qsizetype at = 0; at < codes.size(); at += 255)
        data += char(std::min<qsizetype>(255, codes.size() - at)) + codes.mid(at, 255);
    return data + '\0';
}

}  // namespace tessio::test
