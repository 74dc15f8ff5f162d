#include "output/sink.h"

#include <QIODevice>

#include <new>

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

bool MemorySink::write(const std::uint8_t* data, std::size_t size)
{
    // Called from inside libjpeg, where no exception may pass.
    try {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string MemorySink::failure() const { return "not enough memory to hold the compressed image"; }

}  // namespace tesslib
