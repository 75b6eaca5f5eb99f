// Handing a file or folder to the desktop's "open" action; one implementation per platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessivo {

// Starts the desktop's opener for `path` without a shell and without waiting for it. Returns
// nothing when it started, else a description of why it could not.
std::optional<std::string> open_with_desktop(const std::filesystem::path& path);

}  // namespace tessivo
