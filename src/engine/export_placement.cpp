// The three placement rules for exported copies.
#include "engine/export_placement.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/file_bytes.h"
#include "engine/file_query.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

std::vector<fs::path> parents_of(const std::vector<fs::path>& files) {
  std::vector<fs::path> parents;
  parents.reserve(files.size());
  for (const fs::path& file : files) parents.push_back(path_parent(file));
  return parents;
}

fs::path with_name_suffix(const fs::path& folder, std::string_view name) {
  return folder / path_from_utf8(std::string(name) + std::string(OUTPUT_SUFFIX));
}

}  // namespace

// An empty root ends the matter even when files were dropped. Otherwise dropped files outrank the
// root: one dropped file /a/b.txt gives /a/b_处理结果, whatever folder the root names.
fs::path _default_output_path(const fs::path& root,
                              const std::vector<fs::path>& dropped_file_paths) {
  if (root.empty()) return {};
  fs::path result;
  if (dropped_file_paths.size() == 1) {
    const fs::path& file = dropped_file_paths.front();
    result = with_name_suffix(path_parent(file), path_stem(file));
  } else if (!dropped_file_paths.empty()) {
    const std::optional<fs::path> common = common_path(parents_of(dropped_file_paths));
    // The file system is asked about the root only when the dropped files have no common parent. A
    // root that is a file cannot hold a folder, so its parent serves instead.
    const fs::path base = common ? *common : is_existing_directory(root) ? root : path_parent(root);
    result = base / path_from_utf8(DROPPED_OUTPUT_NAME);
  } else if (is_existing_file(root)) {
    result = with_name_suffix(path_parent(root), path_stem(root));
  } else {
    // A root that does not exist also ends here. The full name is kept, so a folder v1.2 gives
    // v1.2_处理结果, where the stem would cut it to v1.
    result = with_name_suffix(path_parent(root), path_name(root));
  }
  return normal_path(result);
}

std::string _default_output_dir(std::string_view root_value,
                                const std::vector<fs::path>& dropped_file_paths) {
  const std::string trimmed = trim(root_value);
  if (trimmed.empty()) return {};
  return path_display_text(_default_output_path(path_from_utf8(trimmed), dropped_file_paths));
}

ExportPlacement::ExportPlacement(const fs::path& root_dir, std::string_view output_dir,
                                 const std::vector<fs::path>& dropped_file_paths)
    : base_(root_dir), output_dir_(path_from_utf8(trim(output_dir))) {
  if (!dropped_file_paths.empty()) {
    // The common parent replaces root_dir as the base. Dropping /a/x/1.txt and /a/y/2.txt makes it
    // /a, so the copies land at x/1.txt and y/2.txt below the export folder.
    if (std::optional<fs::path> common = common_path(parents_of(dropped_file_paths))) {
      base_ = std::move(*common);
    }
  }
}

ExportPlacement ExportPlacement::exact(const fs::path& root_dir, const fs::path& output_dir,
                                       const std::vector<fs::path>& dropped_file_paths) {
  // The constructor is used here for the base alone. The export folder is set afterwards because
  // passing it through the constructor would trim its name.
  ExportPlacement placement(root_dir, std::string_view(), dropped_file_paths);
  placement.output_dir_ = output_dir;
  return placement;
}

fs::path ExportPlacement::target_for(const fs::path& src_path) const {
  const std::optional<fs::path> relative = relative_to(src_path, base_);
  // With base /a and export folder /out, /a/x/1.txt goes to /out/x/1.txt, while /b/2.txt, outside
  // the base, goes to /out/2.txt.
  return normal_path(output_dir_ / (relative ? *relative : path_from_utf8(path_name(src_path))));
}

fs::path _get_output_target_path(const fs::path& src_path, const fs::path& root_dir,
                                 std::string_view output_dir,
                                 const std::vector<fs::path>& dropped_file_paths) {
  return ExportPlacement(root_dir, output_dir, dropped_file_paths).target_for(src_path);
}

fs::path backup_path_for(const fs::path& target) {
  fs::path backup = target;
  // Appending with += extends the last name itself, so n.txt becomes n.txt.bak; /= would add a new
  // path component instead.
  backup += path_from_utf8(BACKUP_SUFFIX);
  return backup;
}

namespace {

// Refuses a place that reaches the source itself: the same file (also through a hard link or a
// linked folder) or, when the place is a symbolic link, that very link. A link to anything else
// is replaced by the write, never written through, so it is let be.
void refuse_same_file(const fs::path& src, const fs::path& dst) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(dst, error);
  if (error || !fs::exists(status)) return;
  // For a link, calling equivalent on the two full paths would follow it and also refuse a link
  // that merely points at the source. Comparing the name and the parent folder finds only the case
  // where the link is the source path itself.
  const bool same = fs::is_symlink(status)
                        ? path_name(src) == path_name(dst) &&
                              fs::equivalent(path_parent(src), path_parent(dst), error)
                        : fs::equivalent(src, dst, error);
  if (same && !error) {
    throw fs::filesystem_error("cannot copy a file onto itself", src, dst,
                               std::make_error_code(std::errc::file_exists));
  }
}

FileContent read_source(const fs::path& src) {
  FileContent content;
  switch (read_whole_file(src, FILE_SIZE_LIMIT, content)) {
    case ReadResult::ok:
      return content;
    case ReadResult::too_large:
      throw fs::filesystem_error("cannot copy", src,
                                 std::make_error_code(std::errc::file_too_large));
    case ReadResult::unreadable:
      break;
  }
  // Ask again for the reason the file could not be read.
  std::error_code error;
  const fs::file_status status = fs::status(src, error);
  // A folder or FIFO in the file's place raises no system error of its own and gets
  // invalid_argument; a regular file whose status can be read ends up as io_error.
  if (!error && !fs::is_regular_file(status))
    error = std::make_error_code(std::errc::invalid_argument);
  throw fs::filesystem_error("cannot copy", src,
                             error ? error : std::make_error_code(std::errc::io_error));
}

// Puts a fresh copy of `src` at `place` when the bytes read of it were given up, checking on
// the way that the file still holds exactly what was read.
void copy_as_read(const fs::path& src, const fs::path& place, const FileContent& source,
                  bool keep_modify_time) {
  // An ifstream would wait for ever on a FIFO put in the file's place; whatever stands there
  // now that is no regular file is not what was read.
  if (!is_existing_file(src)) throw std::runtime_error(CHANGED_SINCE_READ);
  std::ifstream in(src, std::ios::binary);
  if (!in)
    throw fs::filesystem_error("cannot copy", src, std::make_error_code(std::errc::io_error));
  // Pieces of 8 MiB bound the memory used. A 20 MiB file comes as two full pieces and a last one
  // of 4 MiB; a file of exactly 8 MiB gives one full piece and then an empty last one, which still
  // runs the hash check.
  std::string piece(std::size_t{8} << 20, '\0');
  ContentHasher hasher;
  bool ended = false;
  replace_file_from(
      place,
      [&]() -> std::optional<std::string_view> {
        if (ended) return std::nullopt;
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A read error also delivers a short count, so it must be told apart before that count is
        // taken for the end of the file.
        if (in.bad()) {
          throw fs::filesystem_error("cannot copy", src, std::make_error_code(std::errc::io_error));
        }
        if (got < piece.size()) {
          ended = true;
          // The hash is compared before the last piece is handed over. Throwing here makes
          // replace_file_from drop its temporary file, so the earlier pieces never reach `place`.
          hasher.add(std::string_view(piece).substr(0, got));
          // What the copy would hold is not what the run read: refuse rather than mislead.
          if (hasher.value() != source.hash) throw std::runtime_error(CHANGED_SINCE_READ);
          return std::string_view(piece).substr(0, got);
        }
        hasher.add(piece);
        return std::string_view(piece);
      },
      source.attributes, keep_modify_time);
}

}  // namespace

fs::path _prepare_output_file(const fs::path& src_path, const fs::path& root_dir, bool backup,
                              std::string_view output_dir,
                              const std::vector<fs::path>& dropped_file_paths) {
  // This content still holds its bytes, so the call below writes both files from memory without a
  // second read.
  const FileContent source = read_source(src_path);
  return _write_output_file(src_path, root_dir, backup, output_dir, dropped_file_paths, source,
                            source.bytes, false);
}

fs::path _write_output_file(const fs::path& src_path, const fs::path& root_dir, bool backup,
                            std::string_view output_dir,
                            const std::vector<fs::path>& dropped_file_paths,
                            const FileContent& source, std::string_view content, bool changed) {
  return _write_output_file(ExportPlacement(root_dir, output_dir, dropped_file_paths), src_path,
                            backup, source, content, changed);
}

fs::path _write_output_file(const ExportPlacement& placement, const fs::path& src_path, bool backup,
                            const FileContent& source, std::string_view content, bool changed) {
  fs::path target = placement.target_for(src_path);
  fs::create_directories(path_parent(target));
  refuse_same_file(src_path, target);
  if (backup) {
    const fs::path backup_place = backup_path_for(target);
    // Checked on its own, as the backup name can be a hard link to the source even when the target
    // is not.
    refuse_same_file(src_path, backup_place);
    // Released bytes are an empty string; writing them would leave an empty backup, so the file is
    // read again.
    if (source.released) {
      copy_as_read(src_path, backup_place, source, true);
    } else {
      replace_file(backup_place, source.bytes, source.attributes, true);
    }
  }
  // In this branch `content` is not used, since the bytes must come from the source again. Changed
  // content is supplied by the caller and needs no second read. A failed backup has already thrown
  // by now, leaving the target untouched.
  if (!changed && source.released) {
    copy_as_read(src_path, target, source, true);
  } else {
    replace_file(target, content, source.attributes, !changed);
  }
  return target;
}

}  // namespace tessivo
