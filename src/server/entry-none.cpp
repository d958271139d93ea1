// A build without the web face (built where Boost's headers were not
// found): --web says so, and which package brings it.
#include "server/entry.h"

#include "platform/platform.h"

namespace winhook::panel {

int webMain(const WebOptions&) {
  platform::writeStandardError(
      "winhook-panel: this build has no web panel: it was built without Boost's headers "
      "(Debian: libboost-dev; macOS: brew install boost); build it again with them\n");
  return 2;
}

}  // namespace winhook::panel
