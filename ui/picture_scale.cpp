#include "ui/picture_scale.h"

#include <algorithm>
#include <vector>

namespace onesetup::ui {
namespace {

constexpr int kFractionBits = 16;
constexpr int64_t kOne = int64_t{1} << kFractionBits;

// Where the centre of target pixel `i` of `target` lies in a row or column of `source` pixels, in
// 16.16 fixed point, kept inside the first and the last source pixel.
struct Sample {
  int32_t low = 0, high = 0;  // the two source pixels around it
  int64_t weight = 0;         // of `high`, out of kOne
};

std::vector<Sample> Samples(int32_t source, int32_t target, int32_t count) {
  std::vector<Sample> samples(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int64_t at = ((2 * int64_t{i} + 1) * source * kOne) / (2 * int64_t{target}) - kOne / 2;
    at = std::clamp<int64_t>(at, 0, (int64_t{source} - 1) * kOne);
    Sample& s = samples[static_cast<size_t>(i)];
    s.low = static_cast<int32_t>(at >> kFractionBits);
    s.high = std::min(s.low + 1, source - 1);
    s.weight = at & (kOne - 1);
  }
  return samples;
}

uint32_t Blend(uint32_t a, uint32_t b, int64_t weight) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int64_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    int64_t c = (ca * (kOne - weight) + cb * weight + kOne / 2) >> kFractionBits;
    result |= static_cast<uint32_t>(c) << shift;
  }
  return result;
}

}  // namespace

Picture ScalePixels(PixelView source, int32_t width, int32_t height, int32_t keepWidth, int32_t keepHeight) {
  Picture result;
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0 || keepWidth <= 0 || keepHeight <= 0)
    return result;
  result.width = std::min(width, keepWidth);
  result.height = std::min(height, keepHeight);
  std::vector<Sample> columns = Samples(source.width, width, result.width);
  std::vector<Sample> rows = Samples(source.height, height, result.height);
  result.pixels.resize(static_cast<size_t>(result.width) * static_cast<size_t>(result.height));
  auto at = [source](int32_t x, int32_t y) {
    return source.pixels[static_cast<size_t>(y) * static_cast<size_t>(source.width) + static_cast<size_t>(x)];
  };
  uint32_t* out = result.pixels.data();
  for (const Sample& row : rows) {
    for (const Sample& column : columns) {
      uint32_t upper = Blend(at(column.low, row.low), at(column.high, row.low), column.weight);
      uint32_t lower = Blend(at(column.low, row.high), at(column.high, row.high), column.weight);
      *out++ = Blend(upper, lower, row.weight);
    }
  }
  return result;
}

Picture ScalePicture(const Picture& source, int32_t width, int32_t height, int32_t keepWidth, int32_t keepHeight) {
  return ScalePixels({source.pixels.data(), source.width, source.height}, width, height, keepWidth, keepHeight);
}

}  // namespace onesetup::ui
