/*
 * Carries an ICC profile through JPEG's APP2 segments in both directions. Reading, each payload
 * goes to IccSegments::add, which checks its numbering against what came before and keeps a copy
 * of its piece; profile() then joins the pieces once all have been added. Writing,
 * icc_segments_for cuts a profile into numbered payloads that add would accept back.
 */
#include "metadata/icc_segments.h"

#include "metadata/carried.h"

#include <algorithm>
#include <cstring>

namespace tesslib {

namespace {

constexpr char kIccName[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t kMaxSegments = 255;

}  // namespace

bool is_icc_segment(const std::uint8_t* payload, std::size_t size)
{
    return size >= kIccSegmentHeader && std::memcmp(payload, kIccName, sizeof kIccName) == 0;
}

void IccSegments::add(const std::uint8_t* payload, std::size_t size)
{
    // The test comes before bytes 12 and 13 are read, as it ensures at least 14 bytes.
    if (broken_ || !is_icc_segment(payload, size)) return;
    const int number = payload[12];
    const int count = payload[13];
    // A count_ of 0 means no segment has been accepted yet, so the first one sets the count that
    // later ones must repeat.
    if (number < 1 || count < 1 || number > count || (count_ != 0 && count != count_)) {
        broken_ = true;
        return;
    }
    count_ = count;
    for (const Piece& piece : pieces_)
        if (piece.number == number) {
            broken_ = true;
            return;
        }
    pieces_.push_back(Piece{number, std::vector<std::uint8_t>(payload + kIccSegmentHeader, payload + size)});
}

std::vector<std::uint8_t> IccSegments::profile() const
{
    // add lets in only distinct numbers from 1 to count_, so having count_ pieces means none is
    // missing.
    if (broken_ || count_ == 0 || pieces_.size() != std::size_t(count_)) return {};
    std::vector<const Piece*> ordered;
    for (const Piece& piece : pieces_) ordered.push_back(&piece);
    std::sort(ordered.begin(), ordered.end(), [](const Piece* a, const Piece* b) { return a->number < b->number; });
    std::vector<std::uint8_t> icc;
    for (const Piece* piece : ordered) icc.insert(icc.end(), piece->data.begin(), piece->data.end());
    if (!plausible_profile(icc.data(), icc.size())) return {};
    return icc;
}

std::vector<std::vector<std::uint8_t>> icc_segments_for(const std::vector<std::uint8_t>& icc)
{
    std::vector<std::vector<std::uint8_t>> segments;
    if (icc.empty()) return segments;
    // Rounds up: 70,000 bytes make 2 segments, of 65,519 and 4,481 bytes.
    const std::size_t count = (icc.size() + kIccSegmentData - 1) / kIccSegmentData;
    if (count > kMaxSegments) return segments;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * kIccSegmentData;
        const std::size_t end = std::min(icc.size(), begin + kIccSegmentData);
        std::vector<std::uint8_t> segment(kIccName, kIccName + sizeof kIccName);
        segment.push_back(std::uint8_t(i + 1));
        segment.push_back(std::uint8_t(count));
        segment.insert(segment.end(), icc.begin() + std::ptrdiff_t(begin), icc.begin() + std::ptrdiff_t(end));
        segments.push_back(std::move(segment));
    }
    return segments;
}

}  // namespace tesslib
