// Wordings of Windows failures: the system's own error codes, failures of the engine's Win32
// file calls, and two that the C++ runtime reports without their reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/error_text.h"
#include "engine/file_bytes.h"
#include "engine/path_terms.h"
#include "file_info_win32.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's winerror.h does not define.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

TEST(DescribeError, WindowsErrorCodesFindTheirWordings) {
  const struct {
    DWORD code;
    const char* expected;
  } cases[] = {
      {ERROR_ACCESS_DENIED, "权限不足"},        {ERROR_FILE_NOT_FOUND, "文件已不存在"},
      {ERROR_PATH_NOT_FOUND, "文件已不存在"},   {ERROR_SHARING_VIOLATION, "文件正被占用"},
      {ERROR_DISK_FULL, "磁盘空间不足"},        {ERROR_FILENAME_EXCED_RANGE, "文件名过长"},
      {ERROR_FILE_EXISTS, "已存在同名文件"},    {ERROR_ALREADY_EXISTS, "已存在同名文件"},
      {ERROR_HANDLE_DISK_FULL, "磁盘空间不足"}, {DISK_QUOTA_EXCEEDED, "磁盘配额已满"},
  };
  for (const auto& c : cases) {
    const std::error_code error(static_cast<int>(c.code), std::system_category());
    EXPECT_EQ(describe_error(error), c.expected) << c.code << " " << error.message();
  }
}

TEST(DescribeException, FailuresOfTheEngineWin32Calls) {
  testing::TempDir dir;
  try {
    // The test never creates the folder "missing", so the call has to throw; ADD_FAILURE is
    // reached only if it returns.
    replace_file(dir / "missing/a.txt", "x", {}, false);
    ADD_FAILURE() << "a missing folder must fail";
  } catch (const std::exception& error) {
    EXPECT_EQ(describe_exception(error), "文件已不存在：" + display_path(dir / "missing/a.txt"));
  }
  // A file open elsewhere without sharing cannot be read.
  testing::write_file(dir / "held.txt", "x");
  // The zero after GENERIC_READ is the share mode: it refuses other opens of the file until this
  // handle is closed.
  const HANDLE held = CreateFileW((dir / "held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. ASSERT ends the test here, so
  // a bad handle never reaches CloseHandle.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileContent content;
  EXPECT_EQ(read_whole_file(dir / "held.txt", 100, content), ReadResult::unreadable);
  CloseHandle(held);
  // The same read now succeeds, which shows that the open handle alone caused the failure above.
  // CloseHandle must therefore come first.
  EXPECT_EQ(read_whole_file(dir / "held.txt", 100, content), ReadResult::ok);
}

TEST(DescribeError, NameTooLongAndMissingFileThroughStdFilesystem) {
  // GTEST_SKIP returns from the test body, so the statements below are compiled but not run, and
  // the test is reported as skipped with this reason.
  GTEST_SKIP() << "libstdc++ 12 on Windows loses both reasons: create_directories goes through "
                  "the C runtime's _wmkdir, whose errno for a name past 255 characters is ENOENT, "
                  "and rename reports every MoveFileExW failure but ERROR_ACCESS_DENIED as EIO";
  testing::TempDir dir;
  std::error_code error;
  std::filesystem::create_directories(dir / std::string(300, 'a'), error);
  EXPECT_EQ(describe_error(error), "文件名过长") << error.message();
  std::filesystem::rename(dir / "missing", dir / "elsewhere", error);
  EXPECT_EQ(describe_error(error), "文件已不存在") << error.message();
}

}  // namespace
}  // namespace tessivo
