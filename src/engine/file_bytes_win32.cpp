// Windows whole-file reads through the wide Win32 file calls, the plain write through the
// wide-character C runtime, and the replacing write through the Win32 calls again.
#include "engine/file_bytes.h"
// The engine's headers come before <windows.h>, whose STATUS_PENDING macro would clash with
// the engine's status of that name.
// clang-format off
#include "engine/error_text.h"
#include "engine/stop_point.h"
#include <windows.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tessivo {

namespace {

// Closes a C stream when it goes out of scope.
class Stream {
 public:
  explicit Stream(std::FILE* file) : file_(file) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  // Closes now and returns fclose's result, so a writer can report a failed flush.
  int close() {
    const int result = std::fclose(file_);
    file_ = nullptr;
    return result;
  }

 private:
  std::FILE* file_;
};

// The reason behind errno after a failed C library call, in Chinese.
std::string errno_reason() {
  return describe_error(std::error_code(errno, std::generic_category()));
}

[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& path,
                                   DWORD error) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(static_cast<int>(error), std::system_category()));
}

// Removes a temporary file unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (path_.empty()) return;
    // Failing to remove a leftover temporary file is not worth hiding the real failure for.
    static_cast<void>(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
    static_cast<void>(DeleteFileW(path_.c_str()));
  }
  const std::wstring& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::wstring path_;
};

FILETIME to_filetime(std::int64_t ticks) {
  const auto value = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// Closes a file handle when it goes out of scope; the close result of a read is not needed.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Opens a regular file for reading and fills `info` from the open file. Others may go on
// writing, renaming or deleting it meanwhile, as on POSIX. Returns INVALID_HANDLE_VALUE for a
// folder, a device or any failure.
HANDLE open_regular(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  // The information first: asking the file type moves the access time under Wine.
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Reads up to `limit` bytes from the open file, whose size at open was `size`. False when a
// read fails. Reads a large file in slices, giving way to a stop between them.
bool read_open_file(HANDLE file, std::uint64_t size, std::size_t limit, std::string& bytes) {
  const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
  // One spare byte lets the first read past the expected size see end of file without growing.
  const std::size_t wanted = expected < limit ? expected + 1 : expected;
  bytes.clear();
  bytes.reserve(wanted);
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == bytes.size()) {
      if (filled > 0) stop_point();
      const std::size_t grow_to = filled < wanted ? wanted : bytes.size() * 2 + 4096;
      bytes.resize(std::min({limit, grow_to, filled + STOP_CHECK_BYTES}));
    }
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + filled, chunk, &got, nullptr)) return false;
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return true;
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  BY_HANDLE_FILE_INFORMATION info{};
  const FileHandle file(open_regular(path, info));
  if (!file.valid()) return std::nullopt;
  const std::size_t limit = max_bytes == 0 ? static_cast<std::size_t>(-1) : max_bytes;
  std::string bytes;
  if (!read_open_file(file.get(), size_of(info), limit, bytes)) return std::nullopt;
  return bytes;
}

ReadResult read_whole_file(const std::filesystem::path& path, std::uint64_t size_limit,
                           FileContent& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  const FileHandle file(open_regular(path, info));
  if (!file.valid()) return ReadResult::unreadable;
  const std::uint64_t size = size_of(info);
  if (size > size_limit) return ReadResult::too_large;
  // The read-only bit is what Windows keeps of the permission bits.
  out.attributes = platform::FileAttributes{info.dwFileAttributes & FILE_ATTRIBUTE_READONLY,
                                            {ticks_of(info.ftLastAccessTime), 0},
                                            {ticks_of(info.ftLastWriteTime), 0}};
  // One byte past the limit tells a file that grew beyond it while being read.
  const std::size_t limit = static_cast<std::size_t>(size_limit) + 1;
  if (!read_open_file(file.get(), size, limit, out.bytes)) return ReadResult::unreadable;
  if (out.bytes.size() > size_limit) {
    out.bytes.clear();
    out.bytes.shrink_to_fit();
    return ReadResult::too_large;
  }
  return ReadResult::ok;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  Stream file(::_wfopen(path.c_str(), L"wb"));
  if (file.get() == nullptr) {
    throw std::runtime_error("无法打开文件写入：" + errno_reason());
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    throw std::runtime_error("写入文件失败：" + errno_reason());
  }
  if (file.close() != 0) {
    throw std::runtime_error("写入文件失败：" + errno_reason());
  }
}

void replace_file_from(const std::filesystem::path& place, const ContentSource& next,
                       const platform::FileAttributes& attributes, bool keep_modify_time) {
  const std::filesystem::path folder = place.has_parent_path() ? place.parent_path() : L".";
  static std::atomic<unsigned> counter{0};
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temporary_path;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_path = (folder / (L".tessivo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(counter++) + L".tmp"))
                         .native();
    handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    throw_last_error("cannot create a temporary file", place, GetLastError());
  }
  TemporaryFile temporary(temporary_path);
  {
    // Closes the handle on every path; a close that fails after the writes is reported below.
    struct Closer {
      HANDLE handle;
      ~Closer() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      }
    } closer{handle};
    while (const std::optional<std::string_view> bytes = next()) {
      std::size_t written = 0;
      while (written < bytes->size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes->size() - written, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle, bytes->data() + written, chunk, &put, nullptr)) {
          throw_last_error("cannot write", place, GetLastError());
        }
        written += put;
      }
    }
    const FILETIME access = to_filetime(attributes.access_time[0]);
    const FILETIME modify = to_filetime(attributes.modify_time[0]);
    if (!SetFileTime(handle, nullptr, &access, keep_modify_time ? &modify : nullptr)) {
      throw_last_error("cannot set file times", place, GetLastError());
    }
    closer.handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw_last_error("cannot write", place, GetLastError());
  }
  if ((attributes.mode & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(temporary.path().c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw_last_error("cannot set permissions", place, GetLastError());
  }
  // A read-only file in the way refuses to be replaced; the new file takes its place anyway.
  const DWORD existing = GetFileAttributesW(place.c_str());
  const bool unlocked = existing != INVALID_FILE_ATTRIBUTES &&
                        (existing & FILE_ATTRIBUTE_READONLY) != 0 &&
                        SetFileAttributesW(place.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(temporary.path().c_str(), place.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    // The file in the way stays as it was, its read-only attribute included; failing to set
    // it back is not worth hiding the reason the move failed for.
    if (unlocked) static_cast<void>(SetFileAttributesW(place.c_str(), existing));
    throw_last_error("cannot move the new file into place", place, error);
  }
  temporary.keep();
}

}  // namespace tessivo
