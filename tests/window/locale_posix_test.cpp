// The dialogs Tk draws itself on X11, in Chinese whatever the locale: real message boxes and the
// real directory chooser, each answered by pressing the button that carries the Chinese label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tk_fixture.h"
#include "window/locale.h"

namespace tessivo {
namespace {

using tcl::Obj;

class LocaleTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    // The fixture answers message boxes with a stand-in; these tests need Tk's real one.
    interp_->script(
        "rename tk_messageBox {}\n"
        "proc ::tk_messageBox {args} { return [::tk::MessageBox {*}$args] }\n"
        // The buttons under a window, in creation order, as {path text} pairs; buttons that
        // show only an image have an empty text.
        "proc dialog_buttons {w} {\n"
        "  set out {}\n"
        "  foreach child [winfo children $w] {\n"
        "    if {[winfo class $child] in {TButton Button}} {\n"
        "      lappend out [list $child [$child cget -text]]\n"
        "    }\n"
        "    lappend out {*}[dialog_buttons $child]\n"
        "  }\n"
        "  return $out\n"
        "}\n"
        // Waits until `dialog` is on screen, notes its title and the labels of its text buttons,
        // then presses the button labelled `label`. A box without that label is dismissed so the
        // test can report it instead of waiting for ever.
        "proc press_when_shown {dialog label tries} {\n"
        "  if {![winfo exists $dialog] || ![winfo viewable $dialog]} {\n"
        "    if {$tries < 1000} {\n"
        "      after 10 [list press_when_shown $dialog $label [incr tries]]\n"
        "      return\n"
        "    }\n"
        "  } else {\n"
        "    set ::shown_title [wm title $dialog]\n"
        "    set ::shown_labels {}\n"
        "    set target {}\n"
        "    foreach pair [dialog_buttons $dialog] {\n"
        "      lassign $pair button text\n"
        "      if {$text ne {}} { lappend ::shown_labels $text }\n"
        "      if {$text eq $label} { set target $button }\n"
        "    }\n"
        "    if {$target ne {}} {\n"
        "      $target invoke\n"
        "      return\n"
        "    }\n"
        "  }\n"
        "  set ::tk::Priv(selectFilePath) {}\n"
        "  set ::tk::Priv(button) {label not found}\n"
        "}\n"
        "set ::shown_title {}\n"
        "set ::shown_labels {}\n");
  }

  // Schedules the press of `label` in `dialog`, to happen once the dialog shows.
  void press_later(const char* dialog, const std::string& label) {
    interp_->call("after", "idle",
                  Obj::list({Obj::text("press_when_shown"), Obj::text(dialog), Obj::text(label),
                             Obj::integer(0)}));
  }

  std::vector<std::string> shown_labels() {
    std::vector<std::string> labels;
    for (const Obj& label : interp_->to_list(interp_->get_var("shown_labels"))) {
      labels.push_back(label.utf8());
    }
    return labels;
  }
};

TEST_F(LocaleTest, MessageBoxButtonsAreChineseAndAnswerByTheirLabel) {
  ASSERT_TRUE(use_chinese_dialogs(*interp_));
  const struct {
    const char* type;
    std::vector<std::string> labels;
    std::string press;
    std::string answer;
  } cases[] = {
      {"ok", {"确定"}, "确定", "ok"},
      {"okcancel", {"确定", "取消"}, "取消", "cancel"},
      {"yesno", {"是", "否"}, "是", "yes"},
      {"yesno", {"是", "否"}, "否", "no"},
      {"yesnocancel", {"是", "否", "取消"}, "取消", "cancel"},
      {"retrycancel", {"重试", "取消"}, "重试", "retry"},
      {"abortretryignore", {"中止", "重试", "忽略"}, "忽略", "ignore"},
  };
  for (const auto& c : cases) {
    press_later(".__tk__messagebox", c.press);
    const std::string answer = interp_
                                   ->call("tk_messageBox", "-type", c.type, "-icon", "question",
                                          "-title", "Tessivo", "-message", "继续吗？")
                                   .utf8();
    EXPECT_EQ(answer, c.answer) << c.type << " pressing " << c.press;
    EXPECT_EQ(shown_labels(), c.labels) << c.type;
    EXPECT_EQ(interp_->var_text("shown_title"), "Tessivo") << c.type;
  }
}

TEST_F(LocaleTest, DirectoryChooserIsChineseAndCancelsByItsLabel) {
  ASSERT_TRUE(use_chinese_dialogs(*interp_));
  press_later(".__tk_choosedir", "取消");
  const std::string chosen = interp_->call("tk_chooseDirectory", "-mustexist", 1).utf8();
  EXPECT_EQ(chosen, "");
  EXPECT_EQ(interp_->var_text("shown_title"), "选择文件夹");
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"确定", "取消"}));
}

TEST_F(LocaleTest, WithoutTheSwitchTheCLocaleShowsEnglishButtons) {
  // The control for the cases above: "c" is what msgcat picks when LANG is unset or C.
  interp_->script("::msgcat::mclocale c");
  press_later(".__tk__messagebox", "Yes");
  EXPECT_EQ(interp_->call("tk_messageBox", "-type", "yesno", "-message", "?").utf8(), "yes");
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"Yes", "No"}));
}

}  // namespace
}  // namespace tessivo
