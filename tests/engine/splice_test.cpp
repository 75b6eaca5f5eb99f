// Writing back only what changed: every byte outside a change kept, line breaks as the option says.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/codecs.h"
#include "engine/file_bytes.h"
#include "engine/job_types.h"
#include "engine/keyword_match.h"
#include "engine/platform.h"
#include "engine/source_work.h"
#include "engine/text_files.h"

namespace tessivo {
namespace {

using namespace std::string_literals;

JobSettings replace_settings(std::string_view find, std::string_view with, bool keep) {
  JobSettings settings;
  settings.operation = std::string(MODE_REPLACE);
  settings.find_text = std::string(find);
  settings.replace_text = std::string(with);
  settings.keep_line_breaks = keep;
  return settings;
}

JobSettings add_settings(std::string_view operation, std::string_view text, bool keep) {
  JobSettings settings;
  settings.operation = std::string(operation);
  settings.add_text = std::string(text);
  settings.keep_line_breaks = keep;
  return settings;
}

// The per-source work of a run on `bytes` read in `encoding` (the detector's name when empty).
SourceRead work_on(std::string bytes, std::string_view encoding, const JobSettings& settings) {
  const bool replaces = replaces_keyword(settings);
  const KeywordMatcher matcher(replaces ? settings.find_text : "",
                               replaces ? settings.match : MatchOptions());
  SourceRead read;
  read.source.bytes = std::move(bytes);
  work_out_text(read, encoding, settings, matcher);
  return read;
}

// The message of the EncodeError of an encode_failed read, or "" for any other state.
std::string encode_failure(const SourceRead& read) {
  if (read.state != SourceRead::State::encode_failed) return {};
  try {
    std::rethrow_exception(read.error);
  } catch (const std::exception& error) {
    return error.what();
  }
}

// `text` with every LF made `separator`.
std::string with_separator(std::string_view text, std::string_view separator) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += separator;
    } else {
      out += c;
    }
  }
  return out;
}

// `text` with each CR LF and each lone CR made LF.
std::string lf_only(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

bool on_lf_platform() { return platform::line_separator() == "\n"; }

// Every two-byte sequence of each multi-byte code page the detector names, in lines that hold
// the keyword beside it and on lines of their own: after a replace, every byte but those of
// the keyword is the file's own, also for the sequences that do not survive a decode and an
// encode (Big5 A2A4, Shift_JIS NEC and IBM duplicates, ...).
TEST(Splice, EveryTwoByteSequenceOutsideTheChangeKeepsItsBytes) {
  const char* pages[] = {"BIG5", "GB18030",   "GBK",    "EUC-KR",
                         "UHC",  "SHIFT_JIS", "EUC-JP", "EUC-TW"};
  // Where whole re-encoding changes bytes outside the match, so the comparison has teeth.
  const std::vector<std::string> lossy_round_trip = {"BIG5", "SHIFT_JIS", "EUC-JP"};
  for (const char* page : pages) {
    // The file as pieces: the keyword's pieces are the only ones that change.
    std::vector<std::string> pieces;
    std::size_t sequences = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (int trail = 0x21; trail <= 0xFF; ++trail) {
        const std::string sequence{static_cast<char>(lead), static_cast<char>(trail)};
        std::string text;
        if (decode_strict(sequence, page, text) != DecodeStatus::decoded) continue;
        ++sequences;
        pieces.push_back(sequence);
        pieces.emplace_back("|");
        pieces.emplace_back("KW");
        pieces.emplace_back("|\n");
        if (sequences % 40 == 0) {
          pieces.emplace_back("KW");
          pieces.emplace_back("\n");
        }
      }
    }
    ASSERT_GT(sequences, 1000u) << page;
    const std::string replacement = encode_strict("新", page);
    for (const bool keep : {false, true}) {
      const std::string label = std::string(page) + (keep ? " keeping line breaks" : "");
      std::string bytes;
      std::string expected;
      std::size_t keywords = 0;
      for (const std::string& piece : pieces) {
        bytes += piece;
        if (piece == "KW") {
          expected += replacement;
          ++keywords;
        } else {
          expected += keep ? piece : with_separator(piece, platform::line_separator());
        }
      }
      const SourceRead read = work_on(bytes, page, replace_settings("KW", "新", keep));
      ASSERT_EQ(read.state, SourceRead::State::changed) << label << " " << encode_failure(read);
      EXPECT_EQ(read.count, keywords) << label;
      EXPECT_TRUE(read.output == expected) << label;
      // The first byte that differs, to name the sequence.
      const std::size_t shared = std::min(read.output.size(), expected.size());
      for (std::size_t i = 0; i < shared; ++i) {
        if (read.output[i] == expected[i]) continue;
        ADD_FAILURE() << label << ": first difference at byte " << i;
        break;
      }
      if (keep) continue;
      const std::optional<TextRead> decoded = read_text_bytes(bytes, page);
      ASSERT_TRUE(decoded.has_value()) << page;
      bool round_trips = false;
      try {
        round_trips = encode_text(decoded->text, page) == bytes;
      } catch (const EncodeError&) {
        // Some decoded characters have no way back at all.
      }
      const bool listed = std::find(lossy_round_trip.begin(), lossy_round_trip.end(), page) !=
                          lossy_round_trip.end();
      if (listed) {
        EXPECT_FALSE(round_trips) << page << " now round-trips: drop it from the list";
      }
    }
  }
}

// With the option off every line break becomes the platform's separator, as before; with it on
// each keeps its bytes and new ones take the file's most common separator (the platform's when
// the file has none, or on a tie). The same in every stateless encoding, two- and four-byte
// units included.
TEST(Splice, LineBreaks) {
  const std::string nl(platform::line_separator());
  const struct {
    const char* label;
    std::string file;
    JobSettings settings;
    std::string kept;  // the result with the option on
    // line_breaks_change with the option off, on an LF platform and on a CR LF one
    const char* change_lf;
    const char* change_cr_lf;
  } cases[] = {
      {"CR LF", "x key\r\ny\r\n", replace_settings("key", "a\nb", false), "x a\r\nb\r\ny\r\n",
       "CR LF → LF", ""},
      {"LF", "x key\ny\n", replace_settings("key", "a\nb", false), "x a\nb\ny\n", "", "LF → CR LF"},
      {"lone CR", "x key\ry\r", replace_settings("key", "a\nb", false), "x a\rb\ry\r", "CR → LF",
       "CR → CR LF"},
      {"mixed, CR LF most", "x key\r\ny\nz\rw\r\n", replace_settings("key", "a\nb", false),
       "x a\r\nb\r\ny\nz\rw\r\n", "CR LF、CR → LF", "LF、CR → CR LF"},
      {"a tie", "key\r\nx\n", replace_settings("key", "a\nb", false), "a" + nl + "b\r\nx\n",
       "CR LF → LF", "LF → CR LF"},
      {"no line break", "key", replace_settings("key", "a\nb", false), "a" + nl + "b", "", ""},
      {"the keyword across a CR LF", "a\r\nb\r\nc", replace_settings("a\nb", "x", false), "x\r\nc",
       "CR LF → LF", ""},
      {"add at the end, nothing added", "x\r\ny\n", add_settings(MODE_ADD_END, "", false),
       "x\r\ny\n", "CR LF → LF", "LF → CR LF"},
      {"add at the end", "x\r\ny\r\n", add_settings(MODE_ADD_END, "z\n", false), "x\r\ny\r\nz\r\n",
       "CR LF → LF", ""},
      {"add at the start", "x\ry", add_settings(MODE_ADD_START, "z\n", false), "z\rx\ry", "CR → LF",
       "CR → CR LF"},
  };
  const char* encodings[] = {"utf-8",    "gbk",      "BIG5",         "UTF-16LE",   "UTF-16BE",
                             "UTF-32LE", "UTF-32BE", "windows-1252", "ISO-8859-16"};
  for (const auto& c : cases) {
    for (const char* encoding : encodings) {
      for (const bool keep : {false, true}) {
        const std::string label = std::string(c.label) + " in " + encoding + (keep ? ", kept" : "");
        JobSettings settings = c.settings;
        settings.keep_line_breaks = keep;
        const SourceRead read = work_on(encode_strict(c.file, encoding), encoding, settings);
        ASSERT_EQ(read.state, SourceRead::State::changed) << label << " " << encode_failure(read);
        // Without the option: the changed text with the platform's separators throughout.
        const std::string expected = keep ? c.kept : with_separator(lf_only(c.kept), nl);
        EXPECT_TRUE(read.output == encode_strict(expected, encoding)) << label;
        const std::string change = keep ? "" : on_lf_platform() ? c.change_lf : c.change_cr_lf;
        EXPECT_EQ(read.line_breaks_change, change) << label;
      }
    }
  }
}

// A leading byte-order mark stays first: an add at the start goes after it, and the bytes of
// the mark are the file's own in every UTF form.
TEST(Splice, AByteOrderMarkStaysFirst) {
  const struct {
    const char* label;
    std::string bytes;
    const char* encoding;
    JobSettings settings;
    std::string output;
  } cases[] = {
      {"UTF-8 keeps the mark as text", "\xEF\xBB\xBFkey", "UTF-8",
       add_settings(MODE_ADD_START, "new ", true), "\xEF\xBB\xBFnew key"},
      {"utf-8-sig drops it from the text", "\xEF\xBB\xBFkey", "utf-8-sig",
       add_settings(MODE_ADD_START, "new ", true), "\xEF\xBB\xBFnew key"},
      {"utf-8-sig replace", "\xEF\xBB\xBFkey key", "utf-8-sig", replace_settings("key", "k", true),
       "\xEF\xBB\xBFk k"},
      {"UTF-16LE", "\xFF\xFEk\0e\0y\0"s, "UTF-16LE", add_settings(MODE_ADD_START, "n", true),
       "\xFF\xFEn\0k\0e\0y\0"s},
      {"UTF-32BE", "\0\0\xFE\xFF\0\0\0k"s, "UTF-32BE", add_settings(MODE_ADD_END, "n", true),
       "\0\0\xFE\xFF\0\0\0k\0\0\0n"s},
  };
  for (const auto& c : cases) {
    const SourceRead read = work_on(c.bytes, c.encoding, c.settings);
    ASSERT_EQ(read.state, SourceRead::State::changed) << c.label << " " << encode_failure(read);
    EXPECT_TRUE(read.output == c.output) << c.label;
  }
}

// A file read as GB18030 whose bytes are plain GBK is written as GBK: a new character GBK
// cannot hold fails it as any encoding does. One holding a four-byte sequence stays GB18030.
TEST(Splice, AGbkFileStaysGbk) {
  const std::string gbk = encode_strict("旧名称，别的文字\n", "gbk");
  const std::string gb18030 = encode_strict("旧名称 \U00020000\n", "gb18030");
  const struct {
    const char* label;
    std::string bytes;
    const char* with;
    const char* failure;  // "" when it is written
    const char* written_in;
  } cases[] = {
      {"GBK bytes, a character GBK lacks", gbk, "新名称 ✓", "编码 GBK 无法表示字符“✓”（U+2713）",
       ""},
      // The first character of the new text that GBK lacks is the one named.
      {"GBK bytes, several it lacks", gbk, "新名称™ • ✓", "编码 GBK 无法表示字符“™”（U+2122）", ""},
      {"GBK bytes, an emoji", gbk, "新😀", "编码 GBK 无法表示字符“😀”（U+1F600）", ""},
      {"GBK bytes, GBK text", gbk, "新名称", "", "GBK"},
      {"four-byte bytes, a character GBK lacks", gb18030, "新名称 ✓", "", "GB18030"},
  };
  for (const auto& c : cases) {
    const SourceRead read = work_on(c.bytes, "GB18030", replace_settings("旧名称", c.with, false));
    EXPECT_EQ(read.encoding, "GB18030") << c.label;
    EXPECT_EQ(encode_failure(read), c.failure) << c.label;
    if (*c.failure != '\0') {
      EXPECT_TRUE(read.output.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(read.state, SourceRead::State::changed) << c.label;
    const std::string prefix = encode_strict(c.with, c.written_in);
    EXPECT_TRUE(read.output.starts_with(prefix)) << c.label;
    EXPECT_EQ(write_encoding(c.bytes, "GB18030"), c.written_in) << c.label;
  }
}

// Encodings whose bytes depend on the shifts before them cannot take a piece: the whole text is
// encoded there, which gives the same bytes where the text round-trips.
TEST(Splice, StatefulEncodingsAreEncodedWhole) {
  for (const char* encoding : {"ISO-2022-JP", "HZ-GB-2312", "UTF-7"}) {
    const std::string bytes = encode_strict("中文 key 中文\nkey\n", encoding);
    const SourceRead read = work_on(bytes, encoding, replace_settings("key", "新文", false));
    ASSERT_EQ(read.state, SourceRead::State::changed) << encoding << " " << encode_failure(read);
    EXPECT_EQ(read.count, 2u) << encoding;
    EXPECT_TRUE(read.output ==
                encode_strict(with_separator("中文 新文 中文\n新文\n", platform::line_separator()),
                              encoding))
        << encoding;
  }
}

// A source above LARGEST_HELD_SOURCE gives its bytes up (keeping their hash), whether its text is
// those very bytes or not, and its copy is spliced all the same.
TEST(Splice, ALargeSourceIsSplicedAndGivesItsBytesUp) {
  std::string lines;
  while (lines.size() <= LARGEST_HELD_SOURCE * 3 / 2) lines += "一行文字 with some words\n";
  const struct {
    const char* label;
    std::string text;  // the file's text, as it is encoded
    const char* encoding;
  } cases[] = {
      {"UTF-8, its text is its bytes", "key\n" + lines, "utf-8"},
      {"UTF-8 with CR LF", "key\r\n" + lines, "utf-8"},
      {"GBK", "key\n" + lines, "gbk"},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode_strict(c.text, c.encoding);
    const SourceRead read = work_on(bytes, c.encoding, replace_settings("key", "新", true));
    ASSERT_EQ(read.state, SourceRead::State::changed) << c.label << " " << encode_failure(read);
    EXPECT_TRUE(read.source.released) << c.label;
    EXPECT_TRUE(read.source.bytes.empty()) << c.label;
    EXPECT_EQ(read.source.hash, content_hash(bytes)) << c.label;
    EXPECT_TRUE(read.output == encode_strict("新" + c.text.substr(3), c.encoding)) << c.label;
  }
}

}  // namespace
}  // namespace tessivo
