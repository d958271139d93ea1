// Which sessions the panel lists: one whose status record has long stood
// still is hidden unless asked for, since the host never says that a
// session has ended.
#ifndef WINHOOK_COMPANION_QUIET_SESSIONS_H_
#define WINHOOK_COMPANION_QUIET_SESSIONS_H_

#include <cstdint>

namespace winhook::panel {

/// Sessions whose status record has not changed for this long are hidden
/// unless asked for.
constexpr int64_t kQuietSessionNs = int64_t{12} * 3600 * 1'000'000'000;

/// Whether a load lists sessions quiet for kQuietSessionNs.
enum class QuietSessions { kHidden, kShown };

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_QUIET_SESSIONS_H_
