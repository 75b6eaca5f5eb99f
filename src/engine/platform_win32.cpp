// Windows side of the engine's platform layer.
#include <windows.h>

#include <system_error>
#include <vector>

#include "engine/platform.h"

namespace tessivo::platform {

bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  // An ordinal comparison that ignores case and uses no locale: "Readme.TXT" equals "readme.txt".
  // A failed call returns 0, which is not CSTR_EQUAL, so it counts as different.
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
  // The C runtime has no memmem: Knuth-Morris-Pratt, linear in both lengths.
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return std::string_view::npos;
  // border[i] is the length of the longest proper prefix of the needle that also ends at i; for
  // "abab" it is 0, 0, 1, 2.
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  // k is how many needle bytes match up to i. A mismatch shrinks k through border and never moves
  // i back. Searching "abacabab" for "abab", the "c" takes k from 3 to 1 to 0, and the match
  // completes at i = 7, giving 7 + 1 - 4 = 4.
  for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
    while (k > 0 && haystack[i] != needle[k]) k = border[k - 1];
    if (haystack[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

std::string_view line_separator() { return "\r\n"; }

namespace {

// The error code is captured before the exception unwinds the caller, so a Handle closing on the
// way out cannot change what is reported.
[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Owns a file handle opened for attribute access.
class Handle {
 public:
  // OPEN_EXISTING never creates a file, and FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW
  // open a directory; file_identity needs that for folders.
  Handle(const std::filesystem::path& path, DWORD access)
      : handle_(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  // A copy would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

FileAttributes read_file_attributes(const std::filesystem::path& path) {
  FILETIME access{};
  FILETIME write{};
  Handle source(path, FILE_READ_ATTRIBUTES);
  if (!source.valid() || !GetFileTime(source.get(), nullptr, &access, &write)) {
    throw_last_error("cannot read file times", path);
  }
  const DWORD flags = GetFileAttributesW(path.c_str());
  if (flags == INVALID_FILE_ATTRIBUTES) throw_last_error("cannot read attributes", path);
  const auto ticks = [](const FILETIME& t) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301 ticks of 100 ns.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  // The read-only bit is what Windows keeps of the permission bits.
  return FileAttributes{flags & FILE_ATTRIBUTE_READONLY, {ticks(access), 0}, {ticks(write), 0}};
}

void apply_file_attributes(const std::filesystem::path& path, const FileAttributes& attributes) {
  // Reverses the ticks lambda in read_file_attributes; the second element of each time pair is 0
  // there and is ignored here.
  const auto filetime = [](std::int64_t ticks) {
    const auto value = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
  };
  const FILETIME access = filetime(attributes.access_time[0]);
  const FILETIME write = filetime(attributes.modify_time[0]);
  {
    // The inner scope closes this handle before the attributes are set by path below.
    Handle target(path, FILE_WRITE_ATTRIBUTES);
    if (!target.valid() || !SetFileTime(target.get(), nullptr, &access, &write)) {
      throw_last_error("cannot set file times", path);
    }
  }
  // Here mode holds the masked read-only bit from read_file_attributes, not POSIX permission bits,
  // so any nonzero value means read-only.
  const DWORD flags = attributes.mode != 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(path.c_str(), flags)) throw_last_error("cannot set attributes", path);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(
    const std::filesystem::path& path) {
  Handle file(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info{};
  // A path that cannot be opened and one that cannot be queried both give nullopt.
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return std::make_pair(
      static_cast<std::uint64_t>(info.dwVolumeSerialNumber),
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 0;
  unsigned count = 0;
  // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011 becomes
  // 1010, 1000, then 0, a count of 3.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

}  // namespace tessivo::platform
