// The main loop, the pauses and the window's keyboard rules.
#include "ui/message_pump.h"

#include <algorithm>
#include <vector>

#include "core/lifecycle.h"
#include "ui/installer_window.h"
#include "ui/pause_deadline.h"

namespace onesetup::ui {
namespace {

uint32_t SystemTicks() { return GetTickCount(); }
TickSource tickSource = SystemTicks;

void HandleMessage(MSG& message) {
  if (HandleWindowKey(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Tab and Shift+Tab: the control after or before `from` (where the key went: the focused control)
// that can take the focus, wrapping around.
void MoveFocus(HWND from, bool backwards) {
  std::vector<HWND> controls = FocusableControlsInTabOrder();
  if (controls.empty()) return;
  auto current = std::find(controls.begin(), controls.end(), from);
  if (current == controls.end()) current = std::find(controls.begin(), controls.end(), GetFocus());
  size_t count = controls.size();
  size_t next;
  if (current == controls.end()) {
    next = backwards ? count - 1 : 0;
  } else {
    size_t at = static_cast<size_t>(current - controls.begin());
    next = backwards ? (at + count - 1) % count : (at + 1) % count;
  }
  SetFocus(controls[next]);
}

bool QuitIsNext() {
  MSG message;
  return PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message == WM_QUIT;
}

// Waits until a message arrives or `milliseconds` pass. With the quit request queued there is
// nothing left to dispatch, and a wait on the queue would return at once: sleep instead.
void WaitForMessages(uint32_t milliseconds) {
  if (QuitIsNext()) {
    Sleep(milliseconds);
    return;
  }
  MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace

void RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) HandleMessage(message);
}

void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) return;  // left queued for the main loop
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return;
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    HandleMessage(message);
  }
}

bool HandleWindowKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_CHAR) return false;
  HWND window = InstallerWindow();
  if (!window || (message.hwnd != window && !IsChild(window, message.hwnd))) return false;
  if (message.message == WM_CHAR)  // characters of the keys below, should any arrive
    return message.wParam == VK_ESCAPE || message.wParam == '\t' || message.wParam == '\r';
  switch (message.wParam) {
    case VK_ESCAPE: SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); return true;
    case VK_TAB: MoveFocus(message.hwnd, GetKeyState(VK_SHIFT) < 0); return true;
    case VK_RETURN: return true;
    default: return false;
  }
}

void SetPauseTickSource(TickSource source) { tickSource = source ? source : SystemTicks; }

void PauseWithEvents(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  const uint32_t deadline = PauseDeadline(tickSource(), milliseconds);
  for (;;) {
    DispatchPendingMessages();
    DispatchPendingMessages();
    uint32_t now = tickSource();
    if (PauseDeadlinePassed(now, deadline)) break;
    DispatchPendingMessages();
    DispatchPendingMessages();
    // Nothing is left to do before the deadline but to answer new messages.
    WaitForMessages(deadline - now + 1);
  }
  // The user closed the window while the sequence waited: it has nothing left to show its steps
  // in, so the program ends here instead of going on with a closed window.
  if (InstallerWindowClosed()) ExitProgram(0);
}

}  // namespace onesetup::ui
