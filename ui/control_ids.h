// The window identifiers of the installer window's controls, as GetDlgCtrlID and the test driver's
// `controls` listing report them. The window takes them from here, and so do the tests: the
// Windows tests through this header, the end-to-end scripts by reading its lines (keep the form
// `constexpr int kName = number;`).
#pragma once

namespace onesetup::ui {

constexpr int kCoverId = 1000;
constexpr int kTextAreaId = 1001;
constexpr int kFolderPanelId = 1002;
constexpr int kFolderLabelId = 1003;
constexpr int kFolderBoxId = 1004;
constexpr int kBrowseButtonId = 1005;
constexpr int kProgressLabelId = 1006;
constexpr int kProgressBarId = 1007;
constexpr int kAcceptButtonId = 1008;
constexpr int kRejectButtonId = 1009;

}  // namespace onesetup::ui
