// Path terms where POSIX differs from Windows: names compared with their case, and names that
// are bytes which need not be UTF-8.
#include <gtest/gtest.h>

#include "engine/path_terms.h"

namespace tessivo {
namespace {

TEST(PathTerms, CommonPathComparesCaseOnPosix) {
  EXPECT_EQ(path_to_utf8(*common_path({"/Data/x", "/data/x"})), "/");
  EXPECT_FALSE(relative_to("/Data/x/a.txt", "/data/x").has_value());
}

// Names from other systems (Latin-1, GBK) are bytes that are not UTF-8: each such byte shows
// as \xNN, so two names never look alike, while the path itself keeps its bytes.
TEST(PathTerms, DisplayTextOfBytesThatAreNotUtf8) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"/d/caf\xC3\xA9.txt", "/d/caf\xC3\xA9.txt"},                // valid UTF-8 stays as it is
      {"/d/caf\xE9.txt", "/d/caf\\xE9.txt"},                       // Latin-1
      {"/d/\xD6\xD0\xCE\xC4.txt", "/d/\\xD6\\xD0\\xCE\\xC4.txt"},  // GBK 中文
      {"/d/\xE4\xB8", "/d/\\xE4\\xB8"},                            // a sequence cut off by the end
      {"/d/\xED\xA0\x80", "/d/\\xED\\xA0\\x80"},                   // an encoded surrogate
      {"/d/\xC0\xAF", "/d/\\xC0\\xAF"},                            // an overlong slash
      {"/d/\xFF\xE6\x96\x87", "/d/\\xFF\xE6\x96\x87"},             // one bad byte before 文
      {"/d/a\\xE9", "/d/a\\xE9"},  // a literal backslash is left alone
  };
  for (const auto& c : cases) {
    const fs::path path = path_from_utf8(c.bytes);
    EXPECT_EQ(path.native(), c.bytes) << c.bytes;
    EXPECT_EQ(path_to_utf8(path), c.bytes) << c.bytes;
    EXPECT_EQ(path_display_text(path), c.shown) << c.bytes;
    EXPECT_EQ(display_path(path), c.shown) << c.bytes;
  }
}

}  // namespace
}  // namespace tessivo
