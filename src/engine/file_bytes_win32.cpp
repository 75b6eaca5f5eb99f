// Windows whole-file reads and writes through the wide-character C runtime calls, and the
// replacing write through the wide Win32 file calls.
#include <windows.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/file_bytes.h"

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

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  struct _stat64 info {};
  if (::_wstat64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFREG) == 0) return std::nullopt;
  Stream file(::_wfopen(path.c_str(), L"rb"));
  if (file.get() == nullptr) return std::nullopt;
  const std::size_t limit = max_bytes == 0 ? static_cast<std::size_t>(-1) : max_bytes;
  std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  if (expected > limit) expected = limit;
  std::string bytes;
  bytes.resize(expected < limit ? expected + 1 : expected);
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2 + 4096));
    const std::size_t got = std::fread(bytes.data() + filled, 1, bytes.size() - filled, file.get());
    filled += got;
    if (got == 0) break;
  }
  if (std::ferror(file.get()) != 0) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

ReadResult read_whole_file(const std::filesystem::path& path, std::uint64_t size_limit,
                           FileContent& out) {
  struct _stat64 info {};
  if (::_wstat64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFREG) == 0) {
    return ReadResult::unreadable;
  }
  if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > size_limit) {
    return ReadResult::too_large;
  }
  try {
    out.attributes = platform::read_file_attributes(path);
  } catch (const std::filesystem::filesystem_error&) {
    return ReadResult::unreadable;
  }
  // One byte past the limit tells a file that grew beyond it while being read.
  std::optional<std::string> bytes =
      read_file_bytes(path, static_cast<std::size_t>(size_limit) + 1);
  if (!bytes) return ReadResult::unreadable;
  if (bytes->size() > size_limit) return ReadResult::too_large;
  out.bytes = std::move(*bytes);
  return ReadResult::ok;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  Stream file(::_wfopen(path.c_str(), L"wb"));
  if (file.get() == nullptr) {
    throw std::runtime_error(std::string("无法打开文件写入：") + std::strerror(errno));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    throw std::runtime_error(std::string("写入文件失败：") + std::strerror(errno));
  }
  if (file.close() != 0) {
    throw std::runtime_error(std::string("写入文件失败：") + std::strerror(errno));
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
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    static_cast<void>(SetFileAttributesW(place.c_str(), existing & ~FILE_ATTRIBUTE_READONLY));
  }
  if (!MoveFileExW(temporary.path().c_str(), place.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw_last_error("cannot move the new file into place", place, GetLastError());
  }
  temporary.keep();
}

}  // namespace tessivo
