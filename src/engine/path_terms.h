// Path terms over std::filesystem::path: name, suffix, stem, parent, common path, under and
// relative, the display form, and the one pair of UTF-8 <-> path conversions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

namespace fs = std::filesystem;

// The path whose UTF-8 text is `text`: the bytes themselves on POSIX; on Windows the
// UTF-16 of WTF-8 text, so a lone surrogate written by path_to_utf8 comes back as itself, and
// any other ill-formed sequence becomes U+FFFD. Never throws.
fs::path path_from_utf8(std::string_view text);
// The UTF-8 text of a path: its bytes unchanged on POSIX (valid UTF-8 or not); WTF-8 on
// Windows, a lone surrogate written as its three-byte generalized UTF-8 form. path_from_utf8
// gives the same path back. Never throws.
std::string path_to_utf8(const fs::path& path);
// How a path's name is shown: valid UTF-8 as it is; on POSIX each byte that is not part of a
// valid UTF-8 sequence as `\xNN` (upper-case hex), on Windows each lone surrogate as `\uD800`,
// so names that differ in such bytes never look alike. Always valid UTF-8. Never throws.
std::string path_display_text(const fs::path& path);

// The path in normal form: repeated separators, trailing separators and "." components removed,
// ".." kept, native separators. An empty path stays empty; a relative path with nothing left
// becomes ".".
fs::path normal_path(const fs::path& path);
// The display text (path_display_text) of normal_path(path): how a path is shown to the user.
std::string display_path(const fs::path& path);

// The final component; empty for a file-system root.
std::string path_name(const fs::path& path);
// The part of the name from its last dot, when that dot is neither the first nor the last
// character of the name; empty otherwise.
std::string path_suffix(const fs::path& path);
// The name without its suffix.
std::string path_stem(const fs::path& path);
// The suffix lower-cased with the full Unicode mapping.
std::string lower_suffix(const fs::path& path);
// The path without its final component: a root is its own parent, and a single relative
// component has "." as its parent.
fs::path path_parent(const fs::path& path);

// The longest common run of leading components of `paths` (compared without case on Windows).
// Nothing when the list is empty or the paths do not share their root (different drives, or
// absolute mixed with relative).
std::optional<fs::path> common_path(const std::vector<fs::path>& paths);

// `path` relative to `base`, lexically, when its leading components are those of `base`;
// "." when the two are the same; nothing when `path` does not lie under `base`.
std::optional<fs::path> relative_to(const fs::path& path, const fs::path& base);

}  // namespace tessivo
