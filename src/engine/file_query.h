// Questions about what a path names on disk, answered without throwing.
#pragma once

#include <filesystem>

namespace tessivo {

// True when `path` names an existing regular file (after following links). False when it does
// not, and on any error. Never throws.
bool is_existing_file(const std::filesystem::path& path);

// True when `path` names an existing folder (after following links). False when it does not,
// and on any error. Never throws.
bool is_existing_directory(const std::filesystem::path& path);

}  // namespace tessivo
