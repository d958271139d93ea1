// Putting the hook into the host's user settings and taking it out again:
// the hooks block merged into whatever the file holds, every byte outside
// the entries that run a winhook left as it was.
#ifndef WINHOOK_PANEL_INSTALL_H_
#define WINHOOK_PANEL_INSTALL_H_

#include <string>
#include <string_view>

namespace winhook::panel {

/// What an edit did to the settings text.
struct SettingsChange {
  int removed = 0;  // hook entries that ran a winhook, taken out
  int added = 0;    // hook entries put in
};

/// True when a hook entry's text (an object with "command", and "args" in
/// the exec form) runs a winhook: its program (exec form: command; shell
/// form: command's first word) has the base name winhook, winhook.exe or
/// winhookw.exe, in any letter case with windows_names.
bool runsWinhook(std::string_view entry, bool windows_names);

/// The settings text (no byte-order mark) with every entry that runs a
/// winhook replaced by the hooks block's entries for hook_path, each event's
/// group after the groups already there; false with *problem when the text
/// is no JSON object (*problem: where and why), its hooks are not laid out
/// as the host reads them, or a member the edit depends on stands twice in
/// its object (the top "hooks", an event, a group's "hooks", an entry's
/// "command" or "args").
bool installHooks(std::string_view text, const std::string& hook_path, bool windows_names,
                  std::string* out, SettingsChange* change, std::string* problem);

/// The settings text without the entries that run a winhook, and without
/// the groups, events and hooks member that this leaves empty; refuses
/// what installHooks refuses.
bool uninstallHooks(std::string_view text, bool windows_names, std::string* out,
                    SettingsChange* change, std::string* problem);

/// How installSettings changes the file.
enum class SettingsAction { kInstall, kUninstall };

/// Whether installSettings writes the result or only shows it.
enum class Writing { kWrite, kDryRun };

/// Edits the settings file at path (through any symbolic link, the file it
/// names): reads it (a missing file is "{}"),
/// keeps its byte-order mark and line-end style, writes the result through
/// a temporary file and a rename after keeping the old file as path.bak,
/// the new file with the old one's mode, and says what changed on standard
/// output (with kDryRun the result, and nothing written). A run that
/// changes nothing writes nothing and says so. Gives the exit status: 0, or
/// 2 with a message on standard error naming the file and the problem,
/// nothing changed, when the file cannot be read as JSON (the message
/// gives the line and column), names a member the edit depends on twice,
/// is a symbolic link to nothing, or its folder is no folder; and, when it
/// would have to change, when it is read-only by its mode bits, has more
/// than one hard link, or cannot be written.
int installSettings(SettingsAction action, const std::string& path, const std::string& hook_path,
                    bool windows_names, Writing writing);

}  // namespace winhook::panel

#endif  // WINHOOK_PANEL_INSTALL_H_
