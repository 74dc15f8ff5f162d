// Shrinking a picture by area averaging as its pixels arrive, so that the
// picture itself is never held: only the reduced one, in sums.
#pragma once

#include "base/image.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tesslib::detail {

// Each pixel of the result is the mean of the source area it covers, source
// pixels cut by its edges counting in part; colours are weighed by their
// alpha, so that transparent pixels do not darken their neighbours. A
// source that fits the result's size already is copied as it comes.
class AreaReducer final : public PixelSink {
public:
    // `bound` is the result's longest side at most. `cancel`, when given,
    // is polled as rows come and throws Cancelled once set.
    AreaReducer(int bound, const std::atomic<bool>* cancel);

    // The result is the full picture's size fitted to the bound, also when
    // the pixels come from a copy already decoded smaller. Before begin().
    void set_full_size(int width, int height);

    void begin(int width, int height, int channels) override;
    void pixels(int y, const std::uint8_t* data, int x0, int dx, int count) override;

    // A picture held whole, given all at once: begin() and every row.
    void feed(const Image& image);

    // Every pixel given: the result, with the metadata of a picture fed
    // whole (what its decoder learned).
    Image finish();

    // The input's own size: the one set, or else the source's.
    int full_width() const { return full_width_ > 0 ? full_width_ : width_; }
    int full_height() const { return full_height_ > 0 ? full_height_ : height_; }

private:
    // The part of a source pixel in the first result pixel it falls in, in
    // 1/kWhole; the rest goes to the next one.
    static constexpr std::uint32_t kWhole = 1u << 16;
    struct Share {
        int to = 0;
        std::uint32_t first = kWhole;
        std::uint32_t second = 0;  // to `to + 1`
        bool whole() const { return first == kWhole && second == 0; }
    };
    // How `from` source pixels fall in `to` result pixels across a side of
    // `full` pixels of the input; `weights` receives each result pixel's total.
    static std::vector<Share> shares(int from, int to, int full, std::vector<double>* weights);
    // A whole row: runs of pixels that fall in one result pixel are summed
    // plainly, and only the pixels between two are split.
    template <int N>
    void reduce_row(const std::uint8_t* data);
    // Any pixels of a row, each weighed on its own.
    template <int N>
    void reduce_across(const std::uint8_t* data, int x0, int dx, int count);

    int bound_;
    const std::atomic<bool>* cancel_;
    int full_width_ = 0;
    int full_height_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    bool copy_ = false;
    Image result_;
    Metadata metadata_;
    std::vector<Share> columns_;
    std::vector<double> column_weights_;
    std::vector<double> row_weights_;
    std::vector<int> whole_ends_;  // per result column: one past its last whole source pixel
    std::vector<Share> rows_;
    std::vector<double> sums_;         // result pixels x channels, premultiplied
    std::vector<std::uint64_t> line_;  // one source row reduced across, and a pixel spare
};

}  // namespace tesslib::detail
