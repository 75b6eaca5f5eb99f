// POSIX whole-file reads and writes through open/read/write, with every return code checked.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "engine/error_text.h"
#include "engine/file_bytes.h"
#include "engine/stop_point.h"

namespace tessivo {

namespace {

// Closes a file descriptor when it goes out of scope; the close result of a read is not needed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and returns close's result, so a writer can report a failed flush.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The reason behind an errno value, in Chinese.
std::string system_reason(int error) {
  return describe_error(std::error_code(error, std::generic_category()));
}

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO that took a text file's place from
// blocking the open; the type check turns it away. Returns -1 on any failure.
int open_regular(const std::filesystem::path& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads up to `limit` bytes from the open file, whose size at open was `size`. False when a
// read fails. Reads a large file in slices, giving way to a stop between them: paging in the
// memory for a gigabyte takes seconds on some machines.
bool read_open_file(int fd, std::uint64_t size, std::size_t limit, std::string& bytes) {
  std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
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
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return true;
}

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

// Removes a temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // Failing to remove a leftover temporary file is not worth hiding the real failure for.
    if (!path_.empty()) static_cast<void>(::unlink(path_.c_str()));
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  struct stat info {};
  FileDescriptor file(open_regular(path, info));
  if (file.get() < 0) return std::nullopt;
  const std::size_t limit = max_bytes == 0 ? static_cast<std::size_t>(-1) : max_bytes;
  std::string bytes;
  if (!read_open_file(file.get(), info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
                      limit, bytes)) {
    return std::nullopt;
  }
  return bytes;
}

ReadResult read_whole_file(const std::filesystem::path& path, std::uint64_t size_limit,
                           FileContent& out) {
  struct stat info {};
  FileDescriptor file(open_regular(path, info));
  if (file.get() < 0) return ReadResult::unreadable;
  const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (size > size_limit) return ReadResult::too_large;
  out.attributes = platform::FileAttributes{info.st_mode & 07777u,
                                            {info.st_atim.tv_sec, info.st_atim.tv_nsec},
                                            {info.st_mtim.tv_sec, info.st_mtim.tv_nsec}};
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
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) throw std::runtime_error("无法打开文件写入：" + system_reason(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("写入文件失败：" + system_reason(errno));
    }
    written += static_cast<std::size_t>(put);
  }
  if (file.close() != 0) throw std::runtime_error("写入文件失败：" + system_reason(errno));
}

void replace_file_from(const std::filesystem::path& place, const ContentSource& next,
                       const platform::FileAttributes& attributes, bool keep_modify_time) {
  // A short name of our own: the place's name may already be as long as a name can be.
  const std::filesystem::path folder = place.has_parent_path() ? place.parent_path() : ".";
  std::string pattern = (folder / ".tessivo-XXXXXX").native();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw_errno("cannot create a temporary file", place, errno);
  FileDescriptor file(fd);
  TemporaryFile temporary(pattern);

  while (const std::optional<std::string_view> bytes = next()) {
    std::size_t written = 0;
    while (written < bytes->size()) {
      const ssize_t put = ::write(file.get(), bytes->data() + written, bytes->size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw_errno("cannot write", place, errno);
      }
      written += static_cast<std::size_t>(put);
    }
  }
  if (::fchmod(file.get(), static_cast<mode_t>(attributes.mode)) != 0) {
    throw_errno("cannot set permissions", place, errno);
  }
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(attributes.access_time[0]);
  times[0].tv_nsec = static_cast<long>(attributes.access_time[1]);
  if (keep_modify_time) {
    times[1].tv_sec = static_cast<time_t>(attributes.modify_time[0]);
    times[1].tv_nsec = static_cast<long>(attributes.modify_time[1]);
  } else {
    times[1].tv_nsec = UTIME_NOW;
  }
  if (::futimens(file.get(), times) != 0) throw_errno("cannot set file times", place, errno);
  // A failed close can be a failed write-back (NFS, quotas): the copy would be incomplete.
  if (file.close() != 0) throw_errno("cannot write", place, errno);
  if (::rename(temporary.path().c_str(), place.c_str()) != 0) {
    throw_errno("cannot move the new file into place", place, errno);
  }
  temporary.keep();
}

}  // namespace tessivo
