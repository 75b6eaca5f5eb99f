// On Windows the script libraries ship in lib/ beside tessivo.exe, wherever it was installed.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/path_terms.h"
#include "window/script_library.h"

namespace tessivo {

std::optional<std::string> bundled_script_library() {
  // The module name can exceed MAX_PATH; grow the buffer until it fits.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(name.size() * 2);
  }
  const std::filesystem::path folder = std::filesystem::path(name).parent_path() / L"lib";
  std::error_code error;
  if (!std::filesystem::is_directory(folder / L"tcl8.6", error)) return std::nullopt;
  // Tcl reads either separator; forward slashes keep the value a plain Tcl path.
  std::string text = path_to_utf8(folder);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace tessivo
