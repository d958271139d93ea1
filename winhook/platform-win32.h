// What only the Windows entry points need of the platform layer.
#ifndef WINHOOK_PLATFORM_WIN32_H_
#define WINHOOK_PLATFORM_WIN32_H_

#include <string>
#include <vector>

namespace winhook::platform {

/// Converts the UTF-16 arguments of wmain to UTF-8.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);

}  // namespace winhook::platform

#endif  // WINHOOK_PLATFORM_WIN32_H_
