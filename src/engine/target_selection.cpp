// The file-name filter with its own wildcard matcher (the same on every platform), the
// breadth-before-depth folder walk, and the target list of a job.
#include "engine/target_selection.h"

#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/file_bytes.h"
#include "engine/file_query.h"
#include "engine/job_checks.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/text_util.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

constexpr std::size_t NONE = std::u32string::npos;

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

// Where the set opened by the "[" at `open` closes, or NONE when it never does. A "]" right
// after "[" or "[!" is a member, not the end.
std::size_t set_end(const std::u32string& pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == U'!') ++i;
  if (i < pattern.size() && pattern[i] == U']') ++i;
  while (i < pattern.size() && pattern[i] != U']') ++i;
  return i < pattern.size() ? i : NONE;
}

// True when `c` is in the set between `open` and `close`, negation applied.
bool set_matches(const std::u32string& pattern, std::size_t open, std::size_t close, char32_t c) {
  std::size_t i = open + 1;
  const bool negated = pattern[i] == U'!';
  if (negated) ++i;
  bool found = false;
  while (i < close) {
    const char32_t first = pattern[i];
    if (i + 2 < close && pattern[i + 1] == U'-') {
      if (first <= c && c <= pattern[i + 2]) found = true;
      i += 3;
    } else {
      if (first == c) found = true;
      ++i;
    }
  }
  return found != negated;
}

// Where the element of the pattern at `pi` ends when it matches `c` ("?", a set, or one
// ordinary character, an unclosed "[" included), or NONE when it does not match.
std::size_t match_element(const std::u32string& pattern, std::size_t pi, char32_t c) {
  if (pattern[pi] == U'?') return pi + 1;
  if (pattern[pi] == U'[') {
    const std::size_t close = set_end(pattern, pi);
    if (close != NONE) return set_matches(pattern, pi, close, c) ? close + 1 : NONE;
  }
  return pattern[pi] == c ? pi + 1 : NONE;
}

// True when `entry` is a folder to enter: a real folder, not a link to one. The type the listing
// gave is used when there is one, so that a folder whose own path is too long to be asked about
// is still entered, and reported when it cannot be listed.
bool is_folder_to_enter(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  if (entry.is_symlink(error) || error) return false;
  return entry.is_directory(error) && !error;
}

// The checks every candidate file passes, in both modes.
bool passes_file_checks(const std::filesystem::path& path, const JobSettings& settings,
                        const ExtSet& allowed_exts) {
  const std::string suffix = lower_suffix(path);
  if (allowed_exts.count(suffix) == 0) return false;
  if (!HAS_DOCX && suffix == DOCX_EXT) return false;
  return _match_file_name(path, settings.filters, settings.mode);
}

// True when the lower-cased name of `path` wildcard_match-es one of the lower-cased `patterns`.
bool name_matches_lowered(const std::filesystem::path& path,
                          const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  const std::string name = to_lower(path_name(path));
  for (const std::string& pattern : patterns) {
    if (wildcard_match(name, pattern)) return true;
  }
  return false;
}

}  // namespace

bool wildcard_match(std::string_view name, std::string_view pattern) {
  const std::u32string n = code_points(name);
  const std::u32string p = code_points(pattern);
  // Greedy matching with one backtrack point: every element other than "*" takes exactly one
  // code point, so the latest "*" is the only one that ever needs to take more.
  std::size_t ni = 0;
  std::size_t pi = 0;
  std::size_t star = NONE;
  std::size_t star_name = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      star_name = ni;
      continue;
    }
    if (pi < p.size()) {
      const std::size_t next = match_element(p, pi, n[ni]);
      if (next != NONE) {
        pi = next;
        ++ni;
        continue;
      }
    }
    if (star == NONE) return false;
    pi = star + 1;
    ni = ++star_name;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool _match_file_name(const std::filesystem::path& path, const std::vector<std::string>& filters,
                      std::string_view mode) {
  if (filters.empty()) return true;
  const std::string name = to_lower(path_name(path));
  for (const std::string& filter : filters) {
    const std::string lowered = to_lower(filter);
    if (mode == MATCH_EXACT) {
      if (name == lowered) return true;
    } else if (mode == MATCH_WILDCARD) {
      if (wildcard_match(name, lowered)) return true;
    } else if (name.find(lowered) != std::string::npos) {
      return true;
    }
  }
  return false;
}

namespace {

// Which folders below the root a walk passes by without entering, links aside.
class SkippedFolders {
 public:
  explicit SkippedFolders(const JobSettings& settings) {
    patterns_.reserve(settings.skip_folders.size());
    for (const std::string& pattern : settings.skip_folders) patterns_.push_back(to_lower(pattern));
    // The export folder is looked for by identity, and only when it can be met on the walk.
    if (settings.include_subfolders && !settings.output_dir.empty() &&
        lies_within(settings.output_dir, settings.root_dir)) {
      export_folder_ = platform::file_identity(settings.output_dir);
    }
  }

  // True when the walk does not enter `folder`, a real folder it met.
  bool skips(const std::filesystem::path& folder) const {
    if (name_matches_lowered(folder, patterns_)) return true;
    return export_folder_ && platform::file_identity(folder) == export_folder_;
  }

  // True when the name of `folder` alone keeps the walk out of it.
  bool skips_name(const std::filesystem::path& folder) const {
    return name_matches_lowered(folder, patterns_);
  }

 private:
  std::vector<std::string> patterns_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> export_folder_;
};

}  // namespace

void _iter_target_files(const JobSettings& settings, const StopFlag& stop,
                        const std::function<void(const std::filesystem::path&)>& emit,
                        const std::function<void(const std::filesystem::path&)>& unlisted) {
  const ExtSet allowed_exts = settings.allowed_exts;
  const bool include_subfolders = settings.include_subfolders;
  const SkippedFolders skipped(settings);

  // Lists one folder: handles each entry, and returns its subfolders in listing order. Sets
  // `stopped` when the stop flag ends the walk.
  bool stopped = false;
  auto list_folder = [&](const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> subfolders;
    // A stop set since the last entry keeps the next folder from being opened at all.
    if (stop.is_set()) {
      stopped = true;
      return subfolders;
    }
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
      if (stop.is_set()) {
        stopped = true;
        break;
      }
      const std::filesystem::directory_entry& entry = *it;
      if (include_subfolders && is_folder_to_enter(entry) && !skipped.skips(entry.path())) {
        subfolders.push_back(entry.path());
      }
      std::error_code type_error;
      if (!entry.is_regular_file(type_error) || type_error) continue;
      if (!passes_file_checks(entry.path(), settings, allowed_exts)) continue;
      emit(entry.path());
    }
    // Failing to open the folder and failing part-way through it both leave it unlisted.
    if (error && unlisted) unlisted(folder);
    return subfolders;
  };

  // A stack of subfolder lists, each with the index of the next one to enter, in place of
  // recursion so that depth costs no call stack.
  std::vector<std::pair<std::vector<std::filesystem::path>, std::size_t>> pending;
  pending.emplace_back(list_folder(settings.root_dir), 0);
  while (!stopped && !pending.empty()) {
    auto& [folders, next] = pending.back();
    if (next == folders.size()) {
      pending.pop_back();
      continue;
    }
    const std::filesystem::path folder = folders[next++];
    std::vector<std::filesystem::path> below = list_folder(folder);
    if (!below.empty()) pending.emplace_back(std::move(below), 0);
  }
}

namespace {

// The dropped files that are targets now, in their order.
std::vector<std::filesystem::path> dropped_targets(const JobSettings& settings) {
  std::vector<std::filesystem::path> targets;
  for (const std::filesystem::path& path : settings.dropped_file_paths) {
    if (is_existing_file(path) && passes_file_checks(path, settings, settings.allowed_exts)) {
      targets.push_back(path);
    }
  }
  return targets;
}

// The dropped files that pass the suffix and name checks but are gone or no regular file now
// (a folder aside), in their order and each once.
std::vector<MissedTarget> missed_dropped_files(const JobSettings& settings) {
  std::set<std::filesystem::path> seen;
  std::vector<MissedTarget> missed;
  for (const std::filesystem::path& path : settings.dropped_file_paths) {
    if (is_existing_file(path) || is_existing_directory(path)) continue;
    if (!passes_file_checks(path, settings, settings.allowed_exts)) continue;
    if (!seen.insert(path.lexically_normal()).second) continue;
    const std::string_view reason = unreadable_reason(path);
    missed.push_back(
        MissedTarget{path, reason == NOT_REGULAR_REASON ? NOT_REGULAR_REASON : MISSING_REASON});
  }
  return missed;
}

// Whether the walk enters each folder asked about, by its path's native text.
using FolderVerdicts = std::unordered_map<std::filesystem::path::string_type, bool>;

// Whether the walk of a folder job reaches `path`, a normal path, as far as its place is
// concerned: lexically below the root, directly in it while subfolders are off, and below no
// folder the walk passes by. Folders already asked about are remembered in `entered`.
bool in_walk(const std::filesystem::path& path, const JobSettings& settings,
             const SkippedFolders& skipped, FolderVerdicts& entered) {
  const std::optional<std::filesystem::path> relative =
      relative_to(path, settings.root_dir.lexically_normal());
  if (!relative || *relative == ".") return false;
  std::vector<std::filesystem::path> folders;
  for (const std::filesystem::path& part : *relative) folders.push_back(part);
  folders.pop_back();  // the file's own name
  if (!folders.empty() && !settings.include_subfolders) return false;
  for (const std::filesystem::path& name : folders) {
    if (skipped.skips_name(name)) return false;
  }
  std::filesystem::path folder = settings.root_dir;
  for (const std::filesystem::path& name : folders) {
    folder /= name;
    auto [known, added] = entered.try_emplace(folder.native(), true);
    if (added) {
      // A folder that cannot be asked about is left to the read to report.
      std::error_code error;
      const bool link =
          std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error)) && !error;
      known->second = !link && !skipped.skips(folder);
    }
    if (!known->second) return false;
  }
  return true;
}

}  // namespace

ChosenTargets _sort_chosen_targets(const JobSettings& settings) {
  ChosenTargets sorted;
  if (!settings.chosen_targets) return sorted;
  const bool dropped = !settings.dropped_file_paths.empty();
  std::set<std::filesystem::path> dropped_paths;
  for (const std::filesystem::path& path : settings.dropped_file_paths) {
    dropped_paths.insert(path.lexically_normal());
  }
  const SkippedFolders skipped(settings);
  FolderVerdicts entered;
  std::unordered_set<std::filesystem::path::string_type> seen;
  for (const std::filesystem::path& chosen : *settings.chosen_targets) {
    std::filesystem::path path = chosen.lexically_normal();
    if (!seen.insert(path.native()).second) continue;
    // Where it lies and what it is named come first: those would turn it away however it is.
    const bool taken_in =
        dropped ? dropped_paths.count(path) != 0 : in_walk(path, settings, skipped, entered);
    if (!taken_in || !passes_file_checks(path, settings, settings.allowed_exts)) {
      sorted.missed.push_back(MissedTarget{std::move(path), OUT_OF_SCOPE_REASON});
      continue;
    }
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::not_found) {
      sorted.missed.push_back(MissedTarget{std::move(path), MISSING_REASON});
    } else if (!error && type != std::filesystem::file_type::regular) {
      sorted.missed.push_back(MissedTarget{std::move(path), NOT_REGULAR_REASON});
    } else {
      sorted.targets.push_back(std::move(path));
    }
  }
  return sorted;
}

std::vector<std::filesystem::path> _resolve_targets(const JobSettings& settings,
                                                    const StopFlag& stop) {
  if (settings.chosen_targets) return _sort_chosen_targets(settings).targets;
  if (!settings.dropped_file_paths.empty()) return dropped_targets(settings);
  std::vector<std::filesystem::path> targets;
  _iter_target_files(settings, stop,
                     [&targets](const std::filesystem::path& path) { targets.push_back(path); });
  return targets;
}

void _for_each_target(const JobSettings& settings, const StopFlag& stop,
                      const std::function<void(const std::filesystem::path&)>& emit,
                      const std::function<void(const MissedTarget&)>& missed) {
  const auto each = [&](const std::vector<std::filesystem::path>& targets,
                        const std::vector<MissedTarget>& passed_over) {
    if (missed) {
      for (const MissedTarget& target : passed_over) missed(target);
    }
    for (const std::filesystem::path& target : targets) emit(target);
  };
  if (settings.chosen_targets) {
    const ChosenTargets chosen = _sort_chosen_targets(settings);
    each(chosen.targets, chosen.missed);
  } else if (!settings.dropped_file_paths.empty()) {
    each(dropped_targets(settings), missed_dropped_files(settings));
  } else if (missed) {
    _iter_target_files(settings, stop, emit, [&missed](const std::filesystem::path& folder) {
      missed(MissedTarget{folder, UNLISTED_FOLDER_REASON});
    });
  } else {
    _iter_target_files(settings, stop, emit);
  }
}

void MissedLines::add(std::size_t before, const MissedTarget& missed) {
  lines_.emplace_back(before,
                      "跳过（" + std::string(missed.reason) + "）：" + display_path(missed.path));
}

void MissedLines::post_until(std::size_t index, MessageQueue& queue) {
  for (; next_ < lines_.size() && lines_[next_].first <= index; ++next_) {
    queue.post_text(MSG_LOG, std::move(lines_[next_].second));
  }
}

}  // namespace tessivo
