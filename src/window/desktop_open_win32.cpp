// Desktop open on Windows: the shell's "open" action for the path, as the file manager would.
// <windows.h> comes first: the other Windows headers rely on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <system_error>

#include "engine/error_text.h"
#include "window/desktop_open.h"

namespace tessivo {

std::optional<std::string> open_with_desktop(const std::filesystem::path& path) {
  // Tk writes paths with '/', which the handler a path is given to may not read as a
  // separator; no Windows name holds a '/', so turning them into '\' loses nothing.
  const std::wstring target = std::filesystem::path(path).make_preferred().wstring();
  // The shell may pass the path to handlers it starts through COM, so the calling thread joins
  // an apartment first: once per thread and never left, as the drop target does with OLE. A
  // thread already in another apartment keeps it, which the shell accepts as well.
  static thread_local const HRESULT apartment =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  static_cast<void>(apartment);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The window reports a failure in its own box, so the shell shows none. The call returns
  // once the handler has been started, so a failure is known here.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return std::nullopt;
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) {
    // Only the shell's own code is known; below 32 it is a Win32 error code, except for the
    // two that say no program is registered for the file's type.
    const auto shell_code = static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp));
    if (shell_code == SE_ERR_NOASSOC || shell_code == SE_ERR_ASSOCINCOMPLETE) {
      return std::string("没有与此类文件关联的程序");
    }
    return describe_error(std::error_code(shell_code, std::system_category()));
  }
  return describe_error(std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace tessivo
