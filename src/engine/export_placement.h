// Where exported copies go, and the copy that prepares one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_bytes.h"

namespace tessivo {

// Appended to a folder name or file stem to name the default export folder.
inline constexpr std::string_view OUTPUT_SUFFIX = "_处理结果";
// The default export folder's name for several dropped files.
inline constexpr std::string_view DROPPED_OUTPUT_NAME = "拖入文件_处理结果";
inline constexpr std::string_view BACKUP_SUFFIX = ".bak";

// The default export folder for the source folder `root` exactly as given and the dropped files,
// in normal form: beside the one dropped file (its stem with OUTPUT_SUFFIX), DROPPED_OUTPUT_NAME
// inside the common parent of several (the root, or its parent when it is no folder, when they
// have none), else beside the root (its stem when it is a file, its name otherwise, with
// OUTPUT_SUFFIX). Built from the path itself, so a name that is not UTF-8 keeps its bytes. The
// empty path when `root` is empty. Reads the file system only to ask whether a path is an
// existing file or directory. Never throws except std::bad_alloc.
std::filesystem::path _default_output_path(
    const std::filesystem::path& root,
    const std::vector<std::filesystem::path>& dropped_file_paths);

// The display text (path_display_text) of _default_output_path for a root field value, trimmed
// and read as a path; the empty text when the trimmed root is empty. Never throws except
// std::bad_alloc.
std::string _default_output_dir(std::string_view root_value,
                                const std::vector<std::filesystem::path>& dropped_file_paths);

// Where the exported copies of one job go, worked out once for the whole job: the export folder
// (the trimmed `output_dir` as a path) and the base below which the source hierarchy is
// mirrored (the common parent of the dropped files; `root_dir` in folder mode or when the
// dropped files share no common parent). Lexical: reads no file system. Copyable; never throws
// except std::bad_alloc.
class ExportPlacement {
 public:
  ExportPlacement(const std::filesystem::path& root_dir, std::string_view output_dir,
                  const std::vector<std::filesystem::path>& dropped_file_paths);
  // The same placement with the export folder exactly as given: nothing trimmed, so a folder
  // whose name ends in a blank stays that folder. Never throws except std::bad_alloc.
  static ExportPlacement exact(const std::filesystem::path& root_dir,
                               const std::filesystem::path& output_dir,
                               const std::vector<std::filesystem::path>& dropped_file_paths);

  // The place of the exported copy of `src_path`: the export folder joined with the source's
  // path relative to the base, or with its bare name when it lies outside the base; in normal
  // form. Never throws except std::bad_alloc.
  std::filesystem::path target_for(const std::filesystem::path& src_path) const;

  const std::filesystem::path& base() const { return base_; }
  const std::filesystem::path& output_dir() const { return output_dir_; }

 private:
  std::filesystem::path base_;
  std::filesystem::path output_dir_;
};

// The place of the exported copy of `src_path`: the export folder joined with the source's
// path relative to the base (the common parent of the dropped files, else the root), or with
// its bare name when it lies outside the base. Lexical; never throws. Works the base out afresh
// on every call: a job placing many files builds one ExportPlacement instead.
std::filesystem::path _get_output_target_path(
    const std::filesystem::path& src_path, const std::filesystem::path& root_dir,
    std::string_view output_dir, const std::vector<std::filesystem::path>& dropped_file_paths);

// The backup name beside an exported copy: its full name with ".bak" appended.
std::filesystem::path backup_path_for(const std::filesystem::path& target);

// Makes the exported copy of `src_path` (creating its folder and every missing ancestor) and,
// with `backup`, a second copy under the backup name beside it, both from one read of the
// source. Returns the exported copy's path. Throws std::filesystem::filesystem_error on any
// failure; the source is never written.
std::filesystem::path _prepare_output_file(
    const std::filesystem::path& src_path, const std::filesystem::path& root_dir, bool backup,
    std::string_view output_dir, const std::vector<std::filesystem::path>& dropped_file_paths);

// The failure of a copy whose source no longer holds what the run read.
inline constexpr const char* CHANGED_SINCE_READ = "源文件在读取后已被修改，已跳过";

// Writes the exported copy of `src_path` from what a run read of it: `content` at the export
// place (the bytes of `source` when not `changed`) and, with `backup`, the bytes of `source`
// under the backup name beside it, so the backup is exactly what the run read. When `source`
// gave its bytes up, they are copied from the file again and checked against its hash: a file
// changed since the read throws std::runtime_error(CHANGED_SINCE_READ) and that place is not
// written. Each file goes through replace_file, so no exported name is ever left incomplete and
// no link standing there is written through. The backup is written first. The copy gets the
// source's permission bits and access time, and its modification time too unless `changed`.
// Returns the exported copy's path. Throws std::filesystem::filesystem_error on any other
// failure, and when a place reaches the source itself.
std::filesystem::path _write_output_file(
    const std::filesystem::path& src_path, const std::filesystem::path& root_dir, bool backup,
    std::string_view output_dir, const std::vector<std::filesystem::path>& dropped_file_paths,
    const FileContent& source, std::string_view content, bool changed);

// _write_output_file with the place taken from a placement built once for the job; the same
// contract otherwise.
std::filesystem::path _write_output_file(const ExportPlacement& placement,
                                         const std::filesystem::path& src_path, bool backup,
                                         const FileContent& source, std::string_view content,
                                         bool changed);

}  // namespace tessivo
