// Chinese wordings of system failures, and how an exception's paths are shown.
#include "engine/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>

#include "engine/path_terms.h"  // path_from_utf8
#include "support/temp_dir.h"

namespace tessivo {
namespace {

// Builds each code from a portable std::errc value, so the table holds on any platform. Two
// conditions, permission_denied and operation_not_permitted, share one wording.
TEST(DescribeError, CommonConditionsHaveChineseWordings) {
  const struct {
    std::errc condition;
    std::string expected;
  } cases[] = {
      {std::errc::permission_denied, "权限不足"},
      {std::errc::operation_not_permitted, "权限不足"},
      {std::errc::no_space_on_device, "磁盘空间不足"},
      {std::errc::not_a_directory, "不是文件夹"},
      {std::errc::no_such_file_or_directory, "文件已不存在"},
      {std::errc::filename_too_long, "文件名过长"},
      {std::errc::file_exists, "已存在同名文件"},
      {std::errc::read_only_file_system, "只读文件系统"},
      {std::errc::is_a_directory, "是文件夹"},
      {std::errc::directory_not_empty, "文件夹不为空"},
      {std::errc::io_error, "读写错误"},
      {std::errc::too_many_files_open, "打开的文件过多"},
      {std::errc::device_or_resource_busy, "文件正被占用"},
      {std::errc::cross_device_link, "不能跨磁盘移动"},
      {std::errc::too_many_symbolic_link_levels, "符号链接层数过多"},
      {std::errc::file_too_large, "文件过大"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_error(std::make_error_code(c.condition)), c.expected) << c.expected;
  }
  // A code without a wording is named by its number, never by the system's English text.
  const std::error_code other = std::make_error_code(std::errc::protocol_error);
  // The number comes from value() because errno values differ between platforms. On Linux
  // protocol_error is 71, giving 系统错误（代码 71）.
  EXPECT_EQ(describe_error(other), "系统错误（代码 " + std::to_string(other.value()) + "）");
}

TEST(DescribeError, FailuresOfTheRealFileSystem) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  std::error_code error;
  // "file" is a regular file, so no folder can be made beneath it. The error_code overload stores
  // the failure instead of throwing, which hands describe_error a code the real system produced.
  std::filesystem::create_directories(dir / "file/sub", error);
  EXPECT_EQ(describe_error(error), "不是文件夹") << error.message();
}

// The what() strings "x" and "ignored" must not show up in the result: for errors that carry a
// code, the wording comes from the code, followed by one path or by two joined with an arrow. For
// a plain runtime_error the message decides: Chinese text passes through, while English text
// becomes a general wording.
TEST(DescribeException, NamesThePathsOfAFilesystemError) {
  const auto code = std::make_error_code(std::errc::permission_denied);
  // The doubled slash and the "./" are deliberate. The expected text has /d/资料/a.txt, so the path
  // must be tidied before it is shown.
  const std::filesystem::path a = path_from_utf8("/d//资料/./a.txt");
  const std::filesystem::path b = path_from_utf8("/e/b.txt");
  const struct {
    std::string name;
    // An exception_ptr keeps the thrown object's own type, which lets one table hold unrelated
    // exception classes.
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {"no path", std::make_exception_ptr(std::filesystem::filesystem_error("x", code)),
       "权限不足"},
      {"one path", std::make_exception_ptr(std::filesystem::filesystem_error("x", a, code)),
       testing::native_separators("权限不足：/d/资料/a.txt")},
      {"two paths", std::make_exception_ptr(std::filesystem::filesystem_error("x", a, b, code)),
       testing::native_separators("权限不足：/d/资料/a.txt -> /e/b.txt")},
      {"system error", std::make_exception_ptr(std::system_error(code, "ignored")), "权限不足"},
      {"other", std::make_exception_ptr(std::runtime_error("坏了")), "坏了"},
      {"a library's English text", std::make_exception_ptr(std::runtime_error("Not a zip archive")),
       "程序内部错误"},
      {"no memory", std::make_exception_ptr(std::bad_alloc()), "内存不足"},
      {"the filesystem's own message",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "cannot create directories", a, std::make_error_code(std::errc::not_a_directory))),
       testing::native_separators("不是文件夹：/d/资料/a.txt")},
  };
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      // Caught by reference, the error still has its derived type here; a copy into std::exception
      // would lose the code and the paths.
      EXPECT_EQ(describe_exception(error), c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessivo
