// The two pages of the window and the commands of its buttons and cover.
#pragma once

#include <cstdint>

namespace onesetup::ui {

// The product's web page: opened by a click on the cover, and the hidden link's address at start.
extern const char* const kCoverAddress;

// Fills the licence page from the package: caption, text, icon and cover picture.
void FillLicencePage();

// The accept / install button: on the licence page it switches to the install page; on the install
// page it starts the installation. The page is told by the button's caption.
void AcceptCommand();

// The reject / cancel button: ends the program, on either page and inside the installation's pauses.
void RejectCommand();

// The browse button: the folder dialog; a chosen folder goes into the folder box.
void BrowseCommand();

// A click on the cover picture opens the product's web page.
void CoverClicked(int32_t x, int32_t y, int32_t keys);

}  // namespace onesetup::ui
