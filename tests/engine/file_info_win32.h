// What Windows itself reports of a file, setting its times and read-only attribute, and finding
// a second drive, for the Windows tests. Straight Win32 calls, so the engine's platform layer is
// never checked against itself. Include it after the engine's headers: <windows.h> defines
// STATUS_PENDING, a name the engine uses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tessivo::testing {

// A file's attributes, times (100-nanosecond ticks since 1601), link count and identity.
struct Win32FileInfo {
  DWORD attributes = 0;
  std::int64_t access_time = 0;
  std::int64_t write_time = 0;
  DWORD links = 0;
  DWORD volume = 0;
  std::uint64_t index = 0;

  bool read_only() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
};

inline std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

inline FILETIME filetime_of(std::int64_t ticks) {
  const auto value = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Opens `path` (a file or a folder) for `access`; the handle closes with the object.
class Win32Handle {
 public:
  Win32Handle(const std::filesystem::path& path, DWORD access)
      : handle_(CreateFileW(path.c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;
  ~Win32Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// What the system reports of `path`, or nothing when it cannot be opened.
inline std::optional<Win32FileInfo> win32_file_info(const std::filesystem::path& path) {
  const Win32Handle file(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return Win32FileInfo{info.dwFileAttributes,
                       ticks_of(info.ftLastAccessTime),
                       ticks_of(info.ftLastWriteTime),
                       info.nNumberOfLinks,
                       info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Sets the access and modification times of `path`. False when the system refuses.
inline bool set_file_times(const std::filesystem::path& path, std::int64_t access,
                           std::int64_t write) {
  const Win32Handle file(path, FILE_WRITE_ATTRIBUTES);
  const FILETIME access_time = filetime_of(access);
  const FILETIME write_time = filetime_of(write);
  return file.valid() && SetFileTime(file.get(), nullptr, &access_time, &write_time);
}

// Turns the read-only attribute of `path` on or off. False when the system refuses.
inline bool set_read_only(const std::filesystem::path& path, bool read_only) {
  return SetFileAttributesW(path.c_str(),
                            read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
}

// A folder on a fixed drive other than the temporary folder's that holds a "tmp" folder (Wine
// maps Z: to the Unix root), or nothing when there is none.
inline std::optional<std::filesystem::path> tmp_on_another_drive() {
  const std::wstring temp_drive = std::filesystem::temp_directory_path().root_name().native();
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if ((drives & (DWORD{1} << (letter - L'A'))) == 0) continue;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (CompareStringOrdinal(root.c_str(), 2, temp_drive.c_str(), -1, TRUE) == CSTR_EQUAL) {
      continue;
    }
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    std::error_code error;
    const std::filesystem::path tmp = std::filesystem::path(root) / L"tmp";
    if (std::filesystem::is_directory(tmp, error)) return tmp;
  }
  return std::nullopt;
}

}  // namespace tessivo::testing
