#include "support/reasons.h"

#include <cstring>

namespace tessio::test {

QString system_reason(int errno_value) { return QString::fromLocal8Bit(std::strerror(errno_value)); }

// The function QFileDevice's errors are worded by.
QString file_reason(int errno_value) { return qt_error_string(errno_value); }

}  // namespace tessio::test
