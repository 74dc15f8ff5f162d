// The public structs that grow (Options, Grid, Sheet read from the caller;
// GridInfo and SheetPlan written into the caller's), read and written as far
// as the caller's build knew them: a program built against an older header
// passes a shorter struct, and keeps a shorter one for what it is given.
// Each struct's members are listed once, in sized.cpp, in their order.
#pragma once

#include <tesslib/tesslib.h>

#include <cstddef>
#include <vector>

namespace tesslib {

// One member of a sized struct: where it lies, and how it is copied across.
template <class T>
struct SizedMember {
    const char* name;
    std::size_t offset;
    std::size_t size;
    std::size_t align;
    void (*copy)(T& to, const T& from);
    void (*move)(T& to, T& from);
};

// Every member of T, in their order; the read ones begin with struct_size.
template <class T>
const std::vector<SizedMember<T>>& sized_members();

// `given` as the caller built it: the members past its struct_size (which
// an older caller's object does not hold) are the defaults.
template <class T>
T read_sized(const T& given)
{
    if (given.struct_size >= sizeof(T)) return given;
    T read;
    for (const SizedMember<T>& m : sized_members<T>())
        if (m.offset + m.size <= given.struct_size) m.copy(read, given);
    read.struct_size = sizeof(T);
    return read;
}

// `from` into the caller's `to`, of `size` bytes: no member past them.
template <class T>
void write_sized(T& to, std::size_t size, T&& from)
{
    if (size >= sizeof(T)) {
        to = std::move(from);
        return;
    }
    for (const SizedMember<T>& m : sized_members<T>())
        if (m.offset + m.size <= size) m.move(to, from);
}

}  // namespace tesslib
