// Lexical path terms; nothing here touches the file system. The UTF-8 conversions are the
// platform's (path_terms_posix.cpp, path_terms_win32.cpp).
#include "engine/path_terms.h"

#include "engine/platform.h"
#include "engine/text_util.h"

namespace tessivo {

namespace {

// A path split into its anchor (root name and root directory) and its named components, with
// empty and "." components left out.
struct SplitPath {
  fs::path root_name;
  fs::path root_directory;
  std::vector<fs::path> parts;
};

// Iterating a path with a trailing separator gives an empty last element, so `/a//b/./` yields
// just `a` and `b`. A `..` stays as a component, because dropping it with the name before it could
// change which file is meant when that name is a symbolic link.
SplitPath split(const fs::path& path) {
  SplitPath out{path.root_name(), path.root_directory(), {}};
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    out.parts.push_back(part);
  }
  return out;
}

fs::path join(const SplitPath& split_path, std::size_t count) {
  fs::path out = split_path.root_name;
  // Appended as text, so an empty root directory adds no separator and a drive-relative `C:foo`
  // does not turn into `C:\foo`.
  out += split_path.root_directory;
  for (std::size_t i = 0; i < count; ++i) out /= split_path.parts[i];
  // Reached only with no anchor and no components taken; a root such as `/` is not empty and stays
  // as it is.
  if (out.empty()) out = ".";
  return out;
}

bool same_anchor(const SplitPath& a, const SplitPath& b) {
  // Root directories are compared by presence alone, which keeps `/a` and `a` apart however the
  // separator is written.
  return platform::same_path_component(a.root_name, b.root_name) &&
         a.root_directory.empty() == b.root_directory.empty();
}

std::size_t last_dot_of_suffix(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // `.profile`, `name.` and `..` have no suffix by this test, while `a.tar.gz` gives 5, the dot of
  // `.gz`.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string::npos;
  return dot;
}

}  // namespace

fs::path normal_path(const fs::path& path) {
  // Without this return, join would turn the empty path into ".".
  if (path.empty()) return {};
  const SplitPath parts = split(path);
  return join(parts, parts.parts.size()).make_preferred();
}

std::string display_path(const fs::path& path) { return path_display_text(normal_path(path)); }

std::string path_name(const fs::path& path) {
  const SplitPath parts = split(path);
  if (parts.parts.empty()) return {};
  return path_to_utf8(parts.parts.back());
}

std::string path_suffix(const fs::path& path) {
  const std::string name = path_name(path);
  const std::size_t dot = last_dot_of_suffix(name);
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string path_stem(const fs::path& path) {
  const std::string name = path_name(path);
  const std::size_t dot = last_dot_of_suffix(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string lower_suffix(const fs::path& path) { return to_lower(path_suffix(path)); }

fs::path path_parent(const fs::path& path) {
  const SplitPath parts = split(path);
  // An empty list must leave here, since the size minus one below would wrap around.
  if (parts.parts.empty()) return join(parts, 0);
  return join(parts, parts.parts.size() - 1);
}

std::optional<fs::path> common_path(const std::vector<fs::path>& paths) {
  if (paths.empty()) return std::nullopt;
  const SplitPath first = split(paths.front());
  // Can only shrink from here: for `/a/b/c`, `/a/b/d` and `/a/x` it goes 3, 2, 1, giving `/a`. The
  // result takes its spelling from the first path, and relative paths with nothing in common give
  // ".".
  std::size_t common = first.parts.size();
  for (const fs::path& path : paths) {
    const SplitPath other = split(path);
    if (!same_anchor(first, other)) return std::nullopt;
    std::size_t i = 0;
    while (i < common && i < other.parts.size() &&
           platform::same_path_component(first.parts[i], other.parts[i])) {
      ++i;
    }
    common = i;
  }
  return join(first, common);
}

std::optional<fs::path> relative_to(const fs::path& path, const fs::path& base) {
  const SplitPath target = split(path);
  const SplitPath anchor = split(base);
  // The length test also keeps `target.parts[i]` in range in the loop below.
  if (!same_anchor(target, anchor) || anchor.parts.size() > target.parts.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < anchor.parts.size(); ++i) {
    if (!platform::same_path_component(target.parts[i], anchor.parts[i])) return std::nullopt;
  }
  fs::path rest;
  for (std::size_t i = anchor.parts.size(); i < target.parts.size(); ++i) rest /= target.parts[i];
  if (rest.empty()) rest = ".";
  return rest;
}

}  // namespace tessivo
