// What differs between operating systems in the engine; one implementation file per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace tessivo::platform {

// True when two path components name the same thing: exact on POSIX, without case on Windows.
bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b);

// The byte position of the first occurrence of a non-empty `needle` in `haystack`, or npos.
// Linear in the haystack's length whatever the needle, so that a long keyword that almost
// matches everywhere cannot make a search quadratic.
std::size_t find_bytes(std::string_view haystack, std::string_view needle);

// The line separator written into text files: LF on POSIX, CR LF on Windows.
std::string_view line_separator();

// A file's permission bits and its access and modification times.
struct FileAttributes {
  std::uint32_t mode = 0;
  std::int64_t access_time[2] = {0, 0};  // platform units: seconds and nanoseconds on POSIX
  std::int64_t modify_time[2] = {0, 0};
};

// Reads the attributes of `path`. Throws std::filesystem::filesystem_error on failure.
FileAttributes read_file_attributes(const std::filesystem::path& path);

// Gives `path` the given attributes. Throws std::filesystem::filesystem_error on failure.
void apply_file_attributes(const std::filesystem::path& path, const FileAttributes& attributes);

// What identifies a file on its volume (device and inode on POSIX, volume serial and file
// index on Windows), following symbolic links; nothing when the file cannot be reached.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(
    const std::filesystem::path& path);

// How many processors this process may run on (its affinity, which a machine's owner or a
// container can narrow below the processors the machine has), or 0 when that cannot be told.
unsigned usable_processors();

}  // namespace tessivo::platform
