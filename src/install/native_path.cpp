#include "install/native_path.h"

#include <system_error>

namespace winhook::panel {

// The C++17 call: the program is built as C++17, where a path made of a
// plain string would read it in the Windows code page, not as UTF-8.
std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

std::string utf8Path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(nativePath(path), error);
}

}  // namespace winhook::panel
