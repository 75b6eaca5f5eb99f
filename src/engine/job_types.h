// The vocabulary shared by the jobs and the window: operations, file types, match modes,
// statuses, feature flags, and the records that cross from window to job and back.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/keyword_match.h"

namespace tessivo {

// A constant table of key/value pairs in display order.
template <std::size_t N>
using NameTable = std::array<std::pair<std::string_view, std::string_view>, N>;

// Returns the value stored under `key`, or nothing when the table has no such key.
template <std::size_t N>
constexpr std::optional<std::string_view> lookup(const NameTable<N>& table, std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// ---- Operations -------------------------------------------------------------------------

inline constexpr std::string_view MODE_FIND = "find";
inline constexpr std::string_view MODE_REPLACE = "replace";
inline constexpr std::string_view MODE_DELETE = "delete";
inline constexpr std::string_view MODE_ADD_START = "add_start";
inline constexpr std::string_view MODE_ADD_END = "add_end";
inline constexpr std::string_view DEFAULT_OPERATION = MODE_REPLACE;

// Operation id -> display name, in the order of the operation combobox.
inline constexpr NameTable<5> MODE_NAME_MAP = {{
    {MODE_FIND, "仅查找（预览）"},
    {MODE_REPLACE, "查找并替换"},
    {MODE_DELETE, "删除关键词"},
    {MODE_ADD_START, "开头添加"},
    {MODE_ADD_END, "结尾添加"},
}};

// Display name -> operation id: the inverse of MODE_NAME_MAP.
inline constexpr NameTable<5> NAME_MODE_MAP = {{
    {"仅查找（预览）", MODE_FIND},
    {"查找并替换", MODE_REPLACE},
    {"删除关键词", MODE_DELETE},
    {"开头添加", MODE_ADD_START},
    {"结尾添加", MODE_ADD_END},
}};

inline constexpr NameTable<5> MODE_DESC_MAP = {{
    {MODE_FIND, "只扫描并列出命中的文件，不改动原文件。"},
    {MODE_REPLACE, "把“查找内容”替换成“替换为”。适合网址/文本/配置项批量替换。"},
    {MODE_DELETE, "删除命中的关键词内容（等价于替换为空）。"},
    {MODE_ADD_START, "在目标文件内容开头添加一段固定文本。"},
    {MODE_ADD_END, "在目标文件内容结尾添加一段固定文本。"},
}};

// The caption of the run button for an operation that has no display name.
inline constexpr std::string_view RUN_BUTTON_FALLBACK = "开始执行";

// Returns the display name of an operation id, or the id itself when it has none.
std::string_view mode_display_name(std::string_view id);
// Returns the operation id of a display name, or "replace" for a name outside the table.
std::string_view mode_from_display_name(std::string_view name);
// Returns the description of an operation id, or the empty text when it has none.
std::string_view mode_description(std::string_view id);
// Returns the run button's caption for an operation id: its display name, else "开始执行".
std::string_view run_button_caption(std::string_view id);

// ---- File types -------------------------------------------------------------------------

using ExtSet = std::set<std::string>;

inline constexpr std::string_view FILE_TYPE_ALL = "全部（含DOCX）";
inline constexpr std::string_view FILE_TYPE_TEXT = "全部文本（不含DOCX）";
inline constexpr std::string_view FILE_TYPE_DOCX = "DOCX";
inline constexpr std::string_view DEFAULT_FILE_TYPE = FILE_TYPE_ALL;

// The choices of the file-type combobox, in order.
inline constexpr std::array<std::string_view, 15> FILE_TYPE_OPTIONS = {
    FILE_TYPE_ALL, FILE_TYPE_TEXT, "PY",  "TXT",  "MD",  "JSON",  "YAML",         "INI/CFG",
    "CSV",         "LOG",          "XML", "HTML", "CSS", "JS/TS", FILE_TYPE_DOCX,
};

inline constexpr std::string_view DOCX_EXT = ".docx";

// The extensions handled as plain text, sorted.
inline constexpr std::array<std::string_view, 16> EXT_GROUP_TEXT = {
    ".cfg", ".css", ".csv", ".htm", ".html", ".ini", ".js",   ".json",
    ".log", ".md",  ".py",  ".ts",  ".txt",  ".xml", ".yaml", ".yml",
};

// Every extension a job can take: the text group and .docx.
inline constexpr std::array<std::string_view, 17> EXT_GROUP_ALL = {
    ".cfg", ".css", ".csv", ".docx", ".htm", ".html", ".ini",  ".js",  ".json",
    ".log", ".md",  ".py",  ".ts",   ".txt", ".xml",  ".yaml", ".yml",
};

// Lower-case extension -> the file-type option that a drop of such files selects.
inline constexpr NameTable<17> EXT_FILE_TYPE_MAP = {{
    {".py", "PY"},
    {".txt", "TXT"},
    {".md", "MD"},
    {".json", "JSON"},
    {".yaml", "YAML"},
    {".yml", "YAML"},
    {".ini", "INI/CFG"},
    {".cfg", "INI/CFG"},
    {".csv", "CSV"},
    {".log", "LOG"},
    {".xml", "XML"},
    {".html", "HTML"},
    {".htm", "HTML"},
    {".css", "CSS"},
    {".js", "JS/TS"},
    {".ts", "JS/TS"},
    {DOCX_EXT, FILE_TYPE_DOCX},
}};

// Returns a new set of the lower-case extensions (with their dot) that a file-type option
// allows; an unknown or empty option allows EXT_GROUP_ALL.
ExtSet _allowed_exts(std::string_view option);

// ---- File-name match modes ----------------------------------------------------------------

inline constexpr std::string_view MATCH_CONTAINS = "contains";
inline constexpr std::string_view MATCH_EXACT = "exact";
inline constexpr std::string_view MATCH_WILDCARD = "wildcard";
inline constexpr std::string_view DEFAULT_MATCH_MODE = MATCH_CONTAINS;

inline constexpr NameTable<3> MATCH_MODE_NAME_MAP = {{
    {MATCH_CONTAINS, "包含关键词"},
    {MATCH_EXACT, "完全匹配"},
    {MATCH_WILDCARD, "通配符匹配"},
}};

// Returns the display name of a match mode id, or the id itself when it has none.
std::string_view match_mode_display_name(std::string_view id);

// ---- Result statuses ----------------------------------------------------------------------

inline constexpr std::string_view STATUS_PENDING = "待处理";
inline constexpr std::string_view STATUS_EXPORTED = "已导出";
inline constexpr std::string_view STATUS_IMPORTED = "已导入";
// A scan row whose text no encoding decodes without loss: a run passes it over.
inline constexpr std::string_view STATUS_LOSSY = "无法无损解码";

// ---- Encodings ----------------------------------------------------------------------------

// The encodings tried after the detector's guess, in order.
inline constexpr std::array<std::string_view, 4> ENCODINGS = {"utf-8", "utf-8-sig", "gbk",
                                                              "gb18030"};
inline constexpr std::string_view ENCODING_DOCX = "docx";
inline constexpr std::string_view ENCODING_UNREAD = "-";
// The hits column of a row that has not been counted.
inline constexpr std::string_view HITS_UNCOUNTED = "-";

// ---- Feature flags and title --------------------------------------------------------------

#ifndef TESSIVO_WITH_DOCX
#define TESSIVO_WITH_DOCX 1
#endif
#ifndef TESSIVO_WITH_CHARDET
#define TESSIVO_WITH_CHARDET 1
#endif

// The DOCX component is built in.
inline constexpr bool HAS_DOCX = TESSIVO_WITH_DOCX != 0;
// The encoding detector is built in.
inline constexpr bool HAS_CHARDET = TESSIVO_WITH_CHARDET != 0;
// The drag-and-drop extension loaded. Written once by the program entry, before the window is
// built, and only read afterwards.
inline bool HAS_DND = false;

// The name of the drag-and-drop extension, shown when it is missing.
inline constexpr std::string_view DND_PACKAGE_NAME = "tkdnd";
// The name of the DOCX component, shown when it is missing.
inline constexpr std::string_view DOCX_COMPONENT_NAME = "libzip + pugixml";

inline constexpr std::string_view MAKER_URL = "https://tessivo.cn";
// "Tessivo", two spaces, the maker's web address: the title of the window and every box.
inline constexpr std::string_view APP_TITLE = "Tessivo  https://tessivo.cn";

// ---- Records ------------------------------------------------------------------------------

// One result row. `hits` is empty for an imported file not yet counted (shown as "-").
struct ScanItem {
  std::filesystem::path path;
  std::string file_type;
  std::string encoding;
  std::optional<std::size_t> hits;
  std::string status{STATUS_PENDING};
};

// Builds a result row, deriving `file_type` from the path's lower-cased suffix without its dot.
ScanItem _make_item(const std::filesystem::path& path, std::string_view encoding,
                    std::optional<std::size_t> hits, std::string_view status = STATUS_PENDING);

// Returns the text of the hits column: the count, or "-" when there is none.
std::string hits_text(const ScanItem& item);

// Every input of one scan or run, copied from the window when the job starts.
struct JobSettings {
  std::filesystem::path root_dir;
  std::vector<std::filesystem::path> dropped_file_paths;
  ExtSet allowed_exts;
  bool include_subfolders = true;
  std::vector<std::string> filters;
  std::string mode{DEFAULT_MATCH_MODE};
  std::string operation{DEFAULT_OPERATION};
  std::string find_text;
  std::string replace_text;
  std::string add_text;
  bool backup = true;
  std::filesystem::path output_dir;
  // The file-type option as chosen in the window, which `allowed_exts` comes from; only shown.
  std::string file_type{DEFAULT_FILE_TYPE};
  // Whether DOCX jobs also see headers, footers, footnotes, endnotes, comments, text boxes and
  // nested tables; otherwise only body paragraphs and the cells of body tables.
  bool docx_all_parts = false;
  // Wildcard patterns, one per line of the window's field: a folder whose name matches one is
  // not entered by a folder walk.
  std::vector<std::string> skip_folders;
  // How the keyword is matched by the scan, replace and delete: by default literally and
  // case-sensitively.
  MatchOptions match;
  // When set, a run works only on these files, in this order: those of them a full run would
  // take (each once, see _sort_chosen_targets), so every check of a full run still applies.
  std::optional<std::vector<std::filesystem::path>> chosen_targets;
  // Whether a run keeps every line break of a text file as its own bytes (CR LF, LF, lone CR),
  // inserted line breaks taking the file's most common separator; otherwise every line break of
  // a changed file is written as the platform's separator.
  bool keep_line_breaks = false;
};

// The payload of the final message of a job.
struct JobSummary {
  std::size_t checked = 0;
  std::vector<ScanItem> results;
  bool stopped = false;
};

inline constexpr std::string_view MSG_LOG = "log";
inline constexpr std::string_view MSG_STATUS = "status";
inline constexpr std::string_view MSG_SCAN_DONE = "scan_done";
inline constexpr std::string_view MSG_RUN_DONE = "run_done";

// One entry of the job-to-window queue: "log" and "status" carry text, "scan_done" and
// "run_done" a summary.
struct WorkerMessage {
  std::string kind;
  std::variant<std::string, JobSummary> payload;
};

}  // namespace tessivo
