// Checks on the user's settings before a job: where the export folder really is, and whether
// the texts a job writes can be stored.
#include "engine/job_checks.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <system_error>

#include "engine/export_placement.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// More links than this on one path count as a loop, as the kernel's own limit does.
constexpr int MAX_LINKS = 40;

// The named components of an absolute path, without empty or "." ones.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") out.push_back(part);
  }
  return out;
}

// The platform's own resolution of an existing path (links, junctions, the true spelling),
// or `path` itself when it cannot give one.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  return error ? path : real;
}

// Resolves `absolute` one component at a time. Existing components are resolved by the
// platform; a link that points nowhere yet is followed by hand, since a folder created through
// it lands at its target. Nothing when links loop.
std::optional<fs::path> resolve_absolute(const fs::path& absolute) {
  fs::path current = canonical_or_same(absolute.root_path());
  std::deque<fs::path> pending;
  for (fs::path& part : components(absolute)) pending.push_back(std::move(part));
  int links = 0;
  std::error_code error;
  while (!pending.empty()) {
    const fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    // `current` holds no links, so its lexical parent is its physical one.
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path candidate = current / part;
    if (fs::exists(candidate, error)) {
      current = canonical_or_same(candidate);
      continue;
    }
    if (!fs::is_symlink(fs::symlink_status(candidate, error))) {
      current = std::move(candidate);
      continue;
    }
    if (++links > MAX_LINKS) return std::nullopt;
    const fs::path target = fs::read_symlink(candidate, error);
    if (error) {
      current = std::move(candidate);
      continue;
    }
    if (target.has_root_path()) current = canonical_or_same(target.root_path());
    std::vector<fs::path> target_parts = components(target);
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return current;
}

bool same_components(const std::vector<fs::path>& a, const std::vector<fs::path>& b,
                     std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!platform::same_path_component(a[i], b[i])) return false;
  }
  return true;
}

// Both paths resolved already.
bool resolved_within(const fs::path& inner, const fs::path& outer) {
  if (!platform::same_path_component(inner.root_name(), outer.root_name())) return false;
  const std::vector<fs::path> inner_parts = components(inner);
  const std::vector<fs::path> outer_parts = components(outer);
  return outer_parts.size() <= inner_parts.size() &&
         same_components(inner_parts, outer_parts, outer_parts.size());
}

bool resolved_same(const fs::path& a, const fs::path& b) {
  return resolved_within(a, b) && resolved_within(b, a);
}

std::string code_point_text(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

std::string byte_text(unsigned char byte) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(byte));
  return buffer;
}

bool xml_refuses(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n' && c != U'\r' && c != U'\v';
  return c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

fs::path resolved_path(const fs::path& path) {
  fs::path absolute;
  try {
    std::error_code error;
    absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal();
    if (std::optional<fs::path> resolved = resolve_absolute(absolute)) return *resolved;
    return absolute.lexically_normal();
  } catch (const std::exception&) {
    return absolute.empty() ? path : absolute;
  }
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  try {
    return resolved_within(resolved_path(inner), resolved_path(outer));
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> export_folder_conflict(const fs::path& root_dir,
                                                  const fs::path& output_dir,
                                                  const std::vector<fs::path>& dropped_file_paths) {
  try {
    const fs::path output = resolved_path(output_dir);
    if (dropped_file_paths.empty()) {
      if (!resolved_within(output, resolved_path(root_dir))) return std::nullopt;
      return "导出目录不能是源文件夹，也不能位于源文件夹之内，否则导出的副本会写进源文件夹。\n\n源文件夹：" +
             display_path(root_dir) + "\n导出目录：" + display_path(output_dir) +
             "\n\n请另选导出目录。";
    }
    const std::string message =
        "导出目录位于拖入文件所在的文件夹之内，导出的副本可能覆盖那里的文件。\n\n导出目录：" +
        display_path(output_dir) + "\n\n请另选导出目录，或点击“恢复默认”。";
    // A dropped file inside the export folder could be overwritten by a copy, whatever the
    // folder is; that holds for the default folder too (files dropped out of an earlier run).
    for (const fs::path& file : dropped_file_paths) {
      if (resolved_within(resolved_path(file), output)) return message;
    }
    const fs::path default_dir = _default_output_path(root_dir, dropped_file_paths);
    if (!default_dir.empty() && resolved_same(output, resolved_path(default_dir))) {
      return std::nullopt;
    }
    for (const fs::path& file : dropped_file_paths) {
      if (resolved_within(output, resolved_path(path_parent(file)))) return message;
    }
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> unstorable_character(std::string_view text, bool for_docx) {
  try {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const Utf8Sequence sequence = decode_utf8(text, pos);
      if (!sequence.valid) {
        if (const std::optional<char32_t> surrogate = encoded_surrogate(text, pos)) {
          return code_point_text(*surrogate) + "（单独的代理字符，任何编码都无法保存）";
        }
        return "字节 " + byte_text(static_cast<unsigned char>(text[pos])) + "（无效的 UTF-8 编码）";
      }
      pos += sequence.length;
      const char32_t c = sequence.code_point;
      if (!for_docx || !xml_refuses(c)) continue;
      if (c < 0x20) return code_point_text(c) + "（XML 文档不允许的控制字符）";
      return code_point_text(c) + "（XML 文档不允许的非字符）";
    }
    return std::nullopt;
  } catch (const std::exception&) {
    // Out of memory: refuse without a description rather than let the text through.
    return "";
  }
}

}  // namespace tessivo
