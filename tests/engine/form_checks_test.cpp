// The checks before a scan or a run, the export folder a run makes, and the run confirmation,
// all without a window.
#include "engine/form_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/path_terms.h"
#include "engine/platform.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

// The facts of a build with the DOCX component, whatever this build has: the cases about a build
// without it say so.
FormFacts with_docx() {
  // The facts not set here keep their defaults; the cases switch on worker_running and
  // manual_output_dir themselves.
  FormFacts facts;
  facts.has_docx = true;
  return facts;
}

using testing::TempDir;
using testing::write_file;

// The two kinds are compared along with the text, so a refusal with the right words but the wrong
// kind still fails its row.
constexpr Notice::Kind INFO = Notice::Kind::info;
constexpr Notice::Kind WARNING = Notice::Kind::warning;

// Used for the failure output of the tests. An accepted form has no refusal to read a text from,
// so a marker stands in for it and a wrongly accepted row still prints something useful.
std::string refusal_text(const FormCheck& check) {
  return check.refusal ? check.refusal->text : std::string("(accepted)");
}

// A form that passes every check: a replace run over `root` into a folder beside it.
JobSettings good_form(const fs::path& root) {
  // Nothing here touches the disk, so the confirmation tests can pass roots such as "/data/src"
  // that need not exist.
  JobSettings form;
  form.root_dir = root;
  form.file_type = std::string(FILE_TYPE_ALL);
  // The extensions are derived from the file type and do not follow later changes to it. A case
  // that switches the type and depends on the extensions has to set both again.
  form.allowed_exts = _allowed_exts(form.file_type);
  form.operation = std::string(MODE_REPLACE);
  form.find_text = "x";
  form.replace_text = "y";
  // The suffix is added to the text of the path instead of being joined as a child: "/data/src"
  // gives "/data/src_out", a sibling. An export folder inside the root would make each run case
  // that reaches that check end in its refusal.
  form.output_dir = path_from_utf8(path_to_utf8(root) + "_out");
  return form;
}

// The expected message for a character that cannot be stored: the label of the form field, then
// the code point with the reason in brackets.
std::string unstorable_text(const std::string& field, const std::string& description) {
  return "“" + field + "”中含有无法写入文件的字符 " + description + "，请删除后再试。";
}

// Each row starts from a form that passes, breaks one thing or a few, and names the one answer
// expected. Rows with two faults pin the order of the checks: a busy worker is reported before an
// empty root, an unstorable text before an invalid pattern, and either of those before an export
// folder inside the sources. Moving a check in the engine can therefore fail a row even though
// each check still works by itself.
TEST(FormChecks, EveryRefusalInItsOrder) {
  TempDir dir;
  write_file(dir / "src/a.txt", "x");
  const fs::path src = dir / "src";
  const std::string form_feed = "U+000C（XML 文档不允许的控制字符）";
  const std::string surrogate = "U+D800（单独的代理字符，任何编码都无法保存）";
  // These three bytes are the UTF-8 pattern for 0xD800: the payload bits D, 20 and 00 (hex)
  // combine as 0xD000 + 0x800 + 0. Strict UTF-8 does not allow surrogates, so the text can only be
  // written as escaped bytes.
  const std::string lone_surrogate = "\xED\xA0\x80";  // as Tcl holds one
  const std::string docx_missing = "当前环境未安装 libzip + pugixml，暂时无法处理 DOCX 文件。";
  // Changes the type and its extensions together, so a row never runs with the extensions of the
  // type it replaced.
  const auto file_type = [](JobSettings& f, std::string_view option) {
    f.file_type = std::string(option);
    f.allowed_exts = _allowed_exts(option);
  };
  const struct {
    std::string name;
    // Gets both the form and the facts, since some refusals come from the typed settings and
    // others from the state around them.
    std::function<void(JobSettings&, FormFacts&)> setup;
    // True sends the row through _validate_scan, false through _validate_run.
    bool scan;
    Notice::Kind kind;
    // For an accepted row the loop does not look at the kind, so the WARNING in those rows is only
    // a filler.
    std::string message;  // empty: accepted
  } cases[] = {
      // The common checks, for both kinds of job.
      {"busy before all else",
       [](JobSettings& f, FormFacts& facts) {
         // Two faults at once: the empty root would be refused as well, but the busy notice has to
         // win.
         facts.worker_running = true;
         f.root_dir.clear();
       },
       true, INFO, "当前有任务正在执行，请稍后。"},
      {"busy, run", [](JobSettings&, FormFacts& facts) { facts.worker_running = true; }, false,
       INFO, "当前有任务正在执行，请稍后。"},
      {"no root", [](JobSettings& f, FormFacts&) { f.root_dir.clear(); }, true, WARNING,
       "请先选择总文件夹。"},
      {"no root with drops",
       [&](JobSettings& f, FormFacts&) {
         // A dropped file that exists does not make up for an empty root field. Compare the row
         // further down where the root is filled in but missing on disk: there the drops are
         // enough.
         f.root_dir.clear();
         f.dropped_file_paths = {src / "a.txt"};
       },
       false, WARNING, "请先选择总文件夹。"},
      {"root is a file", [&](JobSettings& f, FormFacts&) { f.root_dir = src / "a.txt"; }, true,
       WARNING, "你选择的路径不是有效文件夹。"},
      {"root is missing", [&](JobSettings& f, FormFacts&) { f.root_dir = dir / "gone"; }, false,
       WARNING, "你选择的路径不是有效文件夹。"},
      {"drops gone", [&](JobSettings& f, FormFacts&) { f.dropped_file_paths = {src / "gone.txt"}; },
       true, WARNING, "当前拖入文件已失效，请重新拖入或重新选择目录。"},
      {"one drop left, the root not looked at",
       [&](JobSettings& f, FormFacts&) {
         // The root does not exist and one of the two drops is gone. The form still passes because
         // one dropped file is left, so a missing root counts only when there are no drops.
         f.root_dir = dir / "gone";
         f.dropped_file_paths = {src / "gone.txt", src / "a.txt"};
         f.output_dir = dir / "drop_out";
       },
       false, WARNING, ""},
      {"DOCX with everything, no component",
       [](JobSettings&, FormFacts& facts) { facts.has_docx = false; }, true, WARNING, docx_missing},
      {"DOCX only, no component",
       [&](JobSettings& f, FormFacts& facts) {
         // With the type narrowed to DOCX the answer is the same as with all types: it is enough
         // that DOCX is among the chosen types.
         facts.has_docx = false;
         file_type(f, FILE_TYPE_DOCX);
       },
       false, WARNING, docx_missing},
      {"text only, no component",
       [&](JobSettings& f, FormFacts& facts) {
         // The missing component does not matter once the type leaves DOCX out.
         facts.has_docx = false;
         file_type(f, FILE_TYPE_TEXT);
       },
       true, WARNING, ""},
      {"export field emptied by hand",
       [](JobSettings& f, FormFacts& facts) {
         // The flag is what separates this row from the next one. The field is empty in both, but
         // here the user emptied it, so the default is not filled in and the form is refused.
         f.output_dir.clear();
         facts.manual_output_dir = true;
       },
       true, WARNING, "请先设置导出目录。"},
      {"export field empty, the default taken",
       [](JobSettings& f, FormFacts&) { f.output_dir.clear(); }, false, WARNING, ""},
      // The scan's own checks.
      {"add needs no scan", [](JobSettings& f, FormFacts&) { f.operation = "add_end"; }, true, INFO,
       "“开头添加 / 结尾添加”不需要扫描预览，请直接点击“开始执行”。"},
      {"add at start needs no scan, even without a keyword",
       [](JobSettings& f, FormFacts&) {
         // The keyword is missing too, but the notice that adding needs no scan comes first;
         // asking for a keyword would mislead, as adding does not use one.
         f.operation = "add_start";
         f.find_text.clear();
       },
       true, INFO, "“开头添加 / 结尾添加”不需要扫描预览，请直接点击“开始执行”。"},
      {"blank keyword", [](JobSettings& f, FormFacts&) { f.find_text = " \u3000\t"; }, true,
       WARNING, "请填写查找内容。"},
      {"lone surrogate scanned for",
       [&](JobSettings& f, FormFacts&) { f.find_text = lone_surrogate + "x"; }, true, WARNING,
       unstorable_text("查找内容", surrogate)},
      {"form feed scanned for", [](JobSettings& f, FormFacts&) { f.find_text = "a\fb"; }, true,
       WARNING, ""},
      {"a scan may export into its sources",
       [&](JobSettings& f, FormFacts&) { f.output_dir = src; }, true, WARNING, ""},
      // The run's own checks, on the texts as typed.
      {"replace without find", [](JobSettings& f, FormFacts&) { f.find_text.clear(); }, false,
       WARNING, "请填写查找内容。"},
      {"blank find is searched for", [](JobSettings& f, FormFacts&) { f.find_text = "  "; }, false,
       WARNING, ""},
      {"same texts", [](JobSettings& f, FormFacts&) { f.replace_text = "x"; }, false, WARNING,
       "查找内容与替换内容相同，无需替换。"},
      {"delete without find",
       [](JobSettings& f, FormFacts&) {
         // Deleting has its own wording for the missing keyword, different from the one for
         // replacing.
         f.operation = "delete";
         f.find_text.clear();
       },
       false, WARNING, "请填写要删除的关键词。"},
      {"find is for scans", [](JobSettings& f, FormFacts&) { f.operation = "find"; }, false, INFO,
       "“仅查找（预览）”请使用“扫描预览”。"},
      {"form feed replacement, DOCX included",
       [](JobSettings& f, FormFacts&) { f.replace_text = "a\fb"; }, false, WARNING,
       unstorable_text("替换为", form_feed)},
      {"form feed replacement, DOCX only",
       [&](JobSettings& f, FormFacts&) {
         // Narrowing the type to DOCX keeps the refusal that the previous row gets with all types;
         // the next row shows that plain text alone lifts it.
         f.replace_text = "a\fb";
         file_type(f, FILE_TYPE_DOCX);
       },
       false, WARNING, unstorable_text("替换为", form_feed)},
      {"form feed replacement, text only",
       [&](JobSettings& f, FormFacts&) {
         f.replace_text = "a\fb";
         file_type(f, "TXT");
       },
       false, WARNING, ""},
      {"NUL added, DOCX included",
       [](JobSettings& f, FormFacts&) {
         f.operation = "add_end";
         // The length is passed because a string built from the bare literal would end at the NUL
         // and hold just "a", leaving nothing to refuse.
         f.add_text = std::string("a\0b", 3);
       },
       false, WARNING, unstorable_text("添加内容", "U+0000（XML 文档不允许的控制字符）")},
      {"vertical tab added",
       [](JobSettings& f, FormFacts&) {
         // The type is still the one that includes DOCX, yet a vertical tab is accepted where a
         // form feed and a NUL are refused. A change to the set of refused control characters has
         // to keep this difference.
         f.operation = "add_start";
         f.add_text = "a\vb";
       },
       false, WARNING, ""},
      {"form feed searched for", [](JobSettings& f, FormFacts&) { f.find_text = "a\fb"; }, false,
       WARNING, ""},
      {"lone surrogate deleted",
       [&](JobSettings& f, FormFacts&) {
         // The keyword is checked for surrogates even when it is only to be deleted, while a form
         // feed in the keyword passes in the row above. The message names the field by its label
         // for searching, not by the delete operation.
         f.operation = "delete";
         f.find_text = lone_surrogate;
       },
       false, WARNING, unstorable_text("查找内容", surrogate)},
      {"lone surrogate replacement, text only",
       [&](JobSettings& f, FormFacts&) {
         // Unlike the form feed, a lone surrogate is refused for plain text as well, since no
         // encoding can store it.
         f.replace_text = lone_surrogate;
         file_type(f, "TXT");
       },
       false, WARNING, unstorable_text("替换为", surrogate)},
      {"unused replacement not looked at",
       [&](JobSettings& f, FormFacts&) {
         // The same text is refused when replacing. Deleting does not use the replacement field,
         // so what was left in it must not block the job.
         f.operation = "delete";
         f.replace_text = lone_surrogate;
       },
       false, WARNING, ""},
      {"an unstorable text before an export folder in the sources",
       [&](JobSettings& f, FormFacts&) {
         // Both the replacement and the export folder are wrong; the text is the one reported.
         f.replace_text = lone_surrogate;
         f.output_dir = src / "out";
       },
       false, WARNING, unstorable_text("替换为", surrogate)},
      // Regular expressions, checked on what the job would use.
      {"invalid pattern scanned for",
       [](JobSettings& f, FormFacts&) {
         // The opening bracket is never closed, which shows at the end of the pattern: "a(b" has
         // three characters, hence position 3.
         f.match.regex = true;
         f.find_text = "a(b";
       },
       true, WARNING, "正则表达式无效：U_REGEX_MISMATCHED_PAREN（第 3 个字符）"},
      {"invalid pattern, position counted in characters of the trimmed keyword",
       [](JobSettings& f, FormFacts&) {
         // Trimming leaves "公司[a", four characters, and the error is placed at the fourth.
         // Counting UTF-8 bytes would give 8 for the same spot, and counting in the untrimmed text
         // would give 6.
         f.match.regex = true;
         f.find_text = "  公司[a ";
       },
       true, WARNING, "正则表达式无效：U_REGEX_MISSING_CLOSE_BRACKET（第 4 个字符）"},
      {"the same text taken literally", [](JobSettings& f, FormFacts&) { f.find_text = "a(b"; },
       true, WARNING, ""},
      {"blank keyword with regex on",
       [](JobSettings& f, FormFacts&) {
         // The keyword is trimmed to nothing before any pattern is compiled, so the user is asked
         // for a keyword instead of getting a regex result for an empty pattern.
         f.match.regex = true;
         f.find_text = "   ";
       },
       true, WARNING, "请填写查找内容。"},
      {"a scan ignores the replacement",
       [](JobSettings& f, FormFacts&) {
         // The pattern has one group, so "$5" would be refused in a run; a scan writes nothing and
         // lets it pass.
         f.match.regex = true;
         f.find_text = "(a)";
         f.replace_text = "$5";
       },
       true, WARNING, ""},
      {"invalid pattern replaced",
       [](JobSettings& f, FormFacts&) {
         // The repeat range runs from 2 down to 1. The error is placed at the closing brace, the
         // sixth character of "x{2,1}".
         f.match.regex = true;
         f.find_text = "x{2,1}";
       },
       false, WARNING, "正则表达式无效：U_REGEX_MAX_LT_MIN（第 6 个字符）"},
      {"invalid pattern deleted",
       [](JobSettings& f, FormFacts&) {
         f.operation = "delete";
         f.match.regex = true;
         f.find_text = "*x";
       },
       false, WARNING, "正则表达式无效：U_REGEX_RULE_SYNTAX（第 1 个字符）"},
      {"replacement naming a missing group",
       [](JobSettings& f, FormFacts&) {
         // Group 1 exists and group 5 does not. In "<$1$5>" the second dollar is the fourth
         // character, so the position points at the faulty reference and not at the start of the
         // text.
         f.match.regex = true;
         f.find_text = "(a)";
         f.replace_text = "<$1$5>";
       },
       false, WARNING, "替换文本引用了不存在的分组：U_INDEX_OUTOFBOUNDS_ERROR（第 4 个字符）"},
      {"replacement naming an existing group, an escaped dollar",
       [](JobSettings& f, FormFacts&) {
         f.match.regex = true;
         f.find_text = "(a)";
         // The engine receives $1\$5. The backslash makes the second dollar a plain character, so
         // no group 5 is looked up.
         f.replace_text = "$1\\$5";
       },
       false, WARNING, ""},
      {"a dollar taken literally without regex",
       [](JobSettings& f, FormFacts&) { f.replace_text = "$5"; }, false, WARNING, ""},
      {"a delete ignores the replacement",
       [](JobSettings& f, FormFacts&) {
         f.operation = "delete";
         f.match.regex = true;
         f.find_text = "(a)";
         f.replace_text = "$5";
       },
       false, WARNING, ""},
      {"an add ignores the keyword",
       [](JobSettings& f, FormFacts&) {
         // The pattern "a(" is invalid, but adding does not search, so a keyword left over from
         // another operation does not stop the run.
         f.operation = "add_start";
         f.add_text = "z";
         f.match.regex = true;
         f.find_text = "a(";
       },
       false, WARNING, ""},
      {"an unstorable text before an invalid pattern",
       [&](JobSettings& f, FormFacts&) {
         // The pattern and the replacement are both wrong; the check for unstorable characters
         // comes before the pattern is judged.
         f.match.regex = true;
         f.find_text = "a(";
         f.replace_text = lone_surrogate;
       },
       false, WARNING, unstorable_text("替换为", surrogate)},
      {"an invalid pattern before an export folder in the sources",
       [&](JobSettings& f, FormFacts&) {
         // The export folder lies in the sources as well, but the pattern is reported first. Its
         // position is 2 because "a(" ends after two characters.
         f.match.regex = true;
         f.find_text = "a(";
         f.output_dir = src / "out";
       },
       false, WARNING, "正则表达式无效：U_REGEX_MISMATCHED_PAREN（第 2 个字符）"},
      {"export folder in the sources",
       [&](JobSettings& f, FormFacts&) { f.output_dir = src / "out"; }, false, WARNING,
       "导出目录不能是源文件夹，也不能位于源文件夹之内，否则导出的副本会写进源文件夹。\n\n源文件夹：" +
           display_path(src) + "\n导出目录：" + display_path(src / "out") + "\n\n请另选导出目录。"},
  };
  for (const auto& c : cases) {
    // Form and facts are built anew for each row, so no change made by one row can leak into the
    // next.
    JobSettings form = good_form(src);
    FormFacts facts = with_docx();
    c.setup(form, facts);
    const FormCheck check = c.scan ? _validate_scan(form, facts) : _validate_run(form, facts);
    if (c.message.empty()) {
      EXPECT_FALSE(check.refusal) << c.name << ": " << refusal_text(check);
      continue;
    }
    EXPECT_EQ(check.refusal, (Notice{c.kind, c.message})) << c.name << ": " << refusal_text(check);
    // A refusal ends the matter: the caller must not be handed a question to ask the user at the
    // same time.
    EXPECT_FALSE(check.question) << c.name;
  }
}

// Looks at what a check hands back when it does not refuse: the adjusted settings, the flag for a
// defaulted export folder, and a question for the user. The same form goes through several checks
// in a row, which relies on the adjustments landing in the returned settings and not in the form.
TEST(FormChecks, WhatAnAcceptedJobGets) {
  TempDir dir;
  fs::create_directories(dir / "src");
  JobSettings form = good_form(dir / "src");
  form.find_text = "  abc  ";

  // A scan searches for the trimmed keyword, a run for the text as typed.
  EXPECT_EQ(_validate_scan(form, with_docx()).settings.find_text, "abc");
  // The outer blanks are part of what a run looks for, so trimming here would change which places
  // in the files are altered.
  EXPECT_EQ(_validate_run(form, with_docx()).settings.find_text, "  abc  ");

  // An empty export field takes the default export folder unless it was emptied by hand.
  form.output_dir.clear();
  const FormCheck defaulted = _validate_run(form, with_docx());
  EXPECT_TRUE(defaulted.output_dir_defaulted);
  // The default is a sibling of the root, named after it with a suffix, so it does not fall into
  // the sources.
  EXPECT_EQ(path_to_utf8(defaulted.settings.output_dir), display_path(dir / "src_处理结果"));
  FormFacts by_hand = with_docx();
  by_hand.manual_output_dir = true;
  EXPECT_FALSE(_validate_run(form, by_hand).output_dir_defaulted);
  // A check that refuses earlier leaves the field alone.
  by_hand.manual_output_dir = false;
  // The manual flag is switched off again first, so that the refusal for the busy worker is the
  // one thing that can keep the default from being taken.
  by_hand.worker_running = true;
  EXPECT_FALSE(_validate_run(form, by_hand).output_dir_defaulted);

  // An empty add text is asked about; a non-empty one is not.
  form = good_form(dir / "src");
  // The add text is left at its default, which is empty.
  form.operation = "add_start";
  const FormCheck empty_add = _validate_run(form, with_docx());
  EXPECT_FALSE(empty_add.refusal) << refusal_text(empty_add);
  // An empty text is not an error, so the job stays accepted and carries a question that the user
  // can answer either way.
  EXPECT_EQ(empty_add.question, "添加内容为空，继续执行会写入空内容。仍要继续吗？");
  // One blank counts as content: the add text is not trimmed before the test for emptiness.
  form.add_text = " ";
  EXPECT_FALSE(_validate_run(form, with_docx()).question);
}

// The rows cover a folder that already exists, which counts as success, one with several missing
// parents, a file standing at the place itself, and a file standing where a parent is needed.
TEST(MakeExportFolder, MakesItOrSaysWhyNot) {
  TempDir dir;
  write_file(dir / "blocker", "x");
  fs::create_directories(dir / "there");
  const struct {
    fs::path folder;
    std::string reason;  // empty: made
  } cases[] = {
      {dir / "there", ""},
      {dir / "new/deeper/still", ""},
      {dir / "blocker", "不是文件夹"},
      {dir / "blocker/out", "不是文件夹"},
  };
  for (const auto& c : cases) {
    // The result is empty on success and holds the message for the user on failure.
    const std::optional<std::string> failure = _make_export_folder(c.folder);
    if (c.reason.empty()) {
      EXPECT_FALSE(failure) << c.folder << ": " << failure.value_or("");
      // An empty result alone would not prove that anything was made, so the disk is checked too.
      EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
      continue;
    }
    // The message names the folder that was asked for, even when the obstacle is its parent: for
    // "blocker/out" it says "blocker/out", not "blocker".
    EXPECT_EQ(failure, "无法创建导出目录：" + display_path(c.folder) + "\n\n原因：" + c.reason)
        << c.folder;
  }
}

// Compares the whole text, so the order of the lines, the optional lines that must be absent and
// the missing line break at the end are all pinned. A new line in the confirmation means changing
// the rows it appears in.
TEST(RunConfirmation, ListsTheSettings) {
  const auto form = [](std::string_view operation) {
    JobSettings f = good_form("/data/src");
    f.output_dir = "/data/out";
    f.operation = std::string(operation);
    return f;
  };
  const std::string head = "确认开始执行吗？\n\n目录：/data/src\n导出目录：/data/out\n";
  // Without the option every line break becomes the separator of the platform the run is on.
  const std::string unified =
      std::string("换行符：统一为 ") + (platform::line_separator() == "\r\n" ? "CR LF" : "LF");
  // Both strings end in a line break because a further line follows them in the rows that use
  // them. The row with the unknown operation ends at the line break setting itself, so it uses the
  // bare text.
  const std::string backup_on = "备份模式：开启\n" + unified + "\n";
  const std::string backup_off = "备份模式：关闭\n" + unified + "\n";
  const struct {
    std::string name;
    JobSettings settings;
    std::function<void(JobSettings&)> setup;
    std::string expected;
  } cases[] = {
      {"replace with filters", form("replace"),
       [](JobSettings& f) {
         f.filters = {"a", "*server*.py"};
         f.mode = "wildcard";
         // The blanks around the keyword must show up in the expected text, as a run searches for
         // them too.
         f.find_text = " 旧 ";
         f.replace_text = "新";
       },
       head +
           "处理范围：全部（含DOCX）\n操作模式：查找并替换\n"
           "文件名筛选：['a', '*server*.py']（模式：wildcard）\n" +
           backup_on + "查找内容： 旧 \n替换为：新"},
      {"delete without filters", form("delete"),
       [](JobSettings& f) {
         // Changing the type alone is enough here: the scope line shows the type, and no chosen
         // rows have to be matched against the extensions.
         f.file_type = "TXT";
         f.backup = false;
       },
       head + "处理范围：TXT\n操作模式：删除关键词\n文件名筛选：未启用\n" + backup_off +
           "查找内容：x"},
      {"add counts code points, filters escaped", form("add_end"),
       [](JobSettings& f) {
         // The list is shown in quotes with escapes: the apostrophe and the backslash each get a
         // backslash, the tab becomes \t and the byte 1 becomes \x01, so no raw control character
         // reaches the dialog.
         f.filters = {"it's\\", "a\tb\x01"};
         // The text is five bytes in UTF-8 and three units in UTF-16 but two code points, and 2 is
         // the length shown.
         f.add_text = "😀a";
       },
       head +
           "处理范围：全部（含DOCX）\n操作模式：结尾添加\n"
           "文件名筛选：['it\\'s\\\\', 'a\\tb\\x01']（模式：contains）\n" +
           backup_on + "添加内容长度：2"},
      {"DOCX parts beyond the body", form("delete"),
       [](JobSettings& f) { f.docx_all_parts = true; },
       head +
           "处理范围：全部（含DOCX）\nDOCX 范围：同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件\n"
           "操作模式：删除关键词\n文件名筛选：未启用\n" +
           backup_on + "查找内容：x"},
      {"folders to skip", form("delete"),
       [](JobSettings& f) {
         f.skip_folders = {".git", "node_*"};
       },
       head +
           "处理范围：全部（含DOCX）\n操作模式：删除关键词\n文件名筛选：未启用\n"
           "跳过目录：['.git', 'node_*']\n" +
           backup_on + "查找内容：x"},
      {"every match option changed", form("replace"),
       [](JobSettings& f) {
         // The first option is on by default, so false is the change that gets named, as ignoring
         // case; the other two are off by default and are named when on.
         f.match = MatchOptions{false, true, true};
       },
       head + "处理范围：全部（含DOCX）\n操作模式：查找并替换\n文件名筛选：未启用\n" + backup_on +
           "查找内容：x\n匹配方式：不区分大小写、全字匹配、正则表达式\n替换为：y"},
      {"only what differs is named", form("delete"),
       [](JobSettings& f) { f.match.whole_word = true; },
       head + "处理范围：全部（含DOCX）\n操作模式：删除关键词\n文件名筛选：未启用\n" + backup_on +
           "查找内容：x\n匹配方式：全字匹配"},
      {"no keyword, no match options", form("add_start"),
       [](JobSettings& f) { f.match.regex = true; },
       head + "处理范围：全部（含DOCX）\n操作模式：开头添加\n文件名筛选：未启用\n" + backup_on +
           "添加内容长度：0"},
      {"chosen rows follow the scope", form("delete"),
       [](JobSettings& f) {
         // With both set, the DOCX scope line comes before the line about the chosen rows.
         f.docx_all_parts = true;
         // Files that do not exist, so none of them will be processed.
         f.chosen_targets = std::vector<fs::path>{"/data/src/a.txt", "/data/src/b.txt"};
       },
       head +
           "处理范围：全部（含DOCX）\nDOCX 范围：同时处理页眉、页脚、脚注、尾注、批注、文本框和内容控件\n"
           "处理对象：仅结果区中选中的 0 个文件（另有 2 个选中的文件将跳过）\n"
           "操作模式：删除关键词\n文件名筛选：未启用\n" +
           backup_on + "查找内容：x"},
      {"line breaks kept", form("delete"), [](JobSettings& f) { f.keep_line_breaks = true; },
       head + "处理范围：全部（含DOCX）\n操作模式：删除关键词\n文件名筛选：未启用\n备份模式：开启\n"
              "换行符：保留原样\n查找内容：x"},
      {"line breaks kept without a backup", form("add_start"),
       [](JobSettings& f) {
         f.backup = false;
         f.keep_line_breaks = true;
       },
       head + "处理范围：全部（含DOCX）\n操作模式：开头添加\n文件名筛选：未启用\n备份模式：关闭\n"
              "换行符：保留原样\n添加内容长度：0"},
      {"an id without a display name", form("shuffle"), [](JobSettings&) {},
       head + "处理范围：全部（含DOCX）\n操作模式：shuffle\n文件名筛选：未启用\n备份模式：开启\n" +
           unified},
  };
  // Taken by value because setup edits the settings and the table is const.
  for (auto c : cases) {
    c.setup(c.settings);
    EXPECT_EQ(_run_confirmation(c.settings), c.expected) << c.name;
  }
}

// The count of chosen rows is of those the run will process; the others are counted apart.
TEST(RunConfirmation, CountsTheChosenRowsTheRunWillProcess) {
  // One file type is used throughout, and each row mixes targets that fit with others that fail
  // for a different reason: outside the root, not a file, missing, or of another type.
  TempDir dir;
  const fs::path src = dir / "src";
  for (const char* name : {"a.txt", "b.txt", "c.md"}) write_file(src / name, "x");
  // The name has the right extension, so only a look at the disk shows that it is not a file to
  // process.
  fs::create_directories(src / "d.txt");
  write_file(dir / "other/e.txt", "x");
  const std::string head = "处理对象：仅结果区中选中的 ";
  const struct {
    const char* name;
    std::vector<fs::path> chosen;
    std::string file_type;
    // In the row with four targets just "a.txt" can be processed, giving 1 and 3 skipped. The row
    // with a target listed twice counts it once and does not report the second as skipped.
    std::string expected;
  } cases[] = {
      {"all of them", {src / "a.txt", src / "b.txt"}, "TXT", head + "2 个文件\n"},
      {"a row of another root, a folder and a gone file",
       {src / "a.txt", dir / "other/e.txt", src / "d.txt", src / "gone.txt"},
       "TXT",
       head + "1 个文件（另有 3 个选中的文件将跳过）\n"},
      {"a type no longer chosen",
       {src / "a.txt", src / "c.md"},
       "TXT",
       head + "1 个文件（另有 1 个选中的文件将跳过）\n"},
      {"none of them",
       {dir / "other/e.txt"},
       "TXT",
       head + "0 个文件（另有 1 个选中的文件将跳过）\n"},
      {"the same row twice", {src / "a.txt", src / "a.txt"}, "TXT", head + "1 个文件\n"},
  };
  for (const auto& c : cases) {
    JobSettings form = good_form(src);
    form.output_dir = dir / "out";
    form.file_type = c.file_type;
    // Follows the row's type, so that "c.md" is outside it; good_form had set the extensions for
    // all types.
    form.allowed_exts = _allowed_exts(c.file_type);
    form.chosen_targets = c.chosen;
    const std::string confirmation = _run_confirmation(form);
    // The break before and the one that ends the expected text make this a match of a whole line:
    // "2 个文件" would otherwise also be found when a note about skipped files follows it.
    EXPECT_NE(confirmation.find("\n" + c.expected), std::string::npos) << c.name << ":\n"
                                                                       << confirmation;
  }
}

// The first two lines name what the run works on and where its copies go: in file-list mode the
// dropped files and the folder they share, never the root field.
TEST(RunConfirmation, NamesWhatTheRunWorksOn) {
  // With one dropped file the shared folder is the one holding it; with "a.txt" and "sub/b.txt" it
  // is the folder above both. An absolute and a relative path share none, so the text speaks of
  // several places.
  const struct {
    fs::path root;
    std::vector<fs::path> dropped;
    std::string expected;
  } cases[] = {
      {"/data/src", {}, "目录：/data/src"},
      {"/data/x", {"/data/x/a.txt"}, "拖入文件：1 个，位于 " + display_path("/data/x")},
      {"/data/other",
       {"/data/x/a.txt", "/data/x/sub/b.txt"},
       "拖入文件：2 个，位于 " + display_path("/data/x")},
      {"/data/x", {"/data/x/a.txt", "rel/b.txt"}, "拖入文件：2 个，位于多个位置"},
  };
  for (const auto& c : cases) {
    JobSettings settings = good_form(c.root);
    // An empty list leaves the form in folder mode, where the root is named.
    settings.dropped_file_paths = c.dropped;
    settings.output_dir = "/data/out";
    const std::string question = _run_confirmation(settings);
    // Just the beginning is compared, since the settings that follow are covered by the test of
    // the full text.
    EXPECT_TRUE(
        question.starts_with("确认开始执行吗？\n\n" + c.expected + "\n导出目录：/data/out\n"))
        << c.root << ": " << question;
  }
}

}  // namespace
}  // namespace tessivo
