// The hooks block merged into any settings text and taken out again: every
// byte outside the hook entries edited left as it was.
#ifndef WINHOOK_INSTALL_HOOKS_MERGE_H_
#define WINHOOK_INSTALL_HOOKS_MERGE_H_

#include <string>
#include <string_view>

namespace winhook::panel {

/// What an edit did to the settings text.
struct SettingsChange {
  int removed = 0;    // hook entries that ran a winhook, taken out
  int added = 0;      // groups of the hooks block put in
  int repointed = 0;  // entries an install wrote, changed to run hook_path
};

/// True when a hook entry's text (an object with "command", and "args" in
/// the exec form) runs a winhook: its program (exec form: command; shell
/// form: command's first word) has the base name winhook, winhook.exe or
/// winhookw.exe, in any letter case with windows_names.
bool runsWinhook(std::string_view entry, bool windows_names);

/// True when a hook entry's text, standing under the event named event, is
/// one an install writes there, at this path or another: it runs a winhook
/// with exactly the arguments the hooks block gives that event (the exec
/// form's "args", or the words after the program of a shell-form command).
bool installsEntry(std::string_view entry, std::string_view event, bool windows_names);

/// The settings text (no byte-order mark) with the hooks block for
/// hook_path in it: each entry installsEntry finds made to run hook_path
/// where it stands (its group's matcher, its time-out and every other
/// member kept; a shell-form one in the exec form), and for each event
/// holding none the block's group after the groups already there. Every
/// other entry stays, those that run a winhook too. False with *problem
/// when the text is no JSON object (*problem: where and why), its hooks are
/// not laid out as the host reads them, or a member the edit depends on
/// stands twice in its object (the top "hooks", an event, a group's
/// "hooks", an entry's "command" or "args").
bool installHooks(std::string_view text, const std::string& hook_path, bool windows_names,
                  std::string* out, SettingsChange* change, std::string* problem);

/// The settings text without the entries that run a winhook, and without
/// the groups, events and hooks member that this leaves empty; refuses
/// what installHooks refuses.
bool uninstallHooks(std::string_view text, bool windows_names, std::string* out,
                    SettingsChange* change, std::string* problem);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_HOOKS_MERGE_H_
