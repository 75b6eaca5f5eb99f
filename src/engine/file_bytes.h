// Whole-file byte reads and writes for the text codecs, one implementation file per platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo {

// Returns up to `max_bytes` bytes from the start of the regular file at `path` (all of it when
// `max_bytes` is zero), read in one pass that copes with the file growing or shrinking while it
// is read. Returns nothing when the path is missing, is not a regular file, or cannot be opened
// or read. Never throws except std::bad_alloc.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t max_bytes = 0);

// Replaces the whole content of the file at `path` with `bytes`, creating the file when it does
// not exist. Throws std::runtime_error naming the system's reason when the file cannot be
// opened, written or closed.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessivo
