#include "sink.h"

#include <QIODevice>

namespace tesslib {

bool DeviceSink::write(const std::uint8_t* data, std::size_t size)
{
    return device_.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

std::string DeviceSink::failure() const
{
    return "cannot write '" + name_ + "': " + device_.errorString().toStdString();
}

}  // namespace tesslib
