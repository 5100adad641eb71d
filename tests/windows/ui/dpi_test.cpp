// The installer window at one of the common screen scales, under Wine at the prefix's DPI: the DPI
// that HKCU\Control Panel\Desktop\LogPixels gives (it takes precedence over
// HKEY_CURRENT_CONFIG\Software\Fonts\LogPixels). Wine takes it when its session starts, and some
// versions keep it for the session's later programs, so the test never changes it: each scale is a
// run of its own in a prefix whose DPI was set before the session began (run-in-own-prefix --dpi),
// and the test reads which one it is. At that scale: the real installer's outer size, its place,
// every control's rectangle and the tiled cover on the screen; the probe's fonts, icons and install
// page. At 96 DPI also the message of a move to a screen of another scale.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/driver/driver.h"
#include "tests/windows/ui/test_support.h"
#include "ui/control_ids.h"

namespace onesetup::uitest {
namespace {

using driver::Process;

constexpr DWORD kStartTimeoutMs = 20000;

struct Scale {
  uint32_t dpi;
  // Wine's default GUI font is 12 pixels high at 96 DPI (Windows': 11) and made for the system's DPI.
  const wchar_t* fonts;  // the probe's report: the text area's height, the other controls'
  // The window's and the title bar's icon from sizes.ico (16, 24, 32, 48 and 64 pixels of true
  // colour, so no width matches by the colour rule): at 96 DPI the last image for both, as a window
  // that knows no scale takes; at the others the image nearest what Wine asks for (40 and 20 at
  // 120, 48 and 24 at 144, 64 and 32 at 192), the larger of two equally near.
  const wchar_t* icons;
};

const Scale kScales[] = {
    {96, L"fonts -12 -12", L"icon 64x64/500000 64x64/500000"},
    {120, L"fonts -15 -15", L"icon 48x48/400000 24x24/200000"},
    {144, L"fonts -18 -18", L"icon 48x48/400000 24x24/200000"},
    {192, L"fonts -24 -24", L"icon 64x64/500000 32x32/300000"},
};

// The controls of the licence page as the layout table has them, in pixels at 96 DPI.
struct Layout {
  int id;
  int left, top, width, height;
};
const Layout kLicencePage[] = {
    {ui::kCoverId, 8, 8, 94, 300},           {ui::kTextAreaId, 107, 8, 400, 300},
    {ui::kFolderPanelId, 115, 80, 400, 84},  {ui::kFolderLabelId, 5, 2, 80, 16},
    {ui::kFolderBoxId, 5, 20, 312, 20},      {ui::kBrowseButtonId, 320, 18, 72, 24},
    {ui::kProgressLabelId, 5, 42, 80, 16},   {ui::kProgressBarId, 5, 61, 384, 16},
    {ui::kAcceptButtonId, 327, 319, 72, 24}, {ui::kRejectButtonId, 431, 319, 72, 24},
};
// The two controls that the switch to the install page moves.
const Layout kInstallPage[] = {
    {ui::kTextAreaId, 107, 8, 400, 216},
    {ui::kFolderPanelId, 107, 224, 400, 84},
};

int Scaled(int layout, uint32_t dpi) { return static_cast<int>((static_cast<int64_t>(layout) * dpi * 2 + 96) / 192); }

// Within a pixel of `layout` × dpi ÷ 96.
bool NearScaled(LONG actual, int layout, uint32_t dpi) {
  return std::llabs(static_cast<int64_t>(actual) * 96 - static_cast<int64_t>(layout) * dpi) <= 96;
}

void ExpectPlaces(HWND window, const Layout* layouts, size_t count, uint32_t dpi) {
  for (const driver::WindowInfo& info : driver::Descendants(window)) {
    for (size_t i = 0; i < count; ++i) {
      const Layout& l = layouts[i];
      if (info.id != l.id) continue;
      const RECT& r = info.rectInParent;
      EXPECT_TRUE(NearScaled(r.left, l.left, dpi) && NearScaled(r.top, l.top, dpi) &&
                  NearScaled(r.right, l.left + l.width, dpi) && NearScaled(r.bottom, l.top + l.height, dpi))
          << "control " << l.id << " at " << dpi << " DPI: " << r.left << "," << r.top << " to " << r.right << ","
          << r.bottom;
    }
  }
}

// The prefix's DPI as its session read it: LogPixels, 96 when the value is not there.
uint32_t PrefixDpi() {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return 96;
  return value;
}

const Scale* ScaleOf(uint32_t dpi) {
  for (const Scale& scale : kScales)
    if (scale.dpi == dpi) return &scale;
  return nullptr;
}

// The per-monitor awareness that the installer's manifest asks for, as the system gave it to the
// window (DPI_AWARENESS_PER_MONITOR_AWARE is 2); -1 where the system cannot tell.
int AwarenessOf(HWND window) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using ContextOf = HANDLE(WINAPI*)(HWND);
  using AwarenessOfContext = int(WINAPI*)(HANDLE);
  auto contextOf =
      reinterpret_cast<ContextOf>(reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  auto awareness = reinterpret_cast<AwarenessOfContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  return contextOf && awareness ? awareness(contextOf(window)) : -1;
}

// The cover of quarters.bmp (20 x 30: red, blue over green, yellow) is drawn at its size at the DPI
// and tiled by that size: the middle of each quarter of tiles from the first to the last that fits.
void ExpectTiledQuarters(HWND canvas, uint32_t dpi) {
  const int tileWidth = Scaled(20, dpi), tileHeight = Scaled(30, dpi);
  const COLORREF quarters[2][2] = {{RGB(255, 0, 0), RGB(0, 0, 255)}, {RGB(0, 255, 0), RGB(255, 255, 0)}};
  for (int column : {0, 2, 3})
    for (int row : {0, 4, 9})
      for (int qx : {0, 1})
        for (int qy : {0, 1}) {
          int x = column * tileWidth + Scaled(5 + 10 * qx, dpi), y = row * tileHeight + Scaled(7 + 15 * qy, dpi);
          EXPECT_EQ(ScreenPixel(canvas, x, y), quarters[qy][qx])
              << "cover at " << x << "," << y << ", " << dpi << " DPI";
        }
}

class DpiTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = MakeTestFolder(L"dpi"); }
  void TearDown() override { RemoveTestFolder(folder_); }

  struct Running {
    std::optional<Process> process;
    HWND window = nullptr;
  };

  Running Start(const std::wstring& path, const std::wstring& arguments) {
    Running running;
    running.process = Process::Start(path, arguments, folder_);
    EXPECT_TRUE(running.process);
    if (!running.process) return running;
    running.window = driver::WaitForMainWindow(running.process->Id(), kStartTimeoutMs);
    EXPECT_NE(running.window, nullptr);
    return running;
  }

  // The probe's report once its scenario has run (its caption leaves "probe").
  std::wstring ProbeReport(const std::wstring& scenario, Running* keep = nullptr) {
    Running probe = Start(WindowsPath(ONESETUP_PROBE_PATH), scenario);
    if (!probe.window) return L"no window";
    WaitFor([&] { return driver::TextOf(probe.window) != L"probe" && !driver::TextOf(probe.window).empty(); }, 10000);
    std::wstring report = driver::TextOf(probe.window);
    if (keep) {
      *keep = std::move(probe);
    } else {
      driver::RequestClose(probe.window);
      probe.process->WaitForExit(10000);
    }
    return report;
  }

  std::wstring folder_;
};

TEST_F(DpiTest, LayoutFontsIconsAndCoverAtThePrefixScale) {
  const Scale* scale = ScaleOf(PrefixDpi());
  ASSERT_TRUE(scale) << "the prefix's DPI " << PrefixDpi() << " is none of the scales tested";
  std::wstring setup = folder_ + L"\\setup.exe";
  std::string error;
  ASSERT_TRUE(WriteTestInstaller(
      setup, LicencePageFields("缩放测试", "许可协议", ReadTestPicture("sizes.ico"), ReadTestPicture("quarters.bmp")),
      error))
      << error;
  std::wstring pictures = WindowsPath(ONESETUP_TEST_PICTURES);
  SCOPED_TRACE(std::to_string(scale->dpi) + " DPI");
  Running installer = Start(setup, L"");
  ASSERT_TRUE(installer.window);
  ASSERT_TRUE(WaitFor([&] { return driver::TextOf(installer.window) == Wide("缩放测试"); }, 10000));
  EXPECT_EQ(AwarenessOf(installer.window), 2);
  RECT outer = driver::Describe(installer.window).screenRect;
  EXPECT_EQ(outer.right - outer.left, Scaled(520, scale->dpi));
  EXPECT_EQ(outer.bottom - outer.top, Scaled(380, scale->dpi));
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - Scaled(520, scale->dpi)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - Scaled(380, scale->dpi)) / 2);
  ExpectPlaces(installer.window, kLicencePage, std::size(kLicencePage), scale->dpi);
  SetForegroundWindow(installer.window);
  Sleep(500);  // painted
  HWND canvas = nullptr;
  for (const driver::WindowInfo& info : driver::Descendants(installer.window))
    if (info.id == ui::kCoverId) canvas = info.handle;
  ExpectTiledQuarters(canvas, scale->dpi);
  driver::RequestClose(installer.window);
  EXPECT_EQ(installer.process->WaitForExit(10000), 0u);

  EXPECT_EQ(ProbeReport(L"fonts"), scale->fonts);
  EXPECT_EQ(ProbeReport(L"icon " + pictures + L"\\sizes.ico"), scale->icons);
  Running probe;
  EXPECT_EQ(ProbeReport(L"install-page", &probe), L"done");
  if (probe.window) {
    ExpectPlaces(probe.window, kInstallPage, std::size(kInstallPage), scale->dpi);
    driver::RequestClose(probe.window);
    probe.process->WaitForExit(10000);
  }
}

// Wine moves no window between screens of different scales: the system's message is sent by the
// probe itself, as Windows sends it, with the rectangle Windows would suggest.
TEST_F(DpiTest, MovedToAScreenOfAnotherScale) {
  if (PrefixDpi() != 96) GTEST_SKIP() << "run in the 96 DPI prefix";
  Running probe;
  EXPECT_EQ(ProbeReport(L"dpi-changed 144", &probe), L"fonts -18 -18");
  ASSERT_TRUE(probe.window);
  RECT outer = driver::Describe(probe.window).screenRect;
  EXPECT_EQ(outer.right - outer.left, 780);
  EXPECT_EQ(outer.bottom - outer.top, 570);
  ExpectPlaces(probe.window, kInstallPage, std::size(kInstallPage), 144);
  const Layout others[] = {kLicencePage[0], kLicencePage[3], kLicencePage[4], kLicencePage[5],
                           kLicencePage[6], kLicencePage[7], kLicencePage[8], kLicencePage[9]};
  ExpectPlaces(probe.window, others, std::size(others), 144);
  driver::RequestClose(probe.window);
  EXPECT_EQ(probe.process->WaitForExit(10000), 0u);
}

}  // namespace
}  // namespace onesetup::uitest
