// The file-name filter with its own wildcard matcher (the same on every platform), the
// breadth-before-depth folder walk, and the target list of a job.
#include "engine/target_selection.h"

#include <map>
#include <set>
#include <system_error>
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

// True when `entry` is a folder to enter: a real folder, not a link to one.
bool is_folder_to_enter(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const std::filesystem::file_status status = entry.symlink_status(error);
  return !error && std::filesystem::is_directory(status);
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

void _iter_target_files(const JobSettings& settings, const StopFlag& stop,
                        const std::function<void(const std::filesystem::path&)>& emit) {
  const ExtSet allowed_exts = settings.allowed_exts;
  const bool include_subfolders = settings.include_subfolders;
  std::vector<std::string> skip_patterns;
  skip_patterns.reserve(settings.skip_folders.size());
  for (const std::string& pattern : settings.skip_folders) {
    skip_patterns.push_back(to_lower(pattern));
  }
  // The export folder is looked for by identity, and only when it can be met on the walk.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> export_folder;
  if (include_subfolders && !settings.output_dir.empty() &&
      lies_within(settings.output_dir, settings.root_dir)) {
    export_folder = platform::file_identity(settings.output_dir);
  }
  auto skipped = [&](const std::filesystem::path& folder) {
    if (name_matches_lowered(folder, skip_patterns)) return true;
    return export_folder && platform::file_identity(folder) == export_folder;
  };

  // Lists one folder: handles each entry, and returns its subfolders in listing order. Sets
  // `stopped` when the stop flag ends the walk.
  bool stopped = false;
  auto list_folder = [&](const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> subfolders;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
      if (stop.is_set()) {
        stopped = true;
        break;
      }
      const std::filesystem::directory_entry& entry = *it;
      if (include_subfolders && is_folder_to_enter(entry) && !skipped(entry.path())) {
        subfolders.push_back(entry.path());
      }
      std::error_code type_error;
      if (!entry.is_regular_file(type_error) || type_error) continue;
      if (!passes_file_checks(entry.path(), settings, allowed_exts)) continue;
      emit(entry.path());
    }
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

// The usual target list of `settings`, chosen files aside.
std::vector<std::filesystem::path> all_targets(const JobSettings& settings, const StopFlag& stop) {
  std::vector<std::filesystem::path> targets;
  if (!settings.dropped_file_paths.empty()) {
    for (const std::filesystem::path& path : settings.dropped_file_paths) {
      if (is_existing_file(path) && passes_file_checks(path, settings, settings.allowed_exts)) {
        targets.push_back(path);
      }
    }
    return targets;
  }
  _iter_target_files(settings, stop,
                     [&targets](const std::filesystem::path& path) { targets.push_back(path); });
  return targets;
}

}  // namespace

std::vector<std::filesystem::path> _resolve_targets(const JobSettings& settings,
                                                    const StopFlag& stop) {
  std::vector<std::filesystem::path> targets = all_targets(settings, stop);
  if (!settings.chosen_targets) return targets;
  // Paths are compared in their normal form, so a chosen row matches however its folder was
  // spelled; each target is taken once, at the place of its first choice.
  std::map<std::filesystem::path, const std::filesystem::path*> found;
  for (const std::filesystem::path& target : targets) {
    found.emplace(target.lexically_normal(), &target);
  }
  std::vector<std::filesystem::path> chosen;
  for (const std::filesystem::path& path : *settings.chosen_targets) {
    const auto entry = found.find(path.lexically_normal());
    if (entry == found.end() || entry->second == nullptr) continue;
    chosen.push_back(*entry->second);
    entry->second = nullptr;
  }
  return chosen;
}

void _for_each_target(const JobSettings& settings, const StopFlag& stop,
                      const std::function<void(const std::filesystem::path&)>& emit) {
  if (settings.dropped_file_paths.empty() && !settings.chosen_targets) {
    _iter_target_files(settings, stop, emit);
    return;
  }
  for (const std::filesystem::path& target : _resolve_targets(settings, stop)) emit(target);
}

std::vector<MissedTarget> _missed_targets(const JobSettings& settings) {
  const bool dropped = !settings.dropped_file_paths.empty();
  if (!dropped && !settings.chosen_targets) return {};
  const std::vector<std::filesystem::path>& named =
      settings.chosen_targets ? *settings.chosen_targets : settings.dropped_file_paths;
  std::set<std::filesystem::path> dropped_paths;
  for (const std::filesystem::path& path : settings.dropped_file_paths) {
    dropped_paths.insert(path.lexically_normal());
  }
  std::set<std::filesystem::path> seen;
  std::vector<MissedTarget> missed;
  for (const std::filesystem::path& path : named) {
    if (is_existing_file(path) || is_existing_directory(path)) continue;
    const bool in_job = dropped ? dropped_paths.count(path.lexically_normal()) != 0
                                : lies_within(path, settings.root_dir);
    if (!in_job || !passes_file_checks(path, settings, settings.allowed_exts)) continue;
    if (!seen.insert(path.lexically_normal()).second) continue;
    const std::string_view reason = unreadable_reason(path);
    missed.push_back(
        MissedTarget{path, reason == NOT_REGULAR_REASON ? NOT_REGULAR_REASON : MISSING_REASON});
  }
  return missed;
}

}  // namespace tessivo
