#include "support/reasons.h"

#include <cstring>
#include <locale.h>
#include <string.h>

namespace tessio::test {

QString system_reason(int errno_value) { return QString::fromLocal8Bit(std::strerror(errno_value)); }

// The function QFileDevice's errors are worded by.
QString file_reason(int errno_value) { return qt_error_string(errno_value); }

QString english_reason(int errno_value)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return QString::fromLatin1(strerror_l(errno_value, c));
}

}  // namespace tessio::test
