// Feedback during the installation: the progress log in the text area, the progress bar, the
// event-dispatching pauses and the help page.
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup {

// Appends the line and an empty line to the text area, then pauses 10 ms.
void AppendLog(std::string_view line);

// The handler of the extraction's progress event: moves the progress bar to `percent` (0..100).
void OnExtractionProgress(int32_t percent);

// Waits `milliseconds` while the window keeps answering the user.
void PauseWithEvents(int32_t milliseconds);

// Opens a web address in the user's browser.
void OpenHelpPage(std::string_view address);

}  // namespace onesetup
