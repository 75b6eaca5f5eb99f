// What every platform layer must give alike: the byte search behind counting and replacing.

#include "engine/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tessivo {
namespace {

TEST(FindBytes, FirstOccurrenceOrNpos) {
  constexpr std::size_t npos = std::string_view::npos;
  const struct {
    std::string haystack;
    std::string needle;
    std::size_t found;
  } cases[] = {
      {"abc", "", 0},
      {"", "", 0},
      {"", "a", npos},
      {"ab", "abc", npos},
      {"abc", "abc", 0},
      {"xxabc", "abc", 2},
      {"aaab", "aab", 1},  // the partial match restarts inside itself
      {"abcabcabd", "abcabd", 3},
      {"abcab", "abcabd", npos},  // a partial match running into the end
      {"abab", "bab", 1},
      {std::string("ab\0cd", 5), std::string("\0c", 2), 2},
      {"中文中文字", "中文字", 6},
      {"\xFF\xFE\xFF", "\xFE\xFF", 1},  // bytes above 0x7F compare as bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::find_bytes(c.haystack, c.needle), c.found)
        << "'" << c.needle << "' in '" << c.haystack << "'";
  }
}

TEST(UsableProcessors, AtLeastOneAndNoMoreThanTheMachineHas) {
  // The read-ahead sizes its helpers by this; a process always runs on some processor.
  const unsigned usable = platform::usable_processors();
  EXPECT_GE(usable, 1u);
  if (const unsigned machine = std::thread::hardware_concurrency(); machine != 0) {
    EXPECT_LE(usable, machine);
  }
}

}  // namespace
}  // namespace tessivo
