// Putting the hook into the host's user settings file and taking it out
// again: the file read, checked, merged (hooks_merge.h), written whole
// (settings_writer.h) and what changed said.
#ifndef WINHOOK_INSTALL_INSTALL_H_
#define WINHOOK_INSTALL_INSTALL_H_

#include <functional>
#include <string>

namespace winhook::panel {

/// How installSettings changes the file.
enum class SettingsAction { kInstall, kUninstall };

/// Whether installSettings writes the result or only shows it.
enum class Writing { kWrite, kDryRun };

/// Edits the settings file at path (through any symbolic link, the file it
/// names): reads it (a missing file is "{}"), keeps its byte-order mark and
/// line-end style, keeps the old file as path.bak.N (N one more than any
/// such file there has, so that no file is overwritten), writes the result
/// through a temporary file and a rename, the new file with the old one's
/// mode, and says what changed on standard output (with kDryRun the result,
/// and nothing written). Just before the rename the file is read again: if
/// it changed since it was read (the host saved it), the edit is made again
/// from its new text, once; if it changed again, nothing is written. A run
/// that changes nothing writes nothing and says so. Gives the exit status:
/// 0, or 2 with a message on standard error naming the file and the
/// problem, nothing changed, when the file cannot be read as JSON (the
/// message gives the line and column), names a member the edit depends on
/// twice, is a symbolic link to nothing, or its folder is no folder; and,
/// when it would have to change, when it is read-only by its mode bits, has
/// more than one hard link, belongs to another user than the one this runs
/// as (or, missing, would be made in such a user's folder), cannot be
/// written, or changed twice while this ran. before_compare, a seam for
/// tests, is called before each of those second reads.
int installSettings(SettingsAction action, const std::string& path, const std::string& hook_path,
                    bool windows_names, Writing writing,
                    const std::function<void()>& before_compare = nullptr);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_INSTALL_H_
