#include "output/sink.h"

#include "base/errors.h"

#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <new>

namespace tesslib {

Error write_failed(const std::string& name, const QString& reason, int err)
{
    // Qt words some failures itself ("Existing file ... is not writable"),
    // errno then the reason of the check that failed; where errno is gone,
    // the number whose words the reason is.
    for (int e = 1; e < 256 && err == 0; ++e)
        if (qt_error_string(e) == reason) err = e;
    // QSaveFile refuses a folder in the file's place without a system call.
    if (err == 0 && QFileInfo(QString::fromStdString(name)).isDir()) err = EISDIR;
    return errors::write_failed(name, err, reason.toStdString());
}

bool DeviceSink::write(const std::uint8_t* data, std::size_t size)
{
    // A short write carries no reason; the retry that follows fails with one
    // (a full disk, a size limit).
    while (size > 0) {
        errno = 0;
        const qint64 n = device_.write(reinterpret_cast<const char*>(data), qint64(size));
        if (n <= 0) {
            errno_ = errno;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

Error DeviceSink::failure() const { return write_failed(name_, device_.errorString(), errno_); }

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

Error MemorySink::failure() const { return Error("not enough memory to hold the compressed image"); }

}  // namespace tesslib
