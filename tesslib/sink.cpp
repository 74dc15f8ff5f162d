#include "sink.h"

#include <QIODevice>

namespace tesslib {

bool DeviceSink::write(const std::uint8_t* data, std::size_t size)
{
    // A short write carries no reason; the retry that follows fails with one
    // (a full disk, a size limit).
    while (size > 0) {
        const qint64 n = device_.write(reinterpret_cast<const char*>(data), qint64(size));
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::string DeviceSink::failure() const
{
    return "cannot write '" + name_ + "': " + device_.errorString().toStdString();
}

}  // namespace tesslib
