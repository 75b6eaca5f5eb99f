// Lookups over the vocabulary tables and the result-row maker.
#include "engine/job_types.h"

#include "engine/path_terms.h"

namespace tessivo {

// Table lookups that turn ids, captions and file-type options into one another, each with a
// fallback for a missing key, plus the maker and hits text of result rows. The title repeats the
// address as a literal, so this assertion stops the build if the two drift apart.
static_assert(APP_TITLE.substr(0, 9) == "Tessivo  " && APP_TITLE.substr(9) == MAKER_URL);

// An unknown id comes back as the caller's own view, valid only as long as the caller's string.
std::string_view mode_display_name(std::string_view id) {
  return lookup(MODE_NAME_MAP, id).value_or(id);
}

// Captions must equal the keys of NAME_MODE_MAP byte for byte; one changed only in MODE_NAME_MAP
// would silently select replace.
std::string_view mode_from_display_name(std::string_view name) {
  return lookup(NAME_MODE_MAP, name).value_or(MODE_REPLACE);
}

std::string_view mode_description(std::string_view id) {
  return lookup(MODE_DESC_MAP, id).value_or(std::string_view());
}

std::string_view run_button_caption(std::string_view id) {
  return lookup(MODE_NAME_MAP, id).value_or(RUN_BUTTON_FALLBACK);
}

std::string_view match_mode_display_name(std::string_view id) {
  return lookup(MATCH_MODE_NAME_MAP, id).value_or(id);
}

ExtSet _allowed_exts(std::string_view option) {
  // The single-type options and their extensions; the two groups are handled below.
  static constexpr NameTable<13> SINGLE_TYPES = {{
      {"PY", ".py"},
      {"TXT", ".txt"},
      {"MD", ".md"},
      {"JSON", ".json"},
      {"YAML", ".yaml .yml"},
      {"INI/CFG", ".ini .cfg"},
      {"CSV", ".csv"},
      {"LOG", ".log"},
      {"XML", ".xml"},
      {"HTML", ".html .htm"},
      {"CSS", ".css"},
      {"JS/TS", ".js .ts"},
      {FILE_TYPE_DOCX, DOCX_EXT},
  }};
  if (option == FILE_TYPE_TEXT) return ExtSet(EXT_GROUP_TEXT.begin(), EXT_GROUP_TEXT.end());
  const auto exts = lookup(SINGLE_TYPES, option);
  // FILE_TYPE_ALL has no table entry, so it lands here along with unknown options.
  if (!exts) return ExtSet(EXT_GROUP_ALL.begin(), EXT_GROUP_ALL.end());
  ExtSet out;
  std::string_view rest = *exts;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    out.emplace(rest.substr(0, blank));
    // ".yaml .yml" leaves ".yml", then nothing. Without the npos case, npos + 1 wraps to 0 and the
    // loop never ends.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return out;
}

ScanItem _make_item(const std::filesystem::path& path, std::string_view encoding,
                    std::optional<std::size_t> hits, std::string_view status) {
  std::string suffix = lower_suffix(path);
  if (!suffix.empty()) suffix.erase(0, 1);
  return ScanItem{path, std::move(suffix), std::string(encoding), hits, std::string(status)};
}

// Tests presence, not value: a counted zero gives "0".
std::string hits_text(const ScanItem& item) {
  return item.hits ? std::to_string(*item.hits) : std::string(HITS_UNCOUNTED);
}

}  // namespace tessivo
