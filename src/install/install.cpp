#include "install/install.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "install/hooks_block.h"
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

// The settings file as a run found it, and what the run makes of it.
struct Plan {
  bool exists = false;
  std::string original;  // its bytes; empty when missing
  fs::perms mode = fs::perms::none;
  std::string result;  // the text to write in its place
  std::string said;    // what the result changes, in words
};

// What stands at path now: *exists, and its bytes; false when something
// stands there that cannot be read whole.
bool readSettings(const std::string& path, bool* exists, std::string* bytes, std::string* why) {
  std::error_code error;
  const fs::file_status status = fs::status(nativePath(path), error);
  *exists = status.type() != fs::file_type::not_found;
  bytes->clear();
  if (!*exists) return true;
  bool complete = false;
  if (error) {
    *why = "cannot be examined: " + error.message();
  } else if (fs::is_directory(status)) {
    *why = "is a folder, not a file";
  } else if (!platform::readFileHead(path, kMaxSettingsBytes, bytes, &complete)) {
    *why = "cannot be read";
  } else if (!complete) {
    *why = "is larger than a settings file can be";
  } else {
    return true;
  }
  return false;
}

// The nearest of path's folders that exists: the one a file made at path
// (with the folders missing on the way) is made in; empty when none does.
std::string nearestFolder(const fs::path& path) {
  std::error_code error;
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, error)) return utf8Path(p);
    if (p == p.parent_path()) break;
  }
  return std::string();
}

// Why a file that belongs to another user than the one this runs as is not
// written: run as root with the user's HOME (sudo -E), the rename would
// give the user a root-owned file that their host can no longer save (nor
// read, at 0600, the mode a new one gets). Empty when it is this user's,
// or that cannot be told (Windows).
std::string anotherUsers(const std::string& path, bool exists) {
  const platform::FileOwner owner = platform::fileOwner(path);
  if (!owner.known || owner.owner == owner.self) return std::string();
  const std::string theirs = "user " + std::to_string(owner.owner);
  const std::string ours = "user " + std::to_string(owner.self);
  return "is owned by " + theirs + ", but this runs as " + ours + " (under sudo?): " +
         (exists ? "rewritten, it would become " + ours + "'s, and a host run by " + theirs +
                       " could no longer save it (nor read it, at mode 0600)"
                 : "a settings file made in it would be " + ours +
                       "'s, at mode 0600, which a host run by " + theirs + " could not read") +
         "; run this as " + theirs;
}

// Reads the file, merges, and checks that the result may replace it: false
// when the run ends here, said, with its exit status in *status (a
// refusal, or nothing to change).
bool look(SettingsAction action, const std::string& path, const std::string& hook_path,
          bool windows_names, Plan* plan, int* status) {
  auto fail = [&](const std::string& where, const std::string& why) {
    platform::writeStandardError("winhook-panel: " + where + ": " + why +
                                 "; nothing was changed\n");
    *status = 2;
    return false;
  };
  std::string why;
  if (!readSettings(path, &plan->exists, &plan->original, &why)) return fail(path, why);
  std::error_code error;
  plan->mode = fs::status(nativePath(path), error).permissions();
  const std::string& original = plan->original;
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
  if (!ok) return fail(path, "cannot be changed: " + problem);
  if (blank) edited += newlineOf(body);
  plan->result = (bom ? std::string(kByteOrderMark) : std::string()) + edited;

  // Nothing to change is said in one way, whatever the file held: missing,
  // empty, or settings without our entries. A file that cannot be written
  // is no obstacle then, since nothing needs writing.
  if (action == SettingsAction::kInstall ? plan->exists && plan->result == original
                                         : change.removed == 0) {
    platform::writeStandardOutput(path +
                                  (action == SettingsAction::kInstall
                                       ? ": already holds the hooks for " + hook_path
                                       : std::string(": holds no entry that runs a winhook")) +
                                  "; nothing written\n");
    *status = 0;
    return false;
  }
  if (plan->exists) {
    // Decided by the mode bits, not by trying: root (in CI, say) may write
    // any file, while the owner made this one read-only so that nothing
    // would.
    if ((plan->mode & fs::perms::owner_write) == fs::perms::none)
      return fail(path, "is read-only (its owner has no write permission); make it writable first");
    // The rewrite goes through a new file and a rename, which would give
    // the new text to this name alone. Writing in place would keep the
    // names together but give up the replacement at once: a full disk or a
    // crash half-way would leave the host a cut file under every name. So
    // such a file is not edited at all.
    // The platform counts: MinGW's filesystem library always says one.
    const uint64_t links = platform::linkCount(path);
    if (links > 1)
      return fail(path, "has " + std::to_string(links) +
                            " names (hard links), and a rewrite would leave the others with the "
                            "old text; edit it by hand, or make it one file first");
  }
  const std::string owned = plan->exists ? path : nearestFolder(nativePath(path));
  why = owned.empty() ? std::string() : anotherUsers(owned, plan->exists);
  if (!why.empty()) return fail(owned, why);

  if (action == SettingsAction::kInstall) {
    plan->said =
        "hooks for " + hook_path + " on " + std::to_string(hookEvents().size()) + " events";
    if (change.repointed > 0) {
      plan->said += ": ";
      if (change.added > 0) plan->said += std::to_string(change.added) + " added, ";
      plan->said += std::to_string(change.repointed) +
                    (change.repointed == 1 ? " entry that ran a winhook now runs"
                                           : " entries that ran a winhook now run") +
                    " this one, matcher and time-out kept";
    }
  } else {
    plan->said = entries(change.removed) + " removed";
  }
  return true;
}

// Keeps the old file beside it under a name no file has: path.bak.N, N one
// more than the highest such number there, so that neither a .bak of the
// user's nor one of an earlier run is overwritten. *kept: its path, also
// when it could not be made.
bool keepOldFile(const std::string& path, std::string_view bytes, std::string* kept) {
  const fs::path native = nativePath(path);
  const platform::Folder folder = platform::Folder::open(utf8Path(native.parent_path()));
  const std::string prefix = utf8Path(native.filename()) + ".bak.";
  uint64_t highest = 0;
  for (const platform::DirectoryEntry& entry : folder.list()) {
    const std::string_view name = entry.name;
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    uint64_t n = 0;
    bool digits = true;
    for (char c : name.substr(prefix.size())) {
      digits = digits && isAsciiDigit(c);
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits) highest = std::max(highest, n);
  }
  const std::string name = prefix + std::to_string(highest + 1);
  *kept = utf8Path(native.parent_path() / nativePath(name));
  // Made only where nothing stands at the name, and gone again when it
  // could not be written whole (a full disk).
  return folder.createFile(name, bytes);
}

// True when the file at path is still what the plan read.
bool unchangedSince(const std::string& path, const Plan& plan) {
  bool exists = false;
  std::string bytes, why;
  return readSettings(path, &exists, &bytes, &why) && exists == plan.exists &&
         bytes == plan.original;
}

}  // namespace

int installSettings(SettingsAction action, const std::string& named_path,
                    const std::string& hook_path, bool windows_names, Writing writing,
                    const std::function<void()>& before_compare) {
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
  // The host may save its settings while this runs, and what it saved in
  // between would be lost under the rename. So the file is read again just
  // before the rename and, when it changed, the edit made again from its
  // new text. That narrows the window to the moment between that read and
  // the rename; it does not close it: the host does not lock its file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Plan plan;
    int status = 0;
    if (!look(action, path, hook_path, windows_names, &plan, &status)) return status;
    if (writing == Writing::kDryRun) {
      platform::writeStandardOutput(path + ": would be written with " + plan.said +
                                    " (dry run: nothing written):\n" + plan.result);
      return 0;
    }
    std::string kept;
    if (plan.exists && !keepOldFile(path, plan.original, &kept))
      return refuse(path, "cannot keep the old file as " + kept);
    bool changed = false;
    const bool written = replaceSettingsFile(
        path, plan.result, plan.exists ? std::optional<fs::perms>(plan.mode) : std::nullopt, [&] {
          if (before_compare) before_compare();
          changed = !unchangedSince(path, plan);
          return !changed;
        });
    if (written) {
      platform::writeStandardOutput(
          path + ": written with " + plan.said +
          (plan.exists ? "; the file as it was is " + kept + "\n" : "\n"));
      return 0;
    }
    // The copy kept is this run's own, made just now: nothing of this run
    // stays behind.
    if (plan.exists) platform::removeFile(kept);
    if (!changed) return refuse(path, "cannot be written");
  }
  return refuse(path,
                "changed twice while this ran, each time between its reading and its writing "
                "(the host saving its settings?); run this again");
}

}  // namespace winhook::panel
