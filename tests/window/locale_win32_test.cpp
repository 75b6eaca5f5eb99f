// On Windows Tk's message boxes and directory chooser are the system's own dialogs: their buttons
// read in the system's language, whatever Tk's catalogue holds, so the Chinese catalogue does
// not reach them. What the window gives them (title, message) must arrive intact, and each must
// answer by the system's buttons. Each dialog here is really shown and answered from a second
// thread, the way a user would answer it.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tk_fixture.h"
#include "window/locale.h"

// Last: <windows.h> defines STATUS_PENDING, a name the window's headers use too.
#include <windows.h>

namespace tessivo {
namespace {

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

std::string text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return to_utf8(text);
}

// A dialog as it was shown.
struct ShownDialog {
  bool found = false;
  std::string title;
  std::vector<int> buttons;                // the ids of its push buttons, in order
  std::vector<std::string> button_labels;  // for messages only: the system's, not ours
  std::vector<std::string> texts;          // the texts of its static controls
};

// Watches, on its own thread, for a system dialog (window class "#32770") of this process to
// show; notes what it shows and presses the button with id `press`. Gives up after ten seconds,
// leaving found false.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(int press) : thread_([this, press] { run(press); }) {}
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;
  ~DialogAnswerer() {
    if (thread_.joinable()) thread_.join();
  }

  // What the dialog showed, once it has been answered.
  const ShownDialog& shown() {
    if (thread_.joinable()) thread_.join();
    return shown_;
  }

 private:
  static BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        class_of(window) != L"#32770") {
      return TRUE;
    }
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }

  static BOOL CALLBACK note_child(HWND child, LPARAM shown_dialog) {
    auto* shown = reinterpret_cast<ShownDialog*>(shown_dialog);
    const std::wstring kind = class_of(child);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    const LONG_PTR button_type = style & BS_TYPEMASK;
    if (kind == L"Button" && IsWindowVisible(child) &&
        (button_type == BS_PUSHBUTTON || button_type == BS_DEFPUSHBUTTON)) {
      shown->buttons.push_back(GetDlgCtrlID(child));
      shown->button_labels.push_back(text_of(child));
    } else if (kind == L"Static" && !text_of(child).empty()) {
      shown->texts.push_back(text_of(child));
    }
    return TRUE;
  }

  void run(int press) {
    for (int i = 0; i < 2000; ++i) {
      HWND dialog = nullptr;
      EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&dialog));
      if (dialog != nullptr) {
        shown_.found = true;
        shown_.title = text_of(dialog);
        EnumChildWindows(dialog, note_child, reinterpret_cast<LPARAM>(&shown_));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, press)));
        return;
      }
      Sleep(5);
    }
  }

  ShownDialog shown_;
  std::thread thread_;
};

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += "[" + text + "]";
  return out;
}

class SystemDialogsTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    // The fixture answers message boxes with a stand-in; these tests need the system's.
    interp_->script(
        "rename ::tk_messageBox {}\n"
        "rename ::tessivo_test::tk_messageBox ::tk_messageBox");
  }
};

TEST_F(SystemDialogsTest, MessageBoxesCarryTheWindowsTextsAndAnswerByTheirButtons) {
  BatchTextTool& app = make_app();
  ASSERT_TRUE(use_chinese_dialogs(*interp_));
  const std::string question = "确认开始执行吗？\n\n目录：C:\\资料 {1} [2] $3";
  const struct {
    std::string name;
    std::function<std::optional<bool>()> show;
    std::string message;
    std::vector<int> buttons;
    int press;
    std::optional<bool> answer;
  } cases[] = {
      {"question, yes",
       [&] { return std::optional(app.ask_yes_no(question)); },
       question,
       {IDYES, IDNO},
       IDYES,
       true},
      {"question, no",
       [&] { return std::optional(app.ask_yes_no(question)); },
       question,
       {IDYES, IDNO},
       IDNO,
       false},
      {"warning",
       [&] {
         app.show_warning("请先选择总文件夹。");
         return std::optional<bool>();
       },
       "请先选择总文件夹。",
       {IDOK},
       IDOK,
       std::nullopt},
      {"error",
       [&] {
         app.show_error("打开失败：文件已不存在");
         return std::optional<bool>();
       },
       "打开失败：文件已不存在",
       {IDOK},
       IDOK,
       std::nullopt},
      {"info",
       [&] {
         app.show_info("请先在结果区选中一个文件。");
         return std::optional<bool>();
       },
       "请先在结果区选中一个文件。",
       {IDOK},
       IDOK,
       std::nullopt},
  };
  for (const auto& c : cases) {
    DialogAnswerer answerer(c.press);
    const std::optional<bool> answer = c.show();
    const ShownDialog& shown = answerer.shown();
    ASSERT_TRUE(shown.found) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(shown.title, APP_TITLE) << c.name;
    EXPECT_EQ(shown.buttons, c.buttons) << c.name << ": " << joined(shown.button_labels);
    EXPECT_EQ(shown.texts, std::vector<std::string>{c.message}) << c.name;
  }
}

TEST_F(SystemDialogsTest, DirectoryChooserCarriesTheTitleAndCancels) {
  BatchTextTool& app = make_app();
  ASSERT_TRUE(use_chinese_dialogs(*interp_));
  const std::string root = app.var_text("root_dir_var");
  DialogAnswerer answerer(IDCANCEL);
  interp_->call(app.choose_folder_button, "invoke");
  const ShownDialog& shown = answerer.shown();
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.title, "请选择总文件夹");
  EXPECT_EQ(app.var_text("root_dir_var"), root);
  EXPECT_EQ(eval_text({app.log_text, "get", "1.0", "end-1c"}), "");
}

}  // namespace
}  // namespace tessivo
