// Where the encoders put their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QIODevice;

namespace tesslib {

class Sink {
public:
    virtual ~Sink() = default;
    // Writes all `size` bytes; false when the destination refuses them.
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // After a failed write: a sentence naming the destination and the cause.
    virtual std::string failure() const = 0;
    // After a failed write: whether memory ran out, rather than the device.
    virtual bool out_of_memory() const { return false; }
};

// A sink onto an open Qt device; `name` is the path the messages show.
class DeviceSink : public Sink {
public:
    DeviceSink(QIODevice& device, std::string name) : device_(device), name_(std::move(name)) {}
    bool write(const std::uint8_t* data, std::size_t size) override;
    std::string failure() const override;

private:
    QIODevice& device_;
    std::string name_;
};

// A sink into memory; it refuses bytes only when memory runs out.
class MemorySink : public Sink {
public:
    bool write(const std::uint8_t* data, std::size_t size) override;
    std::string failure() const override;
    bool out_of_memory() const override { return true; }

    std::vector<std::uint8_t> bytes;
};

}  // namespace tesslib
