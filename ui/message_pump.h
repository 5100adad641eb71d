// The thread's message handling: the main loop, the dispatching that pauses use, the window's own
// keyboard rules.
#pragma once

#include <windows.h>

#include <cstdint>

namespace onesetup::ui {

// Dispatches messages until the quit request.
void RunMessageLoop();

// Handles every queued message, as the main loop would, until the queue is empty or the next
// message is the quit request, which stays queued.
void DispatchPendingMessages();

// Waits `milliseconds` while the window keeps answering the user; ends the program when the pause
// returns if the window was closed meanwhile.
void PauseWithEvents(int32_t milliseconds);

// The window's keyboard rules (Esc closes, Tab and Shift+Tab move the focus, Enter does nothing).
// True when the message was handled and must not be dispatched.
bool HandleWindowKey(const MSG& message);

// The millisecond tick source of the pauses (GetTickCount unless a test replaces it).
using TickSource = uint32_t (*)();
void SetPauseTickSource(TickSource source);

}  // namespace onesetup::ui
