// A temporary folder for one test, removed with everything in it afterwards, and the small file
// helpers the tests write their fixtures with. Portable: std::filesystem only, so on Windows
// every path reaches the system through the wide-character calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessivo::testing {

// The UTF-8 text of `path` as given, for messages.
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempDir {
 public:
  // Creates a new folder with a random name under the system's temporary folder (or under
  // `parent`). Throws std::filesystem::filesystem_error when none can be made.
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& parent) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate = parent / ("tessivo-" + hex(random()));
      // False without an error when the name is taken: draw another.
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
        return;
      }
      if (error) break;
    }
    throw std::filesystem::filesystem_error("cannot make a temporary folder", parent, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (!error) return;
    // Something refused: a folder without permissions (POSIX), a read-only file, or a folder
    // whose path passes 260 characters, which the Windows C runtime cannot list. Open
    // everything up, giving every folder a short name on the way, and try once more.
    open_up(path_);
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const {
    return path_ / std::filesystem::path(std::u8string(relative.begin(), relative.end()));
  }

 private:
  static std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (char& digit : out) {
      digit = digits[value >> 60];
      value <<= 4;
    }
    return out;
  }

  // Gives the owner every permission on `folder` and all it holds, and renames each folder
  // inside to a short name before going into it. Links are not followed. Never throws.
  static void open_up(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      entries.push_back(it->path());
    }
    int count = 0;
    for (const std::filesystem::path& entry : entries) {
      const std::filesystem::file_status status = std::filesystem::symlink_status(entry, ignored);
      if (std::filesystem::is_symlink(status)) continue;
      if (!std::filesystem::is_directory(status)) {
        std::filesystem::permissions(entry, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
        continue;
      }
      std::string name = "~";
      name += std::to_string(count++);
      const std::filesystem::path renamed = folder / name;
      std::filesystem::rename(entry, renamed, ignored);
      open_up(ignored ? entry : renamed);
    }
  }

  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating its folders. Throws std::runtime_error on failure.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + utf8_text(path));
}

// Returns the whole content of `path`, or the empty text when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder` that start with `prefix` (a replacing write's temporary files start with
// ".tessivo-").
inline std::vector<std::string> names_starting_with(const std::filesystem::path& folder,
                                                    std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = utf8_text(entry.path().filename());
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  return names;
}

// The name `stem`, then `number` in decimal, then `suffix`: "f12.txt". Built by appending, as
// GCC 12 warns falsely (-Wrestrict) about "f" + std::to_string(i) when it optimises.
inline std::string numbered(std::string_view stem, long long number, std::string_view suffix = {}) {
  std::string name(stem);
  name += std::to_string(number);
  name += suffix;
  return name;
}

// `path` written with forward slashes on every platform, as UTF-8: lets a test state an
// expected path once for POSIX and Windows.
inline std::string generic_text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// `text` with every '/' turned into the platform's preferred separator: the display form of a
// path written in a test with forward slashes.
inline std::string native_separators(std::string text) {
  for (char& c : text) {
    if (c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
  }
  return text;
}

}  // namespace tessivo::testing
