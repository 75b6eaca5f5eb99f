// The checks before a job and the run confirmation, worked out from the settings alone.
#include "engine/form_checks.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/error_text.h"
#include "engine/export_placement.h"
#include "engine/file_query.h"
#include "engine/job_checks.h"
#include "engine/keyword_match.h"
#include "engine/path_terms.h"
#include "engine/platform.h"
#include "engine/target_selection.h"
#include "engine/text_util.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// Takes the check by value and hands it back, so a refusal still carries the settings and the
// output_dir_defaulted flag gathered up to that point. Callers move their check in and return at
// once, because references into it are no longer usable afterwards.
FormCheck refused(FormCheck check, Notice::Kind kind, std::string text) {
  check.refusal = Notice{kind, std::move(text)};
  return check;
}

// A refusal, after a warning naming `field` and the character, when `text` holds a character
// that no exported file could store (see unstorable_character).
std::optional<Notice> unstorable(std::string_view field, std::string_view text, bool for_docx) {
  const std::optional<std::string> character = unstorable_character(text, for_docx);
  if (!character) return std::nullopt;
  return Notice{Notice::Kind::warning, "“" + std::string(field) + "”中含有无法写入文件的字符 " +
                                           *character + "，请删除后再试。"};
}

// A refusal when the keyword is a regular expression that ICU refuses, or `replacement` names a
// group the pattern does not have; nothing for a literal keyword.
std::optional<Notice> invalid_pattern(const JobSettings& settings, std::string_view replacement) {
  const std::optional<PatternError> error =
      check_pattern(settings.find_text, replacement, settings.match);
  if (!error) return std::nullopt;
  // The flag picks which of the two texts is blamed. A position of 0 or less adds no place to the
  // message, while 3 adds “（第 3 个字符）”.
  std::string text = error->in_replacement ? "替换文本引用了不存在的分组：" : "正则表达式无效：";
  text += error->icu_error;
  if (error->position > 0) text += "（第 " + std::to_string(error->position) + " 个字符）";
  return Notice{Notice::Kind::warning, std::move(text)};
}

// The options that differ from the default, as the run confirmation names them, such as
// "不区分大小写、正则表达式"; empty for the default options.
std::string match_option_names(const MatchOptions& options) {
  std::vector<std::string_view> names;
  // This test is the reverse of the two below it: case matching is named when it is switched off,
  // the others when they are switched on.
  if (!options.match_case) names.push_back("不区分大小写");
  if (options.whole_word) names.push_back("全字匹配");
  if (options.regex) names.push_back("正则表达式");
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += "、";
    text += name;
  }
  return text;
}

// A line separator named by its bytes, as "CR LF" or "LF".
std::string separator_name(std::string_view separator) {
  std::string name;
  for (const char c : separator) {
    if (!name.empty()) name += ' ';
    // Any byte other than CR is named LF, so this suits separators built from those two alone:
    // "\r\n" becomes "CR LF".
    name += c == '\r' ? "CR" : "LF";
  }
  return name;
}

// Looks at the allowed extensions and not at file_type, so a caller that cares about the chosen
// scope has to test that as well, as _validate_base does.
bool allows_docx(const JobSettings& settings) {
  return settings.allowed_exts.count(std::string(DOCX_EXT)) != 0;
}

// A filter as written in the run confirmation: in single quotes, with backslashes, quotes and
// control characters escaped, so what is shown is unambiguous.
std::string quoted_filter(std::string_view filter) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "'";
  for (const char c : filter) {
    // The range tests need the unsigned value. Where char is signed, the UTF-8 bytes of a Chinese
    // name are negative and would pass the < 0x20 test, coming out as escapes.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Writes the two hex digits high half first: byte 0x1B gives \x1b. Bytes from 0x80 up are
        // copied as they are, which keeps UTF-8 names readable.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += HEX[byte >> 4];
          out += HEX[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out + "'";
}

// The filters as a bracketed list of quoted_filter texts, such as ['a', '*b*'].
std::string quoted_list(const std::vector<std::string>& filters) {
  std::string list = "[";
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (i > 0) list += ", ";
    list += quoted_filter(filters[i]);
  }
  return list + "]";
}

// What a run works on: the source folder, or in file-list mode the dropped files and the folder
// they share (the place their copies are mirrored from).
std::string source_line(const JobSettings& settings) {
  // An empty list of dropped files is what marks folder mode, here and in _validate_base.
  if (settings.dropped_file_paths.empty()) return "目录：" + path_display_text(settings.root_dir);
  std::vector<std::filesystem::path> parents;
  parents.reserve(settings.dropped_file_paths.size());
  for (const std::filesystem::path& file : settings.dropped_file_paths) {
    // The folders are compared instead of the files, so a single dropped file yields the folder it
    // lies in and not its own path.
    parents.push_back(path_parent(file));
  }
  const std::optional<std::filesystem::path> common = common_path(parents);
  return "拖入文件：" + std::to_string(settings.dropped_file_paths.size()) + " 个，" +
         (common ? "位于 " + display_path(*common) : std::string("位于多个位置"));
}

}  // namespace

FormCheck _validate_base(JobSettings form, const FormFacts& facts) {
  FormCheck check;
  // The form moves in before the first check, so each refusal below returns the settings too.
  check.settings = std::move(form);
  JobSettings& settings = check.settings;
  if (facts.worker_running) {
    return refused(std::move(check), Notice::Kind::info, "当前有任务正在执行，请稍后。");
  }
  if (settings.root_dir.empty()) {
    return refused(std::move(check), Notice::Kind::warning, "请先选择总文件夹。");
  }
  if (!settings.dropped_file_paths.empty()) {
    // One surviving file is enough to go on. In this mode the root only has to be non-empty;
    // whether it is a folder is asked in the other branch.
    if (std::none_of(settings.dropped_file_paths.begin(), settings.dropped_file_paths.end(),
                     is_existing_file)) {
      return refused(std::move(check), Notice::Kind::warning,
                     "当前拖入文件已失效，请重新拖入或重新选择目录。");
    }
  } else if (!is_existing_directory(settings.root_dir)) {
    return refused(std::move(check), Notice::Kind::warning, "你选择的路径不是有效文件夹。");
  }
  // A missing component matters only when DOCX is both an allowed extension and within the chosen
  // file type; a run on another type goes on without it.
  if (!facts.has_docx && allows_docx(settings) &&
      (settings.file_type == FILE_TYPE_ALL || settings.file_type == FILE_TYPE_DOCX)) {
    return refused(
        std::move(check), Notice::Kind::warning,
        "当前环境未安装 " + std::string(DOCX_COMPONENT_NAME) + "，暂时无法处理 DOCX 文件。");
  }
  // A hand-set field that is empty skips the default and is caught by the next check. That check
  // also catches a default that comes out empty.
  if (settings.output_dir.empty() && !facts.manual_output_dir) {
    check.output_dir_defaulted = true;
    settings.output_dir = _default_output_path(settings.root_dir, settings.dropped_file_paths);
  }
  if (settings.output_dir.empty()) {
    return refused(std::move(check), Notice::Kind::warning, "请先设置导出目录。");
  }
  return check;
}

FormCheck _validate_scan(JobSettings form, const FormFacts& facts) {
  FormCheck check = _validate_base(std::move(form), facts);
  if (check.refusal) return check;
  JobSettings& settings = check.settings;
  // Tested before the keyword, so an add operation gets this hint and not a complaint about an
  // empty find text.
  if (settings.operation == MODE_ADD_START || settings.operation == MODE_ADD_END) {
    return refused(std::move(check), Notice::Kind::info,
                   "“开头添加 / 结尾添加”不需要扫描预览，请直接点击“开始执行”。");
  }
  // The trimmed keyword is stored back, so the scan searches for it: "  abc " becomes "abc".
  // _validate_run leaves the text as typed, where spaces count.
  settings.find_text = trim(settings.find_text);
  if (settings.find_text.empty()) {
    return refused(std::move(check), Notice::Kind::warning, "请填写查找内容。");
  }
  // A control character in a keyword just never matches; only what no text can hold is refused.
  check.refusal = unstorable("查找内容", settings.find_text, false);
  // Runs only when the first check found nothing, so the earlier refusal is kept. A scan replaces
  // nothing, hence the empty replacement.
  if (!check.refusal) check.refusal = invalid_pattern(settings, "");
  return check;
}

FormCheck _validate_run(JobSettings form, const FormFacts& facts) {
  FormCheck check = _validate_base(std::move(form), facts);
  if (check.refusal) return check;
  const JobSettings& settings = check.settings;
  // Both references point into `check`, so they must not be read once it has been moved into
  // refused.
  const std::string& op = settings.operation;
  if (op == MODE_REPLACE) {
    if (settings.find_text.empty()) {
      return refused(std::move(check), Notice::Kind::warning, "请填写查找内容。");
    }
    if (settings.find_text == settings.replace_text) {
      return refused(std::move(check), Notice::Kind::warning, "查找内容与替换内容相同，无需替换。");
    }
  } else if (op == MODE_DELETE) {
    if (settings.find_text.empty()) {
      return refused(std::move(check), Notice::Kind::warning, "请填写要删除的关键词。");
    }
  } else if (op == MODE_FIND) {
    return refused(std::move(check), Notice::Kind::info, "“仅查找（预览）”请使用“扫描预览”。");
  }
  const bool adds = op == MODE_ADD_START || op == MODE_ADD_END;
  const bool for_docx = allows_docx(settings);
  // The keyword is searched for and not written, so it is checked without the DOCX rules; the
  // replacement and the added text are checked with them when DOCX is allowed.
  if (op == MODE_REPLACE || op == MODE_DELETE) {
    check.refusal = unstorable("查找内容", settings.find_text, false);
  }
  // Each further check is guarded by the empty refusal, so the first problem in this order is the
  // one shown: keyword, replacement, added text, pattern.
  if (!check.refusal && op == MODE_REPLACE) {
    check.refusal = unstorable("替换为", settings.replace_text, for_docx);
  }
  if (!check.refusal && adds) check.refusal = unstorable("添加内容", settings.add_text, for_docx);
  if (!check.refusal && (op == MODE_REPLACE || op == MODE_DELETE)) {
    // The choice between a string and a literal makes a temporary string. It lives until the call
    // ends, which is enough because the returned notice owns its text.
    check.refusal = invalid_pattern(settings, op == MODE_REPLACE ? settings.replace_text : "");
  }
  if (check.refusal) return check;
  // By now output_dir is non-empty, either typed or filled in by _validate_base, so a default
  // folder is tested for conflicts like a typed one.
  if (std::optional<std::string> conflict = export_folder_conflict(
          settings.root_dir, settings.output_dir, settings.dropped_file_paths)) {
    return refused(std::move(check), Notice::Kind::warning, std::move(*conflict));
  }
  // Sets no refusal, so a caller that looks only at `refusal` would start the run without asking.
  if (adds && settings.add_text.empty()) {
    check.question = "添加内容为空，继续执行会写入空内容。仍要继续吗？";
  }
  return check;
}

std::optional<std::string> _make_export_folder(const std::filesystem::path& output_dir) {
  std::error_code error;
  std::filesystem::create_directories(output_dir, error);
  // Success is judged by the error code, since create_directories also returns false when the
  // folder already exists.
  if (!error) return std::nullopt;
  return "无法创建导出目录：" + display_path(output_dir) + "\n\n原因：" + describe_error(error);
}

std::string _run_confirmation(const JobSettings& settings) {
  const std::string mode_name(mode_display_name(settings.operation));
  std::vector<std::string> lines = {
      source_line(settings),
      "导出目录：" + path_display_text(settings.output_dir),
      "处理范围：" + settings.file_type,
  };
  if (settings.docx_all_parts)
    lines.push_back("DOCX 范围：同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件");
  if (settings.chosen_targets) {
    // Sorted once, so both counts in the line come from the same look at the file system.
    const ChosenTargets chosen = _sort_chosen_targets(settings);
    std::string line =
        "处理对象：仅结果区中选中的 " + std::to_string(chosen.targets.size()) + " 个文件";
    if (!chosen.missed.empty()) {
      line += "（另有 " + std::to_string(chosen.missed.size()) + " 个选中的文件将跳过）";
    }
    lines.push_back(std::move(line));
  }
  lines.push_back("操作模式：" + mode_name);
  if (settings.filters.empty()) {
    lines.push_back("文件名筛选：未启用");
  } else {
    lines.push_back("文件名筛选：" + quoted_list(settings.filters) + "（模式：" + settings.mode +
                    "）");
  }
  if (!settings.skip_folders.empty()) {
    lines.push_back("跳过目录：" + quoted_list(settings.skip_folders));
  }
  // The explicit std::string is needed because two character literals cannot be joined with +.
  lines.push_back(std::string("备份模式：") + (settings.backup ? "开启" : "关闭"));
  lines.push_back(settings.keep_line_breaks
                      ? std::string("换行符：保留原样")
                      : "换行符：统一为 " + separator_name(platform::line_separator()));
  if (settings.operation == MODE_REPLACE || settings.operation == MODE_DELETE) {
    lines.push_back("查找内容：" + settings.find_text);
    // Without this guard the default options would give a label with nothing after it, as
    // match_option_names returns an empty text for them.
    if (!settings.match.is_default()) {
      lines.push_back("匹配方式：" + match_option_names(settings.match));
    }
  }
  if (settings.operation == MODE_REPLACE) lines.push_back("替换为：" + settings.replace_text);
  if (settings.operation == MODE_ADD_START || settings.operation == MODE_ADD_END) {
    // Counts code points and not bytes: “你好” is reported as 2, though it takes 6 bytes in UTF-8.
    // The text itself is not shown.
    lines.push_back("添加内容长度：" + std::to_string(code_point_count(settings.add_text)));
  }
  std::string question = "确认开始执行吗？\n";
  // Each line brings its own leading break, so together with the one ending the heading a blank
  // line separates the question from the settings.
  for (const std::string& line : lines) question += "\n" + line;
  return question;
}

}  // namespace tessivo
