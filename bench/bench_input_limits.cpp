// Hostile inputs that must stay cheap, in CPU time: the file-name wildcard on the longest names
// with patterns made to force backtracking, and a scan with a keyword of a megabyte over text
// made of near matches. Prints figures; asserts nothing about time.
//
//   bench_input_limits [FOLDER]   (FOLDER holds the scanned files; a temporary folder otherwise)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "cpu_timing.h"
#include "engine/keyword_match.h"
#include "engine/scan_job.h"
#include "engine/target_selection.h"

namespace {

using tessivo::bench::best_seconds;

constexpr std::size_t MB = std::size_t{1} << 20;

// A count of 0 gives an empty string. times("*a", 127) has 254 characters, so with the final b the
// pattern is 255 long.
std::string times(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

void wildcard_figures() {
  // The name holds no b, so the patterns ending in b can't match, however the stars share out the
  // a's. The case ending in a does match, for comparison.
  const std::string as = std::string(255, 'a');
  const struct {
    const char* label;
    std::string name;
    std::string pattern;
  } cases[] = {
      {"*a*a*a*a*a*a*a*a*a*b on 255 a's", as, "*a*a*a*a*a*a*a*a*a*b"},
      {"(*a) x 127 then b on 255 a's", as, times("*a", 127) + "b"},
      {"*a*a*a*a*a*a*a*a*a*a on 255 a's (matches)", as, "*a*a*a*a*a*a*a*a*a*a"},
      {"*[a-z]?*?*b on 255 a's", as, "*[a-z]?*?*b"},
      {"*报告*[!a]*.txt on 255 Chinese chars", times("报", 255), "*报告*[!a]*.txt"},
  };
  std::printf("wildcard_match (one call, best of 5 x 10000 calls)\n");
  for (const auto& c : cases) {
    // Set in the timed loop and printed afterwards, so the result of the calls is used.
    bool matched = false;
    const double seconds = best_seconds(5, [&] {
      for (int i = 0; i < 10000; ++i) matched = tessivo::wildcard_match(c.name, c.pattern);
    });
    // The time is for 10000 calls: 0.05 s would print as 5.00 us.
    std::printf("  %-48s %8.2f us per match   %s\n", c.label, seconds / 10000 * 1e6,
                matched ? "match" : "no match");
  }
}

// Binary mode keeps the bytes as given. The stream closes on return, so the file is complete
// before a scan opens it.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void keyword_figures(const std::filesystem::path& folder) {
  // Exactly 1 MiB, with the only b at the very end, so a comparison from the left finds the
  // difference last.
  const std::string keyword = std::string(MB - 1, 'a') + "b";
  const std::string almost = std::string(16 * MB, 'a');  // every position nearly matches
  // 9 MiB with a single b, so the keyword occurs once. An a stands before it and a c after it,
  // which gives the whole-word case letters on both sides.
  const std::string holding = std::string(4 * MB, 'a') + keyword + std::string(4 * MB, 'c');
  write(folder / "almost.txt", almost);
  write(folder / "holding.txt", holding);
  std::printf("scan with a keyword of 1 MiB (a...ab), best of 3\n");
  const struct {
    const char* label;
    tessivo::MatchOptions options;
  } option_cases[] = {
      {"default", tessivo::MatchOptions()},
      {"ignore case",
       [] {
         // Starts from the defaults, so each case differs from the first in one option only.
         tessivo::MatchOptions options;
         options.match_case = false;
         return options;
       }()},
      {"whole word",
       [] {
         tessivo::MatchOptions options;
         options.whole_word = true;
         return options;
       }()},
  };
  for (const auto& option : option_cases) {
    // Optional so that the matcher can be made inside the timed call. Each round replaces the one
    // before, and the last is used for both scans.
    std::optional<tessivo::KeywordMatcher> matcher;
    const double made = best_seconds(3, [&] { matcher.emplace(keyword, option.options); });
    std::printf("  %-12s matcher made in %.3f s\n", option.label, made);
    for (const char* name : {"almost.txt", "holding.txt"}) {
      tessivo::FileHits hits;
      const double seconds = best_seconds(3, [&] {
        hits = tessivo::_scan_hits(folder / name, *matcher, tessivo::DocxParts::body);
      });
      const double size = static_cast<double>(std::filesystem::file_size(folder / name)) / MB;
      // Without a count, the reason the scan gives is printed in its place.
      std::printf("  %-12s %-12s %5.1f MiB  %.3f s  %6.1f MiB/s  hits %s\n", option.label, name,
                  size, seconds, size / seconds,
                  hits.count ? std::to_string(*hits.count).c_str() : hits.reason.c_str());
    }
  }
}

// A regular expression is capped at REGEX_PATTERN_LIMIT: a literal run of that length over
// text of near matches is ICU's worst case, which no time limit or stop reaches.
void regex_figures(const std::filesystem::path& folder) {
  tessivo::MatchOptions options;
  options.regex = true;
  const std::string too_long = std::string(MB - 1, 'a') + "b";
  try {
    // The constructor is expected to throw std::invalid_argument for a pattern this long; the line
    // after it runs only if the pattern was accepted.
    const tessivo::KeywordMatcher refused(too_long, options);
    std::printf("regex of 1 MiB: taken (unexpected)\n");
  } catch (const std::invalid_argument& error) {
    std::printf("regex of 1 MiB: refused (%s)\n", error.what());
  }
  // Exactly REGEX_PATTERN_LIMIT characters, the b included. The matcher is made outside any try,
  // so a refusal at this length would end the program.
  const std::string longest = std::string(tessivo::REGEX_PATTERN_LIMIT - 1, 'a') + "b";
  const tessivo::KeywordMatcher matcher(longest, options);
  // The same file is written anew for each size. With 16 times the text, the two times show how
  // the cost grows.
  for (const std::size_t size : {MB, 16 * MB}) {
    write(folder / "regex.txt", std::string(size, 'a'));
    tessivo::FileHits hits;
    // One round only, so this figure is a single reading and not the best of several.
    const double seconds = best_seconds(1, [&] {
      hits = tessivo::_scan_hits(folder / "regex.txt", matcher, tessivo::DocxParts::body);
    });
    std::printf("  regex a{%zu}b over %2zu MiB of a's: %.3f s  hits %s\n",
                tessivo::REGEX_PATTERN_LIMIT - 1, size / MB, seconds,
                hits.count ? std::to_string(*hits.count).c_str() : hits.reason.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  wildcard_figures();
  std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "tessivo-bench-input-limits";
  // Must come before the figures that write files into the folder. A folder that exists already is
  // fine.
  std::filesystem::create_directories(folder);
  keyword_figures(folder);
  regex_figures(folder);
  // Only the temporary folder is removed. A folder named by the user stays, with the files written
  // into it.
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
