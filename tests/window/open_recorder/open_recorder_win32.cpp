// A stand-in for the program the shell starts to open a file or folder, used by the window tests
// on Windows: it writes its whole command line, as UTF-8, to "<its own path>.args" and ends.
// The file appears complete or not at all (written beside it, then renamed over it), so a test
// that waits for it never reads half a command line.
#include <windows.h>

#include <string>

namespace {

// The full path of this program, or the empty string when it cannot be had.
std::wstring own_path() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  const std::wstring self = own_path();
  if (self.empty()) return 1;
  const std::wstring partial = self + L".args.tmp";
  const std::wstring done = self + L".args";
  const std::string text = to_utf8(GetCommandLineW());
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
      written == text.size();
  if (CloseHandle(file) == 0 || !wrote) return 1;
  return MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : 1;
}
