// Wordings of failures the POSIX C library reports through std::filesystem.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessivo
