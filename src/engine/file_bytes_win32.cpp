// Windows whole-file reads and writes through the wide-character C runtime calls.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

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

}  // namespace tessivo
