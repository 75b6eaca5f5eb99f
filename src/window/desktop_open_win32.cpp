// Desktop open on Windows: the shell's default "open" action.
#include <windows.h>
#include <shellapi.h>

#include "window/desktop_open.h"

namespace tessivo {

std::optional<std::string> open_with_desktop(const std::filesystem::path& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return std::nullopt;
  return "ShellExecute failed with code " + std::to_string(static_cast<long long>(result));
}

}  // namespace tessivo
