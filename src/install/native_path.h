// Paths between the program's UTF-8 and std::filesystem's own form.
#ifndef WINHOOK_INSTALL_NATIVE_PATH_H_
#define WINHOOK_INSTALL_NATIVE_PATH_H_

#include <filesystem>
#include <string>

namespace winhook::panel {

/// A UTF-8 path, as everywhere in the program, in std::filesystem's own
/// form (wide on Windows).
std::filesystem::path nativePath(const std::string& utf8);

/// A std::filesystem path as UTF-8.
std::string utf8Path(const std::filesystem::path& path);

/// True when a regular file (or a link to one) stands at path.
bool isRegularFile(const std::string& path);

}  // namespace winhook::panel

#endif  // WINHOOK_INSTALL_NATIVE_PATH_H_
