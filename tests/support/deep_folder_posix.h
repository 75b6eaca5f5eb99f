// A chain of folders that goes past PATH_MAX, which no call naming a whole path can reach: made
// one level at a time, each relative to the one above it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessivo::testing {

// Makes folders named `name` one inside the other below `base` (an existing folder) until the
// path of one is at least PATH_MAX bytes long, so that it cannot be opened or listed by its
// path, and writes `content` to a file `file` inside that last one. Returns the path of that
// last folder. Throws std::runtime_error when a step fails.
inline std::filesystem::path make_folder_past_path_max(const std::filesystem::path& base,
                                                       const std::string& name,
                                                       const std::string& file,
                                                       std::string_view content) {
  int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) throw std::runtime_error("cannot open " + base.string());
  std::filesystem::path path = base;
  const auto step_failed = [&](const std::string& what) {
    ::close(folder);
    return std::runtime_error(what + " failed below " + base.string());
  };
  while (path.native().size() < PATH_MAX) {
    if (::mkdirat(folder, name.c_str(), 0755) != 0) throw step_failed("mkdirat");
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (inner < 0) throw step_failed("openat");
    ::close(folder);
    folder = inner;
    path /= name;
  }
  const int out = ::openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) throw step_failed("creating " + file);
  const bool written =
      ::write(out, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(out);
  if (!written) throw step_failed("writing " + file);
  ::close(folder);
  return path;
}

}  // namespace tessivo::testing
