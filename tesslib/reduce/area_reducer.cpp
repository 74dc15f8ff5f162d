#include "reduce/area_reducer.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tesslib::detail {

AreaReducer::AreaReducer(int bound, const std::atomic<bool>* cancel) : bound_(bound), cancel_(cancel) {}

void AreaReducer::set_full_size(int width, int height)
{
    full_width_ = width;
    full_height_ = height;
}

std::vector<AreaReducer::Share> AreaReducer::shares(int from, int to, int full, std::vector<double>* weights)
{
    // A source decoded at n/8 of the input's size (an eighth for the DC
    // picture) has sides rounded up: its pixels stand for 8/n input pixels
    // each, the last one for what is left.
    double step = double(full) / from;
    for (int n = 1; n <= 8; ++n) {
        if ((std::int64_t(full) * n + 7) / 8 == from) {
            step = 8.0 / n;
            break;
        }
    }
    // In result pixels, a source pixel is at most one long, so it falls in
    // one result pixel or across two.
    const double scale = double(to) / full;
    const double length = step * scale;
    std::vector<Share> out(static_cast<std::size_t>(from));
    weights->assign(std::size_t(to), 0.0);
    for (int i = 0; i < from; ++i) {
        const double start = i * step * scale;
        const double end = std::min((i + 1) * step, double(full)) * scale;
        const int first = std::min(int(start), to - 1);
        Share& share = out[std::size_t(i)];
        share.to = first;
        const double in_first = std::max(0.0, std::min(end, first + 1.0) - start);
        const double in_second = first + 1 < to ? std::max(0.0, end - (first + 1.0)) : 0.0;
        share.first = std::uint32_t(std::min<long>(kWhole, std::lround(in_first / length * kWhole)));
        share.second = std::uint32_t(std::min<long>(kWhole, std::lround(in_second / length * kWhole)));
        (*weights)[std::size_t(first)] += share.first;
        if (share.second > 0)
            (*weights)[std::size_t(first) + 1] += share.second;
    }
    return out;
}

void AreaReducer::begin(int width, int height, int channels)
{
    width_ = width;
    height_ = height;
    channels_ = channels;
    int out_w = 0;
    int out_h = 0;
    fit_within(full_width_ > 0 ? full_width_ : width, full_height_ > 0 ? full_height_ : height, bound_, &out_w,
               &out_h);
    result_ = allocate_image(out_w, out_h, channels);
    copy_ = out_w == width && out_h == height;
    if (copy_)
        return;
    columns_ = shares(width, out_w, full_width(), &column_weights_);
    rows_ = shares(height, out_h, full_height(), &row_weights_);
    whole_ends_.assign(std::size_t(out_w), 0);
    for (int i = 0; i < width; ++i) {
        if (columns_[std::size_t(i)].whole())
            whole_ends_[std::size_t(columns_[std::size_t(i)].to)] = i + 1;
    }
    sums_.assign(std::size_t(out_w) * std::size_t(out_h) * std::size_t(channels), 0.0);
    line_.assign(std::size_t(out_w + 1) * std::size_t(channels), 0);
}

// Colours are weighed by alpha (value x alpha), alpha by itself; in integers,
// since this runs for every source pixel.
template <int N>
void AreaReducer::reduce_across(const std::uint8_t* data, int x0, int dx, int count)
{
    constexpr bool alpha = N == 2 || N == 4;
    constexpr int colours = alpha ? N - 1 : N;
    std::uint64_t* line = line_.data();
    const Share* columns = columns_.data();
    for (int i = 0; i < count; ++i, data += N) {
        const Share& share = columns[x0 + i * dx];
        std::uint64_t* into = line + std::size_t(share.to) * N;
        const std::uint64_t w0 = share.first;
        const std::uint64_t w1 = share.second;
        const std::uint64_t a = alpha ? data[N - 1] : 1;
        for (int c = 0; c < colours; ++c) {
            const std::uint64_t v = data[c] * a;
            into[c] += v * w0;
            into[N + c] += v * w1;
        }
        if constexpr (alpha) {
            into[N - 1] += a * w0;
            into[2 * N - 1] += a * w1;
        }
    }
}

template <int N>
void AreaReducer::reduce_row(const std::uint8_t* data)
{
    constexpr bool alpha = N == 2 || N == 4;
    constexpr int colours = alpha ? N - 1 : N;
    std::uint64_t* line = line_.data();
    int i = 0;
    for (std::size_t j = 0; j < whole_ends_.size(); ++j) {
        // The pixels wholly inside result pixel j, then the one across its edge.
        std::uint64_t sum[N] = {};
        const int end = std::max(whole_ends_[j], i);
        for (; i < end; ++i) {
            const std::uint8_t* px = data + std::size_t(i) * N;
            const std::uint32_t a = alpha ? px[N - 1] : 1;
            for (int c = 0; c < colours; ++c)
                sum[c] += std::uint32_t(px[c]) * a;
            if constexpr (alpha)
                sum[N - 1] += a;
        }
        std::uint64_t* into = line + j * N;
        for (int c = 0; c < N; ++c)
            into[c] += sum[c] * kWhole;
        if (i < width_ && columns_[std::size_t(i)].to == int(j) && !columns_[std::size_t(i)].whole()) {
            reduce_across<N>(data + std::size_t(i) * N, i, 1, 1);
            ++i;
        }
    }
}

void AreaReducer::pixels(int y, const std::uint8_t* data, int x0, int dx, int count)
{
    if (cancel_ && cancel_->load(std::memory_order_relaxed))
        throw Cancelled("cancelled");  // the caller names the file
    const int n = channels_;
    if (copy_) {
        std::uint8_t* row = result_.row(y);
        for (int i = 0; i < count; ++i)
            std::memcpy(row + std::size_t(x0 + i * dx) * n, data + std::size_t(i) * n, std::size_t(n));
        return;
    }

    // Across first, into one line of result pixels.
    std::fill(line_.begin(), line_.end(), 0);
    if (x0 == 0 && dx == 1 && count == width_) {
        switch (n) {
        case 1: reduce_row<1>(data); break;
        case 2: reduce_row<2>(data); break;
        case 3: reduce_row<3>(data); break;
        default: reduce_row<4>(data); break;
        }
    } else {
        switch (n) {
        case 1: reduce_across<1>(data, x0, dx, count); break;
        case 2: reduce_across<2>(data, x0, dx, count); break;
        case 3: reduce_across<3>(data, x0, dx, count); break;
        default: reduce_across<4>(data, x0, dx, count); break;
        }
    }
    // Then down, into the one or two result rows the source row falls in.
    const Share& share = rows_[std::size_t(y)];
    const std::size_t stride = std::size_t(result_.width) * std::size_t(n);
    const double w0 = double(share.first) / kWhole;
    double* first = sums_.data() + std::size_t(share.to) * stride;
    for (std::size_t i = 0; i < stride; ++i)
        first[i] += double(line_[i]) * w0;
    if (share.second > 0) {
        double* second = first + stride;
        const double w1 = double(share.second) / kWhole;
        for (std::size_t i = 0; i < stride; ++i)
            second[i] += double(line_[i]) * w1;
    }
}

void AreaReducer::feed(const Image& image)
{
    metadata_ = image.metadata;
    begin(image.width, image.height, image.channels);
    for (int y = 0; y < image.height; ++y)
        pixels(y, image.row(y), 0, 1, image.width);
}

Image AreaReducer::finish()
{
    result_.metadata = std::move(metadata_);
    if (copy_)
        return std::move(result_);
    const int n = channels_;
    const bool alpha = n == 2 || n == 4;
    const int colours = alpha ? n - 1 : n;
    auto byte = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < result_.height; ++y) {
        std::uint8_t* row = result_.row(y);
        const double* sums = sums_.data() + std::size_t(y) * std::size_t(result_.width) * n;
        for (int x = 0; x < result_.width; ++x, row += n, sums += n) {
            // What the source pixels in this one weigh together.
            const double area = column_weights_[std::size_t(x)] * row_weights_[std::size_t(y)] / kWhole;
            // Colours were weighed by alpha: divided by alpha's sum, they are
            // the mean colour of what shows.
            const double weight = alpha ? sums[n - 1] : area;
            for (int c = 0; c < colours; ++c)
                row[c] = weight > 0 ? byte(sums[c] / weight) : 0;
            if (alpha)
                row[n - 1] = area > 0 ? byte(sums[n - 1] / area) : 0;
        }
    }
    return std::move(result_);
}

}  // namespace tesslib::detail
