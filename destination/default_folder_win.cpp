#include "destination/default_folder.h"

namespace onesetup {

// The registry look-up of an earlier installation lands with the destination work; until then the
// proposal is empty.
Text FindDefaultInstallFolder() { return Text(); }

}  // namespace onesetup
