// The operation panel follows the chosen operation; the filter box gives filters and a hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/tk_fixture.h"

namespace tessivo {
namespace {

class PanelsTest : public testing::TkTest {
 protected:
  // The widgets grid-placed in the operation group at row 2 and below, by row.
  std::map<int, std::vector<std::string>> placed_fields() {
    std::map<int, std::vector<std::string>> out;
    for (const tcl::Obj& w :
         interp_->to_list(interp_->call("grid", "slaves", app_->action_inner))) {
      const auto info = interp_->to_list(interp_->call("grid", "info", w));
      for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
        if (info[i].utf8() != "-row") continue;
        const auto row = static_cast<int>(interp_->to_int(info[i + 1]));
        if (row >= 2) out[row].push_back(w.utf8());
      }
    }
    for (auto& [row, widgets] : out) std::sort(widgets.begin(), widgets.end());
    return out;
  }

  void choose_operation(const std::string& display_name) {
    app_->set_var("operation_display_var", display_name);
    interp_->call("event", "generate", app_->operation_combo, "<<ComboboxSelected>>");
    update();
  }

  void type_filters(const std::string& text) {
    interp_->call(app_->name_text, "delete", "1.0", "end");
    interp_->call(app_->name_text, "insert", "1.0", text);
    // Key events go to the focus window.
    interp_->call("focus", "-force", app_->name_text);
    update();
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
  // Start-up: find and replace, caption "查找并替换".
  EXPECT_EQ(placed_fields()[2], sorted({app.find_label, app.find_entry}));
  EXPECT_EQ(placed_fields()[3], sorted({app.replace_label, app.replace_entry}));
  EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), "查找并替换");

  const struct {
    const char* display;
    const char* id;
    std::map<int, std::vector<std::string>> fields;
  } cases[] = {
      {"仅查找（预览）", "find", {{2, sorted({app.find_label, app.find_entry})}}},
      {"删除关键词", "delete", {{2, sorted({app.find_label, app.find_entry})}}},
      {"开头添加", "add_start", {{2, sorted({app.add_label, app.add_entry})}}},
      {"结尾添加", "add_end", {{2, sorted({app.add_label, app.add_entry})}}},
      {"查找并替换",
       "replace",
       {{2, sorted({app.find_label, app.find_entry})},
        {3, sorted({app.replace_label, app.replace_entry})}}},
  };
  for (const auto& c : cases) {
    choose_operation(c.display);
    EXPECT_EQ(app.var_text("operation_var"), c.id);
    EXPECT_EQ(placed_fields(), c.fields) << c.display;
    EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), c.display);
    EXPECT_EQ(eval_text({app.mode_desc_label, "cget", "-text"}), mode_description(c.id));
  }
}

TEST_F(PanelsTest, SwitchingKeepsTypedTexts) {
  BatchTextTool& app = make_app();
  app.set_var("find_var", "旧公司");
  app.set_var("replace_var", "新公司");
  choose_operation("开头添加");
  choose_operation("查找并替换");
  EXPECT_EQ(eval_text({app.find_entry, "get"}), "旧公司");
  EXPECT_EQ(eval_text({app.replace_entry, "get"}), "新公司");
}

TEST_F(PanelsTest, UnknownOperationIdFallsBack) {
  BatchTextTool& app = make_app();
  app.set_var("operation_var", "rename");
  app._refresh_mode_ui();
  EXPECT_TRUE(placed_fields().empty());
  EXPECT_EQ(eval_text({app.run_button, "cget", "-text"}), "开始执行");
  EXPECT_EQ(eval_text({app.mode_desc_label, "cget", "-text"}), "");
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
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：包含关键词 / 1，2，3 等 5 项");
  // Choosing another mode does not refresh the hint; the next key release does.
  app.set_var("match_mode_var", "wildcard");
  update();
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：包含关键词 / 1，2，3 等 5 项");
  type_filters("*.py");
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：通配符匹配 / *.py");
  app.set_var("match_mode_var", "regex");
  type_filters("x");
  EXPECT_EQ(app.var_text("filter_hint_var"), "已启用：regex / x");
  type_filters("  ");
  EXPECT_EQ(app.var_text("filter_hint_var"), "当前未启用文件名筛选");
}

}  // namespace
}  // namespace tessivo
