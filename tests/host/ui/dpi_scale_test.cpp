// The window's scaling rule: the layout table's sizes at the DPIs of common screen scales.
#include <gtest/gtest.h>

#include "ui/dpi_scale.h"

namespace onesetup::ui {
namespace {

TEST(ScaleForDpi, OneRoundingRuleAtTheCommonScales) {
  struct Case {
    int32_t value;
    uint32_t dpi;
    int32_t scaled;
  } cases[] = {
      {520, 96, 520},
      {380, 96, 380},
      {107, 96, 107},   // the layout DPI keeps every size
      {107, 120, 134},  // 133.75
      {30, 120, 38},    // 37.5: a half rounds up
      {-12, 120, -15},
      {-11, 120, -14},  // 13.75; negative heights like their size
      {-11, 144, -17},  // 16.5: a half rounds away from zero
      {319, 144, 479},  // 478.5
      {94, 192, 188},
      {520, 192, 1040},
      {0, 144, 0},
      {1, 120, 1},
      {1, 144, 2},  // 1.25 down, 1.5 up
      {300, 72, 225},
      {5, 72, 4},                // below the layout DPI: 3.75
      {2000000, 480, 10000000},  // no overflow on the way
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
}

TEST(ScaleBetweenDpis, FromTheSystemDpiToTheWindowDpi) {
  // The stock GUI font is made for the system's DPI; the window's font follows the window's DPI.
  EXPECT_EQ(ScaleBetweenDpis(-18, 144, 144), -18);
  EXPECT_EQ(ScaleBetweenDpis(-18, 144, 96), -12);
  EXPECT_EQ(ScaleBetweenDpis(-12, 96, 192), -24);
  EXPECT_EQ(ScaleBetweenDpis(-15, 120, 144), -18);
  EXPECT_EQ(ScaleBetweenDpis(7, 0, 144), 7);  // an unknown source DPI leaves the value
}

}  // namespace
}  // namespace onesetup::ui
