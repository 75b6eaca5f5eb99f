// Path terms where POSIX differs from Windows: names compared with their case.
#include <gtest/gtest.h>

#include "engine/path_terms.h"

namespace tessivo {
namespace {

TEST(PathTerms, CommonPathComparesCaseOnPosix) {
  EXPECT_EQ(path_to_utf8(*common_path({"/Data/x", "/data/x"})), "/");
  EXPECT_FALSE(relative_to("/Data/x/a.txt", "/data/x").has_value());
}

}  // namespace
}  // namespace tessivo
