// Scans and runs through the buttons over a folder too deep to be listed, which only POSIX lets
// a test make at any depth (past PATH_MAX, one level at a time).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/path_terms.h"
#include "support/deep_folder_posix.h"
#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class UnlistedFolderTest : public testing::TkTest {
 protected:
  void press(const std::string& button) {
    interp_->call(button, "invoke");
    update();
  }
  void wait_idle() {
    for (int i = 0; i < 1000 && app_->worker_running; ++i) pump(10);
    ASSERT_FALSE(app_->worker_running);
  }
  std::string log_contents() { return eval_text({app_->log_text, "get", "1.0", "end-1c"}); }
};

// The folder the walk cannot list is named in the log of the scan and of the run, and the files
// it could list are still counted.
TEST_F(UnlistedFolderTest, AFolderThatCannotBeListedIsLoggedByTheScanAndTheRun) {
  testing::TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "a.txt", "hit");
  fs::create_directories(src / "deep");
  const fs::path too_deep =
      testing::make_folder_past_path_max(src / "deep", std::string(200, 'd'), "b.txt", "hit");
  const std::string line = "跳过（无法读取文件夹）：" + display_path(too_deep) + "\n";
  BatchTextTool& app = make_app();
  app._set_root_dir(path_to_utf8(src));
  app.set_var("find_var", "hit");
  app.set_var("replace_var", "done");
  interp_->set_var("box_answer", "yes");
  const struct {
    const char* name;
    std::string button;
    std::string ended;
  } cases[] = {
      {"scan", app.scan_button, "扫描完成：共检查 1 个目标文件，命中 1 个文件。"},
      {"run", app.run_button, "执行完成：共检查 1 个目标文件，成功处理 1 个文件。"},
  };
  for (const auto& c : cases) {
    const std::size_t before = log_contents().size();
    press(c.button);
    wait_idle();
    const std::string added = log_contents().substr(before);
    EXPECT_NE(added.find(line + c.ended), std::string::npos) << c.name << ":\n" << added;
  }
}

}  // namespace
}  // namespace tessivo
