// Finding a job's keyword in decoded UTF-8 text: literally and case-sensitively by default, or
// ignoring case (full Unicode case folding), as a whole word only, or as an ICU regular
// expression; and the replacement each match gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessivo {

// How a keyword is matched. The default is the literal, case-sensitive match of
// for_each_occurrence.
struct MatchOptions {
  bool match_case = true;
  bool whole_word = false;
  bool regex = false;

  bool is_default() const { return match_case && !whole_word && !regex; }
  bool operator==(const MatchOptions&) const = default;
};

// Why a pattern or its replacement cannot be used: ICU's error name (for example
// "U_REGEX_MISSING_CLOSE_BRACKET", or "U_INDEX_OUTOFBOUNDS_ERROR" for a replacement naming a
// group the pattern does not have) and the 1-based position in code points of the character
// it stopped at, 0 when ICU gives none. In a pattern that is where ICU's parser stopped; in a
// replacement, the `$` of the group.
struct PatternError {
  std::string icu_error;
  std::size_t position = 0;
  bool in_replacement = false;
};

// The longest regular expression taken, in UTF-16 code units. ICU compares a pattern's literal
// runs at each candidate start without counting time, so a long literal over text of near
// matches would run for hours, past the time limit and the stop; this bounds it.
inline constexpr std::size_t REGEX_PATTERN_LIMIT = 1000;

// Checks what the KeywordMatcher constructor and Session::expand would refuse: with
// `options.regex`, a pattern longer than REGEX_PATTERN_LIMIT (U_REGEX_PATTERN_TOO_BIG, position
// 0), a non-empty pattern ICU cannot compile and a replacement naming a group
// beyond the pattern's groups; nothing otherwise. A pattern that compiles alone but not inside
// the look-arounds that make it a whole word (an open `\Q`, which swallows their end) is refused
// with position 0. `replacement` is the text a replace inserts (empty for a delete). Throws nothing
// but std::bad_alloc.
std::optional<PatternError> check_pattern(std::string_view keyword, std::string_view replacement,
                                          MatchOptions options);

// The reason a file fails when matching it took longer than REGEX_FILE_TIME_LIMIT.
inline constexpr const char* MATCH_TIMED_OUT = "正则表达式匹配超时";

// How long the matching of one file may take, in ICU's time-limit units: one unit is 10,000
// steps of ICU's regex engine, about 0.17 ms on a 2020s desktop processor, so a file gets
// about 3 seconds.
inline constexpr std::int32_t REGEX_FILE_TIME_LIMIT = 18000;

// Thrown by a Session when its file's matching ran past its time limit; what() is
// MATCH_TIMED_OUT.
class MatchTimedOut : public std::runtime_error {
 public:
  MatchTimedOut() : std::runtime_error(MATCH_TIMED_OUT) {}
};

// One match: the bytes [begin, end) of the text handed to Session::for_each. Never empty.
struct Match {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A keyword compiled once per job with its options; shared read-only by every thread of the job.
// Matching is done through a Session, one per file and thread.
//
// What matches, in every mode, is found left to right without overlaps, each search resuming
// right after the previous match; an empty match (a regex such as `a*`) is skipped, never
// looped on. An empty keyword has no matches.
// - Ignoring case compares full Unicode case foldings (ICU's default folding: "STRASSE"
//   matches "straße", "İ" folds to "i̇"); a match covers whole characters of the text.
// - A whole word is a match neither of whose ends stands inside a word, that is after a word
//   character and before a word character or a combining mark. Word characters are letters
//   (Han included), digits (Nd) and connector punctuation (Pc). A combining mark (Mn, Mc, Me)
//   continues the word of the character it follows: so `cafe` is no whole word in a
//   decomposed "café" (e and U+0301), and a match cannot begin on a mark that follows a word
//   character; a mark after a space or punctuation makes no word. Up to 30 marks in a row are
//   looked through. A candidate refused for its boundaries does not hide a later one that
//   overlaps it.
// - A regex is an ICU regular expression over the text; `^` and `$` match at line starts and
//   ends too. Whole words and ignoring case apply to it as to a literal keyword.
// - A U+FEFF at the very start of the text handed to the session (the byte-order mark that a
//   UTF-8 file read as "utf-8" keeps) is not matched, in every mode: no match covers it, `^`
//   matches after it. Match offsets stay offsets into the text as handed in.
class KeywordMatcher {
 public:
  class Session;

  // Compiles `keyword` for `options`. Throws std::invalid_argument when check_pattern(keyword,
  // "", options) refuses it, and std::bad_alloc.
  KeywordMatcher(std::string_view keyword, MatchOptions options);
  KeywordMatcher(const KeywordMatcher&) = delete;
  KeywordMatcher& operator=(const KeywordMatcher&) = delete;
  ~KeywordMatcher();

  const MatchOptions& options() const { return options_; }
  const std::string& keyword() const { return keyword_; }

  // Starts the matching of one file. Throws nothing but std::bad_alloc.
  Session session() const;

  // The matching of one file; may be used on any one thread at a time, and only while its
  // matcher lives. The time limit counts over every call of the session (a call that takes
  // less than one unit counts nothing).
  class Session {
   public:
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // Calls found(match) for every match in `text`, which must be valid UTF-8, left to right.
    // With the default options this is exactly for_each_occurrence over `text` after a
    // leading U+FEFF. Gives way to a stop
    // request as for_each_occurrence does (JobStopped), also inside a long regex match;
    // throws MatchTimedOut once the session has used up its time limit; exceptions from
    // `found` pass through.
    void for_each(std::string_view text, const std::function<void(const Match&)>& found);

    // The number of matches for_each finds. Throws as for_each does.
    std::size_t count(std::string_view text);

    // `text` with every match for_each finds replaced by expand(replacement). Throws as
    // for_each does.
    std::string replace(std::string_view text, std::string_view replacement);

    // The text that replaces the match just handed to `found`, to be called only inside it.
    // For a regex, `$0`…`$9` stand for the match and its groups (a group that took no part is
    // empty) and `\$` for a dollar sign; any other character, a lone `\` or `$` included, is
    // itself (so `\\$1` gives a backslash and a dollar sign before the 1). Otherwise
    // `replacement` as it stands. Throws std::invalid_argument for a group
    // the pattern does not have (check_pattern refuses that beforehand).
    std::string expand(std::string_view replacement) const;

   private:
    friend class KeywordMatcher;
    struct State;
    explicit Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
  };

 private:
  struct Compiled;
  std::string keyword_;
  MatchOptions options_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tessivo
