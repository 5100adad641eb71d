// The installer window and its controls: creation, the property reads and writes, MoveControl,
// the hidden hyperlink, and the events the controls raise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace onesetup::ui {

// The window's controls, by the names of its form.
enum class Control {
  Window,         // 窗口
  Cover,          // 画板版权图片: canvas with the tiled cover picture
  TextArea,       // 编辑框显示内容: licence and agreement texts, later the progress log
  FolderPanel,    // 图片框选择目录: hidden until the install page
  FolderLabel,    // 标签1 "目标文件夹"
  FolderBox,      // 编辑框路径
  BrowseButton,   // 按钮浏览 "浏 览"
  ProgressLabel,  // 标签2 "安装进度"
  ProgressBar,    // 进度条1
  AcceptButton,   // 按钮接受 "接 受"
  RejectButton,   // 按钮拒绝 "拒 绝"
};
constexpr int kControlCount = 11;

// Handlers of the window's events; an absent handler ignores its event.
struct WindowEvents {
  void (*created)(HWND window) = nullptr;  // runs before the window is first shown
  void (*acceptClicked)() = nullptr;
  void (*rejectClicked)() = nullptr;
  void (*browseClicked)() = nullptr;
  // Left button released over the cover: canvas coordinates, keys 1 Ctrl + 2 Shift + 4 Alt.
  void (*coverReleased)(int32_t x, int32_t y, int32_t keys) = nullptr;
};

// Creates the window hidden and centred with every control, raises `created`, then shows the
// window. False when the window could not be created. From then on the window owns the fatal-error
// box while it exists.
bool CreateInstallerWindow(const WindowEvents& events);

// Destroys the window if it still exists (a shutdown duty).
void DestroyInstallerWindow();

HWND InstallerWindow();
HWND ControlHandle(Control control);
// The visible, enabled controls that take the keyboard focus, in tab order.
std::vector<HWND> FocusableControlsInTabOrder();
// True once the user has closed the window (close box, system menu, Alt+F4, Esc).
bool InstallerWindowClosed();

// Window properties.
void SetWindowCaption(std::string_view caption);
void SetWindowIcon(std::string_view icoBytes);
void SetWindowVisible(bool visible);

// The text of an edit box as it is now, or the caption of a button as last written.
Text ControlText(Control control);
void SetControlText(Control control, std::string_view text);
// Disabling the control that has the keyboard focus first moves the focus to the reject / cancel
// button (or the first control that can take it), so that the keyboard keeps working.
void SetControlDisabled(Control control, bool disabled);
void SetControlVisible(Control control, bool visible);

// The outer rectangle in the client coordinates of the parent.
int32_t ControlLeft(Control control);
int32_t ControlTop(Control control);
int32_t ControlHeight(Control control);
// An omitted left or top keeps the current one; an omitted width or height, or -1, too.
void MoveControl(Control control, std::optional<int32_t> left, std::optional<int32_t> top,
                 std::optional<int32_t> width = std::nullopt, std::optional<int32_t> height = std::nullopt);

// The cover's background picture: the bytes of a BMP, JPEG, PNG, GIF, PCX, ICO or CUR file.
void SetCoverPicture(std::string_view bytes);
// The bytes the cover holds (empty after an undecodable picture was dropped).
std::string_view CoverPictureBytes();

// The progress bar: stored clamped to 0..32767, shown clamped to 0..100.
void SetProgressPosition(int32_t position);
int32_t ProgressPosition();

// The hidden hyperlink 超级链接框1: its address, and opening it in the browser.
void SetLinkAddress(std::string_view address);
Text LinkAddress();
bool NavigateLink();

}  // namespace onesetup::ui
