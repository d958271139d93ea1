#include "install/install.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "install/hooks_merge.h"
#include "install/json_edit.h"
#include "install/native_path.h"
#include "install/settings_writer.h"
#include "platform/platform.h"
#include "text/common.h"

namespace winhook::panel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A settings file is a few KiB; one this large is not one.
constexpr size_t kMaxSettingsBytes = size_t{16} << 20;

// What is wrong with p when it is a symbolic link to nothing; empty when
// it is no link or its target exists.
std::string danglingLink(const fs::path& p) {
  std::error_code error;
  // The platform decides: MinGW's filesystem library sees no Windows link.
  if (p.empty() || !platform::isDanglingLink(utf8Path(p))) return std::string();
  const fs::path target = fs::read_symlink(p, error);
  return "is a symbolic link to " +
         (error ? std::string("a path that cannot be read") : utf8Path(target)) +
         ", which does not exist (a folder not checked out yet?)";
}

std::string entries(int n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries") + " that ran a winhook";
}

}  // namespace

int installSettings(SettingsAction action, const std::string& named_path,
                    const std::string& hook_path, bool windows_names, Writing writing) {
  auto refuse = [](const std::string& where, const std::string& why) {
    platform::writeStandardError("winhook-panel: " + where + ": " + why +
                                 "; nothing was changed\n");
    return 2;
  };
  const fs::path named = nativePath(named_path);
  // A link into a dotfiles folder not checked out yet: a file written in
  // its place would part from the folder's once that comes.
  for (const fs::path& p : {named.parent_path(), named}) {
    const std::string why = danglingLink(p);
    if (!why.empty()) return refuse(utf8Path(p), why);
  }
  std::error_code error;
  const fs::file_status folder = fs::status(named.parent_path(), error);
  if (fs::exists(folder) && !fs::is_directory(folder))
    return refuse(utf8Path(named.parent_path()), "is a file, not a folder: the host keeps " +
                                                     utf8Path(named.filename()) +
                                                     " in a folder of that name");
  // A settings file linked from elsewhere (a dotfiles folder) is edited
  // where it lies: the rename would otherwise put a file in the link's
  // place, and the two would part.
  const std::string path = platform::resolvedPath(named_path);
  auto fail = [&](const std::string& why) { return refuse(path, why); };
  const fs::file_status status = fs::status(nativePath(path), error);
  const bool exists = status.type() != fs::file_type::not_found;
  if (exists && error) return fail("cannot be examined: " + error.message());
  if (fs::is_directory(status)) return fail("is a folder, not a file");
  std::string original;
  bool complete = false;
  if (exists && !platform::readFileHead(path, kMaxSettingsBytes, &original, &complete))
    return fail("cannot be read");
  if (exists && !complete) return fail("is larger than a settings file can be");
  const bool bom = original.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
  std::string_view body = std::string_view(original).substr(bom ? kByteOrderMark.size() : 0);
  // A missing or empty file holds no settings yet.
  const bool blank = trimWhiteSpace(body).empty();
  std::string edited;
  SettingsChange change;
  std::string problem;
  const bool ok =
      action == SettingsAction::kInstall
          ? installHooks(blank ? "{}" : body, hook_path, windows_names, &edited, &change, &problem)
          : uninstallHooks(blank ? "{}" : body, windows_names, &edited, &change, &problem);
  if (!ok) return fail("cannot be changed: " + problem);
  if (blank) edited += newlineOf(body);
  const std::string result = (bom ? std::string(kByteOrderMark) : std::string()) + edited;

  // Nothing to change is said in one way, whatever the file held: missing,
  // empty, or settings without our entries. A file that cannot be written
  // is no obstacle then, since nothing needs writing.
  if (action == SettingsAction::kInstall ? exists && result == original : change.removed == 0) {
    platform::writeStandardOutput(path +
                                  (action == SettingsAction::kInstall
                                       ? ": already holds the hooks for " + hook_path
                                       : std::string(": holds no entry that runs a winhook")) +
                                  "; nothing written\n");
    return 0;
  }
  if (exists) {
    // Decided by the mode bits, not by trying: root (in CI, say) may write
    // any file, while the owner made this one read-only so that nothing
    // would.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
      return fail("is read-only (its owner has no write permission); make it writable first");
    // The rewrite goes through a new file and a rename, which would give
    // the new text to this name alone. Writing in place would keep the
    // names together but give up the replacement at once: a full disk or a
    // crash half-way would leave the host a cut file under every name. So
    // such a file is not edited at all.
    // The platform counts: MinGW's filesystem library always says one.
    const uint64_t links = platform::linkCount(path);
    if (links > 1)
      return fail("has " + std::to_string(links) +
                  " names (hard links), and a rewrite would leave the others with the old text; "
                  "edit it by hand, or make it one file first");
  }

  std::string said;
  if (action == SettingsAction::kInstall) {
    said = "hooks for " + hook_path + " on " + std::to_string(change.added) + " events";
    if (change.removed > 0) said += ", in place of " + entries(change.removed);
  } else {
    said = entries(change.removed) + " removed";
  }
  if (writing == Writing::kDryRun) {
    platform::writeStandardOutput(path + ": would be written with " + said +
                                  " (dry run: nothing written):\n" + result);
    return 0;
  }
  if (exists && !platform::writeFile(path + ".bak", original))
    return fail("cannot keep the old file as " + path + ".bak");
  if (!replaceSettingsFile(path, result,
                           exists ? std::optional<fs::perms>(status.permissions()) : std::nullopt))
    return fail("cannot be written");
  platform::writeStandardOutput(path + ": written with " + said +
                                (exists ? "; the file as it was is " + path + ".bak\n" : "\n"));
  return 0;
}

}  // namespace winhook::panel
