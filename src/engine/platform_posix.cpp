// POSIX side of the engine's platform layer.
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "engine/platform.h"

namespace tessivo::platform {

// Compares byte for byte, so names that differ only in case, such as "A" and "a", are different
// components here.
bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native();
}

std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
  // glibc's memmem is Two-Way for long needles and falls back to it for short ones that
  // misbehave, so it is linear in the worst case and fast in the usual one.
  const void* found = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

std::string_view line_separator() { return "\n"; }

namespace {

// Reads errno itself, so call it straight after the failing system call, before anything else can
// overwrite the value.
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(errno, std::generic_category()));
}

}  // namespace

FileAttributes read_file_attributes(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw_errno("cannot read file attributes", path);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
  // 0100644 becomes 0644. Each time is a pair of seconds and nanoseconds.
  return FileAttributes{info.st_mode & 07777u,
                        {info.st_atim.tv_sec, info.st_atim.tv_nsec},
                        {info.st_mtim.tv_sec, info.st_mtim.tv_nsec}};
}

void apply_file_attributes(const std::filesystem::path& path, const FileAttributes& attributes) {
  if (::chmod(path.c_str(), static_cast<mode_t>(attributes.mode)) != 0) {
    throw_errno("cannot set permissions", path);
  }
  // utimensat fixes the order: access time first, modification time second.
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(attributes.access_time[0]);
  times[0].tv_nsec = static_cast<long>(attributes.access_time[1]);
  times[1].tv_sec = static_cast<time_t>(attributes.modify_time[0]);
  times[1].tv_nsec = static_cast<long>(attributes.modify_time[1]);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw_errno("cannot set file times", path);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(
    const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link and its target share one identity, as do hard links to
  // one file. Any failure, not just a missing file, gives nullopt.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino));
}

unsigned usable_processors() {
  cpu_set_t set{};
  // Counts the processors the calling thread may run on, which can be fewer than the machine has.
  // On 0, default_read_ahead_helpers() asks std::thread::hardware_concurrency() instead.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace tessivo::platform
