// The host's settings file written whole, through the program's one
// temp-and-rename writer.
#ifndef WINHOOK_INSTALL_SETTINGS_WRITER_H_
#define WINHOOK_INSTALL_SETTINGS_WRITER_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace winhook::panel {

/// Replaces the file at path with bytes whole, its folder made when
/// missing: a temporary file path.winhook-<process id> beside it, given
/// mode's permission bits (without a mode, the user's alone), renamed over
/// it. A link at path itself is replaced, not followed (the caller passes
/// the path with links resolved). before_rename, when given, is asked last,
/// with the temporary written, just before the rename; false from it stops
/// the write. False when that failed: the file is as it was and the
/// temporary gone.
bool replaceSettingsFile(const std::string& path, std::string_view bytes,
                         std::optional<std::filesystem::perms> mode,
                         const std::function<bool()>& before_rename = nullptr);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_SETTINGS_WRITER_H_
