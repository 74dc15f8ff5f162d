// Where the encoders put their bytes.
#pragma once

#include <tesslib/tesslib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QIODevice;
class QString;

namespace tesslib {

// "cannot write" for a device that failed with `reason` (its
// errorString()), `err` the errno of the failed call (set to 0 before it).
// The Error keeps it as the error number behind the words; where it is 0,
// the number whose words (qt_error_string) the reason is, EISDIR for a
// folder at `name`, else none (a reason of Qt's own).
Error write_failed(const std::string& name, const QString& reason, int err);

class Sink {
public:
    virtual ~Sink() = default;
    // Writes all `size` bytes; false when the destination refuses them.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // After a failed write: the Error naming the destination and the cause.
    virtual Error failure() const = 0;
    // After a failed write: whether memory ran out, rather than the device.
    virtual bool out_of_memory() const { return false; }
};

// A sink onto an open Qt device; `name` is the path the messages show.
class DeviceSink : public Sink {
public:
    DeviceSink(QIODevice& device, std::string name) : device_(device), name_(std::move(name)) {}
    bool write(const std::uint8_t* data, std::size_t size) override;
    Error failure() const override;

private:
    QIODevice& device_;
    std::string name_;
    int errno_ = 0;  // as the failed write left it
};

// A sink into memory; it refuses bytes only when memory runs out.
class MemorySink : public Sink {
public:
    bool write(const std::uint8_t* data, std::size_t size) override;
    Error failure() const override;
    bool out_of_memory() const override { return true; }

    std::vector<std::uint8_t> bytes;
};

}  // namespace tesslib
