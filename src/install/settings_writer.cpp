#include "install/settings_writer.h"

#include <system_error>

#include "install/native_path.h"
#include "platform/platform.h"

namespace winhook::panel {

bool replaceSettingsFile(const std::string& path, std::string_view bytes,
                         std::optional<std::filesystem::perms> mode,
                         const std::function<bool()>& before_rename) {
  namespace fs = std::filesystem;
  const fs::path native = nativePath(path);
  // The folder by its path ("/" and "C:\" kept whole), the file by its name
  // in it: the temporary lies beside the file, on its file system, so the
  // rename replaces the file at once.
  const std::string folder_path = utf8Path(native.parent_path());
  if (!folder_path.empty()) platform::makeDirectories(folder_path);
  const platform::Folder folder = platform::Folder::open(folder_path);
  const std::string name = utf8Path(native.filename());
  const std::string tail = ".winhook-" + std::to_string(platform::processId());
  const std::string temporary = name + tail;
  return platform::replaceFile(
      folder,
      [&]() -> std::string_view {
        // The name is this process's own: a file there was left by a run
        // of the same process id, killed before its rename, and is
        // nobody's now.
        folder.removeFile(temporary);
        return temporary;
      },
      [&](std::string_view) {
        // The new file is the user's alone (0600) unless it replaces one:
        // then it keeps that one's mode.
        if (mode) {
          std::error_code error;
          fs::permissions(nativePath(path + tail), *mode & fs::perms::mask,
                          fs::perm_options::replace, error);
          if (error) return false;
        }
        // Last, so that as little time as can be passes between this look
        // and the rename.
        return !before_rename || before_rename();
      },
      folder, name, bytes);
}

}  // namespace winhook::panel
