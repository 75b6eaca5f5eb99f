// The operation panel follows the chosen operation; the filter box gives filters and a hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/tk_fixture.h"
#include "window/job_inputs.h"

namespace tessivo {
namespace {

// Drives the panels the way a user does and reads the result back from Tk. The helpers change a
// variable or the text, send the event that a real choice or key would cause, and let update() run
// what follows, so a test can check widgets and variables straight afterwards. They use app_, so a
// test calls make_app() first.
class PanelsTest : public testing::TkTest {
 protected:
  // The widgets grid-placed in the operation group at row 2 and below, by row.
  std::map<int, std::vector<std::string>> placed_fields() {
    std::map<int, std::vector<std::string>> out;
    for (const tcl::Obj& w :
         interp_->to_list(interp_->call("grid", "slaves", app_->action_inner))) {
      const auto info = interp_->to_list(interp_->call("grid", "info", w));
      // "grid info" gives a flat list of option and value pairs, such as "-column 0 -row 2", hence
      // the step of two.
      for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
        if (info[i].utf8() != "-row") continue;
        const auto row = static_cast<int>(interp_->to_int(info[i + 1]));
        // Rows 0 and 1 are left out, so an operation without fields gives an empty map.
        if (row >= 2) out[row].push_back(w.utf8());
      }
    }
    // Sorted so that the order in which grid lists its widgets does not matter; expected lists go
    // through sorted() for the same reason.
    for (auto& [row, widgets] : out) std::sort(widgets.begin(), widgets.end());
    return out;
  }

  void choose_operation(const std::string& display_name) {
    app_->set_var("operation_display_var", display_name);
    // Tk sends this event when the user picks from the list, not when the variable is set, so it
    // is generated here.
    interp_->call("event", "generate", app_->operation_combo, "<<ComboboxSelected>>");
    update();
  }

  void type_filters(const std::string& text) {
    // Changing the text by script causes no key event, so the hint would not follow from these two
    // lines alone.
    interp_->call(app_->name_text, "delete", "1.0", "end");
    interp_->call(app_->name_text, "insert", "1.0", text);
    // Key events go to the focus window.
    interp_->call("focus", "-force", app_->name_text);
    // Lets the focus change take effect before the key event is sent.
    update();
    // Only the release is sent, so the "a" itself is never typed into the box.
    interp_->call("event", "generate", app_->name_text, "<KeyRelease>", "-keysym", "a");
    update();
  }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(PanelsTest, EachOperationShowsItsFieldsDescriptionAndCaption) {
  BatchTextTool& app = make_app();
  // Start-up: find, its match options and replace, caption "查找并替换".
  EXPECT_EQ(placed_fields()[2], sorted({app.find_label, app.find_entry}));
  EXPECT_EQ(placed_fields()[3], std::vector<std::string>{app.match_options_frame});
  EXPECT_EQ(placed_fields()[4], sorted({app.replace_label, app.replace_entry}));
  EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), "查找并替换");

  const std::vector<std::string> options = {app.match_options_frame};
  const struct {
    const char* display;
    const char* id;
    std::map<int, std::vector<std::string>> fields;
  } cases[] = {
      {"仅查找（预览）", "find", {{2, sorted({app.find_label, app.find_entry})}, {3, options}}},
      {"删除关键词", "delete", {{2, sorted({app.find_label, app.find_entry})}, {3, options}}},
      {"开头添加", "add_start", {{2, sorted({app.add_label, app.add_entry})}}},
      {"结尾添加", "add_end", {{2, sorted({app.add_label, app.add_entry})}}},
      {"查找并替换",
       "replace",
       {{2, sorted({app.find_label, app.find_entry})},
        {3, options},
        {4, sorted({app.replace_label, app.replace_entry})}}},
  };
  for (const auto& c : cases) {
    choose_operation(c.display);
    EXPECT_EQ(app.var_text("operation_var"), c.id);
    // The whole map is compared, so a field left over from the operation before fails too: "删除关键词"
    // fills rows 2 and 3, and "开头添加" after it must leave only row 2.
    EXPECT_EQ(placed_fields(), c.fields) << c.display;
    EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), c.display);
    EXPECT_EQ(eval_text({app.mode_desc_label, "cget", "-text"}), mode_description(c.id));
  }
}

TEST_F(PanelsTest, MatchOptionsSitInOneRowUnderTheFindField) {
  BatchTextTool& app = make_app();
  // The smallest window the sidebar has to fit in.
  interp_->call("wm", "geometry", ".", "1120x720");
  update();
  // Runs one Tcl command given word by word, so widget paths and values need no quoting, and reads
  // its result as an integer.
  const auto number = [&](std::initializer_list<std::string> words) {
    std::vector<tcl::Obj> objs;
    for (const std::string& w : words) objs.push_back(tcl::Obj::text(w));
    return static_cast<int>(interp_->to_int(interp_->eval(objs)));
  };
  const struct {
    std::string name;
    std::string text;
    std::string variable;
    bool on_at_start;
  } cases[] = {
      {"match_case", "区分大小写", "match_case_var", true},
      {"whole_word", "全字匹配", "whole_word_var", false},
      {"use_regex", "正则表达式", "use_regex_var", false},
  };
  const std::string& frame = app.match_options_frame;
  const int find_bottom =
      number({"winfo", "y", app.find_entry}) + number({"winfo", "height", app.find_entry});
  const int inner_width = number({"winfo", "width", app.action_inner});
  std::vector<std::string> order;
  for (const auto& c : cases) {
    const std::string button = frame + "." + c.name;
    order.push_back(button);
    EXPECT_EQ(eval_text({"winfo", "class", button}), "TCheckbutton") << c.name;
    EXPECT_EQ(eval_text({button, "cget", "-text"}), c.text) << c.name;
    EXPECT_EQ(eval_text({button, "cget", "-variable"}), c.variable) << c.name;
    EXPECT_EQ(app.var_flag(c.variable), c.on_at_start) << c.name;
    // The variable and the drawn state are checked separately, since a box tied to another
    // variable could look different from the setting.
    EXPECT_EQ(interp_->to_int(interp_->call(button, "instate", "selected")) != 0, c.on_at_start)
        << c.name;
    // One row, below the find field, wholly inside the group: nothing clipped.
    EXPECT_EQ(number({"winfo", "y", button}), number({"winfo", "y", frame + ".match_case"}))
        << c.name;
    EXPECT_GE(number({"winfo", "y", frame}), find_bottom) << c.name;
    // "winfo x" counts from the parent widget, so the frame's offset is added to the button's to
    // get its right edge within the group. The requested width is used because it is what the full
    // label needs.
    EXPECT_LE(number({"winfo", "x", frame}) + number({"winfo", "x", button}) +
                  number({"winfo", "reqwidth", button}),
              inner_width)
        << c.name;
    // A button squeezed by the layout would be narrower than it asks to be, and its label cut.
    EXPECT_EQ(number({"winfo", "width", button}), number({"winfo", "reqwidth", button})) << c.name;
  }

  // Tab goes from the find field through the three boxes to the replace field.
  std::vector<std::string> tabbed;
  std::string at = app.find_entry;
  // Four steps: the three boxes in the order of the table, then the replace field. tk_focusNext
  // passes over widgets that are not on show, so the fields must be placed by now.
  for (int i = 0; i < 4; ++i) {
    at = eval_text({"tk_focusNext", at});
    tabbed.push_back(at);
  }
  order.push_back(app.replace_entry);
  EXPECT_EQ(tabbed, order);
}

TEST_F(PanelsTest, MatchOptionsReachTheJobSettings) {
  BatchTextTool& app = make_app();
  // The defaults match the boxes at start-up: match case on, the other two off.
  EXPECT_EQ(_read_job_inputs(app).match, MatchOptions{});
  // Each row clicks some boxes, starting from the boxes as they were left by the row before.
  const struct {
    std::vector<std::string> clicks;
    MatchOptions expected;
  } cases[] = {
      {{"match_case"}, {false, false, false}}, {{"whole_word"}, {false, true, false}},
      {{"use_regex"}, {false, true, true}},    {{"match_case", "whole_word"}, {true, false, true}},
      {{"use_regex"}, {true, false, false}},
  };
  // Each click flips one box and the rows build on each other. The fourth starts from {false,
  // true, true}; flipping match_case and whole_word gives {true, false, true}. Reordering the rows
  // breaks the expected values.
  for (const auto& c : cases) {
    std::string clicked;
    for (const std::string& name : c.clicks) {
      interp_->call(app.match_options_frame + "." + name, "invoke");
      clicked += name + " ";
    }
    EXPECT_EQ(_read_job_inputs(app).match, c.expected) << clicked;
  }
}

TEST_F(PanelsTest, SwitchingKeepsTypedTexts) {
  BatchTextTool& app = make_app();
  app.set_var("find_var", "旧公司");
  app.set_var("replace_var", "新公司");
  choose_operation("开头添加");
  choose_operation("查找并替换");
  // Read from the entries and not the variables, to show that the fields still display the texts
  // after being taken off the panel and placed again.
  EXPECT_EQ(eval_text({app.find_entry, "get"}), "旧公司");
  EXPECT_EQ(eval_text({app.replace_entry, "get"}), "新公司");
}

TEST_F(PanelsTest, UnknownOperationIdFallsBack) {
  BatchTextTool& app = make_app();
  // The id is set directly, past the combobox, so the refresh has to be called by hand.
  app.set_var("operation_var", "rename");
  app._refresh_mode_ui();
  EXPECT_TRUE(placed_fields().empty());
  EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), "开始执行");
  EXPECT_EQ(eval_text({app.mode_desc_label, "cget", "-text"}), "");
  // An unknown display name falls back differently from an unknown id: it selects "replace"
  // instead of leaving the panel empty.
  choose_operation("not a name");
  EXPECT_EQ(app.var_text("operation_var"), "replace");
}

TEST_F(PanelsTest, FiltersSplitAtEveryLineBoundaryAndTrim) {
  BatchTextTool& app = make_app();
  const struct {
    std::string text;
    std::vector<std::string> filters;
  } cases[] = {
      {"", {}},
      {" \n\t\n   \n", {}},
      {"\u3000\u3000\n\u3000", {}},
      {"a\n\n b ", {"a", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\vb\fc\x1c"
       "d\x1d"
       "e\x1e"
       "f",
       {"a", "b", "c", "d", "e", "f"}},
      {"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
      {"x\nx", {"x", "x"}},
      {"*server*.py\n[abc\n报告 最终", {"*server*.py", "[abc", "报告 最终"}},
      {"a\x1f"
       "b",
       {"a\x1f"
        "b"}},  // U+001F trims at the ends but does not split
  };
  // Blank lines drop out, each filter is trimmed, and order and duplicates stay. Wildcard
  // characters pass through untouched, even an unclosed "[". The split literals in the table keep
  // a hex escape from swallowing the letter after it, as "\x1cd" would.
  for (const auto& c : cases) {
    interp_->call(app.name_text, "delete", "1.0", "end");
    interp_->call(app.name_text, "insert", "1.0", c.text);
    EXPECT_EQ(app._get_name_filters(), c.filters) << c.text;
  }
}

TEST_F(PanelsTest, HintFollowsKeyReleasesInTheBox) {
  BatchTextTool& app = make_app();
  EXPECT_EQ(app.var_text("filter_hint_var"), "当前未启用文件名筛选");
  type_filters("a\n\n b ");
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：包含关键词 / a，b");
  type_filters("1\n2\n3\n4\n5");
  // With five filters the hint names the first three and then gives the total.
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：包含关键词 / 1，2，3 等 5 项");
  // Choosing another mode does not refresh the hint; the next key release does.
  app.set_var("match_mode_var", "wildcard");
  update();
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：包含关键词 / 1，2，3 等 5 项");
  type_filters("*.py");
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：通配符匹配 / *.py");
  // A mode without a display name of its own appears in the hint as its raw id.
  app.set_var("match_mode_var", "regex");
  type_filters("x");
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：regex / x");
  // Spaces alone count as no filter, so the hint returns to its start-up text whatever the mode.
  type_filters("  ");
  EXPECT_EQ(app.var_text("filter_hint_var"), "当前未启用文件名筛选");
}

}  // namespace
}  // namespace tessivo
