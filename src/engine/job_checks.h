// Checks made on the user's settings before a job starts: an export folder that would write
// into the sources, and texts holding characters that no exported file could store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// `path` made absolute with every symbolic link, "." and ".." resolved as far as the path
// exists; the part that does not exist yet is appended lexically to its deepest existing
// ancestor. Never throws; on any failure returns the lexically normal absolute path.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// True when resolved_path(inner) is resolved_path(outer) or lies inside it, comparing whole
// components (without case on Windows). Never throws.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Why a run into `output_dir` would write into its sources, as a message for a warning box,
// or nothing when it would not. Both folders are resolved (links included) first.
// - Folder mode (no dropped files): the export folder is the source folder `root_dir` or lies
//   inside it.
// - Dropped files: a dropped file lies inside the export folder, or the export folder is or
//   lies inside the folder of a dropped file, unless it is the default export folder that
//   _default_output_dir gives for that drop (which is placed there on purpose).
// Never throws.
std::optional<std::string> export_folder_conflict(
    const std::filesystem::path& root_dir, const std::filesystem::path& output_dir,
    const std::vector<std::filesystem::path>& dropped_file_paths);

// The first character of `text` that an exported file could not store, described for a
// warning box (its code point as U+XXXX and why), or nothing when every character can be
// stored. Invalid UTF-8, such as a lone surrogate coming from Tk, can be stored by no
// encoding. With `for_docx`, the characters XML 1.0 does not allow (C0 controls other than
// TAB, LF, CR and VT, which becomes a line break, and U+FFFE, U+FFFF) are refused as well.
// Never throws.
std::optional<std::string> unstorable_character(std::string_view text, bool for_docx);

}  // namespace tessivo
