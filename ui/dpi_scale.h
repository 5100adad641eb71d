// The one rule by which the window's sizes follow the screen's scale. Portable: no Windows header.
#pragma once

#include <cstdint>

namespace onesetup::ui {

// The window's layout table, its fonts and its pictures are sized in pixels at this DPI.
constexpr uint32_t kLayoutDpi = 96;

// `value` pixels at `fromDpi` as pixels at `toDpi`: value × toDpi ÷ fromDpi, rounded to the nearest
// pixel, halves away from zero (a negative font height scales like its size). Equal DPIs give the
// value itself, so at the layout DPI every size stays as the table has it.
constexpr int32_t ScaleBetweenDpis(int32_t value, uint32_t fromDpi, uint32_t toDpi) {
  if (fromDpi == 0 || fromDpi == toDpi) return value;
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int64_t scaled = (magnitude * toDpi * 2 + fromDpi) / (2 * static_cast<int64_t>(fromDpi));
  return static_cast<int32_t>(value < 0 ? -scaled : scaled);
}

// A size of the layout table on a screen of `dpi`.
constexpr int32_t ScaleForDpi(int32_t value, uint32_t dpi) { return ScaleBetweenDpis(value, kLayoutDpi, dpi); }

}  // namespace onesetup::ui
