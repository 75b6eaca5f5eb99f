// Throughput of keyword matching, in CPU time: the default literal search, ignoring case (over
// text folded byte for byte, text with a ß every 256 KB, and text with a ß on every line, which
// needs the exact folding throughout), whole words, and a few regular expressions, over ASCII,
// Chinese and mixed text of several megabytes. Also ICU's regex over the same text as UTF-8 (what
// the matcher uses) and as UTF-16 (conversion included). Prints figures; asserts nothing about
// time.
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_timing.h"
#include "engine/keyword_match.h"

namespace {

using tessivo::bench::best_seconds;

// Binary megabytes, 1048576 bytes each, are the unit of both the text sizes and the printed rates.
constexpr std::size_t MB = std::size_t{1} << 20;
constexpr std::size_t TEXT_BYTES = std::size_t{8} * MB;

// Whole lines only: the result ends on a complete line and passes `size` by less than one line,
// which is why that much more is reserved. An empty `line` with a nonzero `size` would never end
// the loop.
std::string repeat(std::string_view line, std::size_t size) {
  std::string text;
  text.reserve(size + line.size());
  while (text.size() < size) text.append(line);
  return text;
}

// One column of the result tables. `name` must outlive the struct; here it points to a string
// literal.
struct Text {
  const char* name;
  std::string bytes;
};

// `line` repeated until the text holds at least `size` bytes, with `rare` after the line that
// crosses each multiple of `every` bytes.
std::string sprinkle(std::string_view line, std::string_view rare, std::size_t every,
                     std::size_t size) {
  std::string text;
  text.reserve(size + line.size() + rare.size());
  while (text.size() < size) {
    // Counts the multiples of `every` already passed; a different quotient after the append means
    // the line crossed one. With `every` at 262144, growing from 262100 to 262200 bytes moves the
    // quotient from 0 to 1, so `rare` follows. `every` must not be zero.
    const std::size_t before = text.size() / every;
    text.append(line);
    if (text.size() / every != before) text.append(rare);
  }
  return text;
}

// The order here is the column order of both tables. The "chinese+ß" text crosses 32 multiples of
// 256 KB on its way to 8 MB, so it holds the rare word 32 times; "mixed+ß" has it in each line.
std::vector<Text> texts() {
  return {
      {"ascii", repeat("The quick brown fox jumps over the lazy dog; call 555-1234 for "
                       "Processing orders 42.\n",
                       TEXT_BYTES)},
      {"chinese",
       repeat("北京分公司的年度报告已经完成，请各部门在本周内审阅并提出修改意见。\n", TEXT_BYTES)},
      {"mixed",
       repeat("客户 Acme Corp 的订单 #1024 已发货，tracking 号码 SF-8842，请查收。\n", TEXT_BYTES)},
      {"chinese+ß", sprinkle("北京分公司的年度报告已经完成，请各部门在本周内审阅并提出修改意见。\n",
                             "Straße", std::size_t{256} << 10, TEXT_BYTES)},
      {"mixed+ß",
       repeat("Straße 客户 Acme Corp 的订单 #1024 已发货，tracking SF-8842。\n", TEXT_BYTES)},
  };
}

struct Probe {
  const char* label;
  std::string keyword;
  tessivo::MatchOptions options;
};

// The arguments are positional: match case, whole word, regex. Thus (false, true, false) is a
// literal whole-word search that ignores case.
tessivo::MatchOptions make_options(bool match_case, bool whole_word, bool regex) {
  tessivo::MatchOptions options;
  options.match_case = match_case;
  options.whole_word = whole_word;
  options.regex = regex;
  return options;
}

void matcher_rates(const std::vector<Text>& all) {
  const std::vector<Probe> probes = {
      {"default \"order\"", "order", make_options(true, false, false)},
      {"default \"公司\"", "公司", make_options(true, false, false)},
      {"ignore case \"ORDER\"", "ORDER", make_options(false, false, false)},
      {"ignore case \"公司\"", "公司", make_options(false, false, false)},
      {"ignore case \"STRASSE\"", "STRASSE", make_options(false, false, false)},
      {"whole word \"the\"", "the", make_options(true, true, false)},
      {"whole word \"公司\"", "公司", make_options(true, true, false)},
      {"ignore case, whole word \"acme\"", "acme", make_options(false, true, false)},
      {"regex order", "order", make_options(true, false, true)},
      {"regex \\d{3}-\\d{4}", "\\d{3}-\\d{4}", make_options(true, false, true)},
      {"regex [A-Z]\\w+ing", "[A-Z]\\w+ing", make_options(true, false, true)},
      {"regex 公司\\w*", "公司\\w*", make_options(true, false, true)},
      {"regex, ignore case ACME", "ACME", make_options(false, false, true)},
      {"regex, whole word \\w+", "\\w+", make_options(true, true, true)},
  };
  std::printf("%-34s", "MB/s (count)");
  for (const Text& text : all) std::printf("%12s", text.name);
  std::printf("\n");
  for (const Probe& probe : probes) {
    // Built once per probe and outside the timing, so the cost of preparing a keyword is not part
    // of the rates.
    const tessivo::KeywordMatcher matcher(probe.keyword, probe.options);
    std::printf("%-34s", probe.label);
    for (const Text& text : all) {
      // Set from inside the timed work, which returns nothing. One round over the limit is enough
      // to mark the cell, because the best time might then belong to a search that was cut short.
      bool timed_out = false;
      const double seconds = best_seconds(3, [&] {
        // Each round opens its own session, so that cost is counted along with the search.
        auto session = matcher.session();
        // Caught inside the work: an exception leaving it would pass through `best_seconds` and
        // end the whole benchmark.
        try {
          session.count(text.bytes);
        } catch (const tessivo::MatchTimedOut&) {
          timed_out = true;
        }
      });
      if (timed_out) {
        std::printf("%12s", "time limit");
      } else {
        // For instance, 8 MB counted in 0.004 s prints as 2000.
        std::printf("%12.0f", static_cast<double>(text.bytes.size()) / MB / seconds);
      }
    }
    std::printf("\n");
  }
}

// ICU alone: the same regex over UTF-8 through a UText, and over UTF-16 after converting.
void icu_rates(const std::vector<Text>& all) {
  const std::vector<std::u16string> patterns = {u"order", u"\\d{3}-\\d{4}", u"[A-Z]\\w+ing",
                                                u"公司\\w*"};
  std::printf("\n%-34s", "ICU MB/s: utf-8 / utf-16");
  for (const Text& text : all) std::printf("%16s", text.name);
  std::printf("\n");
  for (const std::u16string& pattern : patterns) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    // One compiled regex serves all the texts and both encodings of a pattern, so compiling stays
    // outside the timings. It is closed at the end of the row.
    URegularExpression* regex =
        uregex_open(reinterpret_cast<const UChar*>(pattern.data()),
                    static_cast<int32_t>(pattern.size()), UREGEX_MULTILINE, &error, &status);
    std::string label;
    for (const char16_t c : pattern) label.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::printf("%-34s", label.c_str());
    for (const Text& text : all) {
      const double utf8 = best_seconds(3, [&] {
        UErrorCode s = U_ZERO_ERROR;
        UText* ut =
            utext_openUTF8(nullptr, text.bytes.data(), static_cast<int64_t>(text.bytes.size()), &s);
        // Setting the text also puts the search back at its start, so each round finds all the
        // matches again.
        uregex_setUText(regex, ut, &s);
        // The loop ends when no match is left and also when `s` holds an error.
        while (uregex_findNext(regex, &s)) {
        }
        utext_close(ut);
      });
      const double utf16 = best_seconds(3, [&] {
        UErrorCode s = U_ZERO_ERROR;
        // The byte count is enough room: three UTF-8 bytes become one UTF-16 unit and four become
        // two. Allocating and filling the buffer belong to the conversion cost measured here.
        std::u16string wide(text.bytes.size(), u'\0');
        int32_t length = 0;
        u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                      &length, text.bytes.data(), static_cast<int32_t>(text.bytes.size()), &s);
        // `length` is the number of units really written; passing `wide.size()` would search the
        // zeros behind them too. ICU does not copy this text, so `wide` has to live until the
        // search is over.
        uregex_setText(regex, reinterpret_cast<const UChar*>(wide.data()), length, &s);
        while (uregex_findNext(regex, &s)) {
        }
      });
      const double size = static_cast<double>(text.bytes.size()) / MB;
      // Both rates divide the UTF-8 size, so they compare directly even though the second search
      // reads UTF-16. The widths 8, 2 and 6 add up to the 16 of the headings.
      std::printf("%8.0f /%6.0f", size / utf8, size / utf16);
    }
    std::printf("\n");
    uregex_close(regex);
  }
}

}  // namespace

int main() {
  const std::vector<Text> all = texts();
  std::printf("texts of %zu MB each, best of 3 CPU timings\n\n", TEXT_BYTES / MB);
  matcher_rates(all);
  icu_rates(all);
  return 0;
}
