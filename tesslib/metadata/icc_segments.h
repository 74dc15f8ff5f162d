// An ICC profile in JPEG: APP2 segments that each begin "ICC_PROFILE\0",
// then their sequence number and the count of segments, both from 1, then a
// piece of the profile. A profile too big for one segment is cut in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

// The 14 bytes before each piece.
inline constexpr std::size_t kIccSegmentHeader = 14;
// A marker segment holds at most 65,533 bytes after its length field.
inline constexpr std::size_t kIccSegmentData = 65533 - kIccSegmentHeader;

// Whether an APP2 payload is a piece of an ICC profile.
bool is_icc_segment(const std::uint8_t* payload, std::size_t size);

// Gathers a profile from its segments, which may come in any order. A
// profile whose segments disagree on their count, repeat or lack a number,
// or that is no well-formed profile once joined, is dropped: the picture
// is then shown without one, as viewers do.
class IccSegments {
public:
    // Takes an APP2 payload; one that is not an ICC segment is passed over.
    void add(const std::uint8_t* payload, std::size_t size);
    // The profile, or nothing when it is absent or unsound.
    std::vector<std::uint8_t> profile() const;

private:
    struct Piece {
        int number = 0;
        std::vector<std::uint8_t> data;
    };
    std::vector<Piece> pieces_;
    int count_ = 0;
    bool broken_ = false;
};

// The APP2 payloads that carry `icc`, in order; none for an empty profile,
// and none for one beyond 255 segments (almost 16 MiB), which JPEG cannot
// number: such a grid goes without its profile rather than not at all.
std::vector<std::vector<std::uint8_t>> icc_segments_for(const std::vector<std::uint8_t>& icc);

}  // namespace tesslib
