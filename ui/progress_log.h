// Feedback during the installation: the progress log in the text area, the progress bar and the
// help page (the pauses are the message pump's).
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup::ui {

// Appends the line and an empty line to the text area, then pauses 10 ms.
void AppendLog(std::string_view line);

// The handler of the extraction's progress event: moves the progress bar to `percent` (0..100).
void OnExtractionProgress(int32_t percent);

// Opens a web address in the user's browser.
void OpenHelpPage(std::string_view address);

// While the extraction blocks the thread: paints what waits to be painted and looks at the queue,
// so that Windows does not mark the window as not responding. Dispatches no input.
void KeepWindowResponsive();

// Connects the install sequence's log, pauses, bar, help page and hiding to this window.
void ConnectInstallWindow();

}  // namespace onesetup::ui
