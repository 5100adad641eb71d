// The pages of the window and the commands of its buttons and cover.
#pragma once

#include <cstdint>

#include "core/installer_state.h"

namespace onesetup::ui {

// The product's web page: opened by a click on the cover, and the hidden link's address at start.
extern const char* const kCoverAddress;

// Shows the licence page, filled from `state`: caption, text, icon and cover picture. The commands
// below read and fill `state` from then on; it must live as long as the window.
void ShowFirstPage(InstallerState& state);

// The accept / install button: what accepting the current page does (see the table of pages).
void AcceptCommand();

// The reject / cancel button: ends the program, on either page and inside the installation's pauses.
void RejectCommand();

// The browse button: the folder dialog; a chosen folder goes into the folder box.
void BrowseCommand();

// A click on the cover picture opens the product's web page.
void CoverClicked(int32_t x, int32_t y, int32_t keys);

}  // namespace onesetup::ui
