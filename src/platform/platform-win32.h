// What only Windows code beside the platform layer needs of it: the
// programs' entries and the test harness.
#ifndef WINHOOK_PLATFORM_PLATFORM_WIN32_H_
#define WINHOOK_PLATFORM_PLATFORM_WIN32_H_

#include <string>
#include <vector>

namespace winhook::platform {

/// UTF-8 text as UTF-16.
std::wstring widen(const std::string& text);

/// Converts the UTF-16 arguments of wmain to UTF-8.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);

}  // namespace winhook::platform

#endif  // WINHOOK_PLATFORM_PLATFORM_WIN32_H_
