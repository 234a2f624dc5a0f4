#include "platform/image/Scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trovex::platform::Scaling {

namespace {

// Which source pixels (or rows) make up each target pixel, and how much of each: the share of the
// source pixel that the target pixel's area covers. The weights of one target pixel add up to 1.
struct Footprints {
    std::vector<uint32_t> first;   // per target index: the first source index
    std::vector<uint32_t> count;   // per target index: how many source indexes
    std::vector<uint32_t> offset;  // per target index: where its weights start in weights
    std::vector<float> weights;
};

Footprints footprints(uint32_t source, uint32_t target) {
    Footprints f;
    f.first.resize(target);
    f.count.resize(target);
    f.offset.resize(target);
    const double scale = static_cast<double>(source) / target;
    for (uint32_t i = 0; i < target; ++i) {
        const double start = i * scale;
        const double end = std::min(static_cast<double>(source), (i + 1) * scale);
        const auto first = static_cast<uint32_t>(std::floor(start));
        const auto last = std::min(source, static_cast<uint32_t>(std::ceil(end)));  // one past
        f.first[i] = first;
        f.offset[i] = static_cast<uint32_t>(f.weights.size());
        double total = 0;
        for (uint32_t s = first; s < last; ++s)
            total += std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
        for (uint32_t s = first; s < last; ++s) {
            double covered = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
            f.weights.push_back(static_cast<float>(covered / total));
        }
        f.count[i] = last - first;
    }
    return f;
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Averages with premultiplied alpha, so that the colour of transparent pixels does not bleed into
// their visible neighbours.
Image resample(const Image& source, uint32_t width, uint32_t height, float fraction) {
    const uint32_t sourceWidth = source.width();
    const Footprints columns = footprints(sourceWidth, width);
    const Footprints rows = footprints(source.height(), height);

    std::vector<float> premultiplied(static_cast<size_t>(sourceWidth) * 4);
    std::vector<float> narrowed(static_cast<size_t>(width) * 4);  // one source row, resampled across
    std::vector<float> sum(static_cast<size_t>(width) * 4);
    int64_t narrowedRow = -1;

    auto narrowRow = [&](uint32_t y) {
        if (narrowedRow == y) return;  // a source row on a boundary serves two target rows
        std::span<const uint8_t> in = source.row(y);
        for (size_t x = 0; x < sourceWidth; ++x) {
            const float alpha = in[x * 4 + 3];
            for (size_t c = 0; c < 3; ++c) premultiplied[x * 4 + c] = in[x * 4 + c] * alpha;
            premultiplied[x * 4 + 3] = alpha;
        }
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = columns.weights.data() + columns.offset[x];
            const float* p = premultiplied.data() + static_cast<size_t>(columns.first[x]) * 4;
            for (uint32_t k = 0; k < columns.count[x]; ++k, p += 4)
                for (size_t c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            for (size_t c = 0; c < 4; ++c) narrowed[static_cast<size_t>(x) * 4 + c] = acc[c];
        }
        narrowedRow = y;
    };

    Image out(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* w = rows.weights.data() + rows.offset[y];
        for (uint32_t k = 0; k < rows.count[y]; ++k) {
            narrowRow(rows.first[y] + k);
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += w[k] * narrowed[i];
        }
        std::span<uint8_t> target = out.row(y);
        for (size_t x = 0; x < width; ++x) {
            const float* s = sum.data() + x * 4;
            const float alpha = s[3];
            if (alpha * fraction < 0.5f) continue;  // stays fully transparent
            for (size_t c = 0; c < 3; ++c) target[x * 4 + c] = toByte(s[c] / alpha);
            target[x * 4 + 3] = toByte(alpha * fraction);
        }
    }
    return out;
}

}  // namespace

std::optional<Image> imageScaledToFitSize(const Image& image, float width, float height, CompositingOperation,
                                          float fraction) {
    if (image.isEmpty() || !(width > 0) || !(height > 0) || std::isnan(fraction)) return std::nullopt;
    const float currentWidth = static_cast<float>(image.width());
    const float currentHeight = static_cast<float>(image.height());
    if (width > currentWidth && height > currentHeight) return image;

    const float factor = std::min(width / currentWidth, height / currentHeight);
    const auto newWidth = static_cast<uint32_t>(std::max(1.0f, std::round(currentWidth * factor)));
    const auto newHeight = static_cast<uint32_t>(std::max(1.0f, std::round(currentHeight * factor)));
    fraction = std::clamp(fraction, 0.0f, 1.0f);

    if (newWidth == image.width() && newHeight == image.height()) {
        Image copy = image;
        if (fraction < 1.0f) {
            std::span<uint8_t> p = copy.pixels();
            for (size_t i = 3; i < p.size(); i += 4) p[i] = toByte(p[i] * fraction);
        }
        return copy;
    }
    return resample(image, newWidth, newHeight, fraction);
}

}  // namespace trovex::platform::Scaling
