// Wordings of failures the POSIX C library reports through std::filesystem, and of a used-up quota.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/error_text.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

TEST(DescribeError, NameTooLongAndMissingFileOnPosix) {
  testing::TempDir dir;
  std::error_code error;
  std::filesystem::create_directories(dir / std::string(300, 'a'), error);
  EXPECT_EQ(describe_error(error), "文件名过长") << error.message();
  std::filesystem::rename(dir / "missing", dir / "elsewhere", error);
  EXPECT_EQ(describe_error(error), "文件已不存在") << error.message();
}

TEST(DescribeError, AUsedUpQuotaOnPosix) {
  for (const std::error_category* category : {&std::generic_category(), &std::system_category()}) {
    EXPECT_EQ(describe_error(std::error_code(EDQUOT, *category)), "磁盘配额已满")
        << category->name();
    EXPECT_EQ(describe_exception(std::filesystem::filesystem_error(
                  "cannot write", "/out/a.txt", std::error_code(EDQUOT, *category))),
              "磁盘配额已满：/out/a.txt")
        << category->name();
  }
}

}  // namespace
}  // namespace tessivo
