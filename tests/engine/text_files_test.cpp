// Detection, strict decoding with fallbacks, the short-GBK guard, and writing back.
#include "engine/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/codecs.h"
#include "engine/encoding_guard.h"
#include "engine/job_types.h"
#include "engine/platform.h"
#include "support/temp_dir.h"

namespace tessivo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::string_literals;

// GBK bytes of "镕 喆 祎": three characters outside GB2312.
constexpr std::string_view GBK_OUTSIDE_GB2312 = "\xE9\x46\x20\x86\xB4\x20\xB5\x74";
// GB18030 four-byte forms of U+20000 and U+00FF.
constexpr std::string_view GB18030_FOUR_BYTE = "\x95\x32\x82\x36\x81\x30\x8B\x37";
// U+FEFF as UTF-8 writes it. Under the name "UTF-8" it is ordinary text and stays in the string;
// under "utf-8-sig" it is taken off on reading and added on writing.
constexpr std::string_view BOM = "\xEF\xBB\xBF";

// The detected name is tried first, then utf-8, gbk and gb18030, each strictly; only when all of
// them fail are invalid bytes dropped under utf-8. The spelling in `encoding` tells which step
// succeeded: "GB18030" is the detector's name handed back, "gb18030" the fallback.
TEST(ReadTextBytes, CandidatesAndFallback) {
  // Long enough to put the Chinese characters past the part of a file that detection looks at, so
  // "ASCII" is an honest guess that fails only when the whole text is decoded.
  const std::string ascii_then_chinese = std::string(5000, 'a') + "中文";
  const std::string ascii_then_gbk = std::string(5000, 'a') + "\xD6\xD0\xCE\xC4";
  const struct {
    const char* label;
    // Some literals are written in two pieces because a hex escape takes in the hex digits that
    // follow it: \xFF directly before "c" would be read as one longer escape.
    std::string bytes;
    const char* detected;
    // Line breaks come back as "\n" whatever the file used. In "c\n\r\r\nd" the "\n", the lone
    // "\r" and the pair "\r\n" are one break each, so three stand between "c" and "d".
    std::string text;
    // In the cut-sequence case the last byte decides. E4 B8 is a valid pair in GBK, so without the
    // lone E4 at the end the file would be read as gbk and nothing would be dropped.
    const char* encoding;
  } cases[] = {
      {"empty file", "", "utf-8", "", "utf-8"},
      {"plain utf-8", "中文 ok", "utf-8", "中文 ok", "utf-8"},
      {"GB2312 guess, GBK bytes", std::string(GBK_OUTSIDE_GB2312), "GB2312", "镕 喆 祎", "gbk"},
      {"four-byte GB18030", std::string(GB18030_FOUR_BYTE), "GB18030", "\U00020000ÿ", "GB18030"},
      {"four-byte GB18030 unguessed", std::string(GB18030_FOUR_BYTE), "", "\U00020000ÿ", "gb18030"},
      {"BOM under UTF-8 stays", std::string(BOM) + "x", "UTF-8", "\uFEFFx", "UTF-8"},
      {"BOM under utf-8-sig goes", std::string(BOM) + "x", "utf-8-sig", "x", "utf-8-sig"},
      {"CR LF and lone CR", "a\r\nb\rc\n\r\r\nd\r", "utf-8", "a\nb\nc\n\n\nd\n", "utf-8"},
      {"CR LF in GBK", "\xD6\xD0\r\n\xCE\xC4\r", "gbk", "中\n文\n", "gbk"},
      {"stray 0xFF is dropped",
       "ab\xFF"
       "c中",
       "utf-8", "abc中", "utf-8"},
      {"cut UTF-8 sequence is dropped",
       "a\xE4\xB8"
       "b\xE4",
       "utf-8", "ab", "utf-8"},
      {"ASCII guess, Chinese past the head", ascii_then_chinese, "ASCII", ascii_then_chinese,
       "utf-8"},
      {"ASCII guess, GBK past the head", ascii_then_gbk, "ASCII", ascii_then_chinese, "gbk"},
      {"no detector: utf-8 first", "\xD6\xD0", "utf-8", "中", "gbk"},
      {"UHC", "\xC7\xD1\xB1\xDB", "UHC", "한글", "UHC"},
      {"ISO-8859-16", "\xA4\xAA", "ISO-8859-16", "€Ș", "ISO-8859-16"},
      {"VISCII", "\x02\xA8", "VISCII", "Ẳẽ", "VISCII"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", "Привет", "KOI8-R"},
  };
  for (const auto& c : cases) {
    const std::optional<TextRead> read = read_text_bytes(c.bytes, c.detected);
    ASSERT_TRUE(read.has_value()) << c.label;
    EXPECT_EQ(read->text, c.text) << c.label;
    EXPECT_EQ(read->encoding, c.encoding) << c.label;
  }
}

TEST(ReadTextBytes, UnknownDetectedNameMakesTheFileUnreadable) {
  // "abc" is valid in each fallback encoding, yet they are not tried: a name without a codec ends
  // the read at once, unlike bytes that fail to decode.
  EXPECT_FALSE(read_text_bytes("abc", "x-no-such-encoding").has_value());
  // Valid under "utf-8" but tried under the unknown name first: still unreadable.
  EXPECT_FALSE(read_text_bytes("", "x-no-such-encoding").has_value());
}

// Every name the detector can return must have a codec: each one round-trips a short text.
TEST(Codecs, EveryDetectorNameDecodes) {
  // Names that occur in both capitals and small letters, such as "UTF-8" and "utf-8", have to be
  // found under either spelling. A name added to the detector belongs in this list too.
  const char* names[] = {
      "ASCII",        "UTF-8",
      "UTF-16BE",     "UTF-16LE",
      "UTF-32BE",     "UTF-32LE",
      "BIG5",         "EUC-JP",
      "EUC-KR",       "EUC-TW",
      "GB18030",      "HZ-GB-2312",
      "IBM852",       "IBM855",
      "IBM866",       "ISO-2022-CN",
      "ISO-2022-JP",  "ISO-2022-KR",
      "ISO-8859-1",   "ISO-8859-2",
      "ISO-8859-3",   "ISO-8859-4",
      "ISO-8859-5",   "ISO-8859-6",
      "ISO-8859-7",   "ISO-8859-8",
      "ISO-8859-9",   "ISO-8859-10",
      "ISO-8859-11",  "ISO-8859-13",
      "ISO-8859-15",  "ISO-8859-16",
      "KOI8-R",       "MAC-CENTRALEUROPE",
      "MAC-CYRILLIC", "SHIFT_JIS",
      "TIS-620",      "UHC",
      "VISCII",       "WINDOWS-1250",
      "WINDOWS-1251", "WINDOWS-1252",
      "WINDOWS-1253", "WINDOWS-1255",
      "WINDOWS-1256", "WINDOWS-1257",
      "WINDOWS-1258", "utf-8",
      "utf-8-sig",    "gbk",
      "gb18030",
  };
  for (const char* name : names) {
    std::string bytes;
    // If encoding throws there are no bytes to decode, so the test stops here instead of reporting
    // a second, misleading failure.
    ASSERT_NO_THROW(bytes = encode_strict("Hi\n1", name)) << name;
    // Declared inside the loop so that the text of the previous name cannot stand in for a decode
    // that wrote nothing.
    std::string text;
    EXPECT_EQ(decode_strict(bytes, name, text), DecodeStatus::decoded) << name;
    // The "\n" must come back untouched: the codecs do not convert line breaks, which is left to
    // the functions that read and write files.
    EXPECT_EQ(text, "Hi\n1") << name;
  }
}

TEST(Codecs, OwnTablesRoundTrip) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"ISO-8859-16", "Ștefan Țară € „ș” ÿ"},
      {"VISCII", "Tiếng Việt Ẳ Ỵ ỹ"},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode_strict(c.text, c.name);
    std::string text;
    ASSERT_EQ(decode_strict(bytes, c.name, text), DecodeStatus::decoded) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    // Neither character set has this character. Encoding has to throw rather than put in a
    // substitute, because a replaced character would be lost for good once the file is written.
    EXPECT_THROW(encode_strict("中", c.name), EncodeError) << c.name;
  }
}

TEST(Codecs, StrictDecodingRejectsInvalidBytes) {
  // GBK trail bytes start at 0x40, so the four-byte form fails at its second byte, 0x32. GB2312
  // needs both bytes from 0xA1 up, so E9 46 is refused there although GBK accepts it. A single
  // byte under UTF-16LE is half a code unit.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8", "\xC0\xAF"},          // overlong
      {"utf-8", "\xED\xA0\x80"},      // surrogate
      {"utf-8", "\xF4\x90\x80\x80"},  // past U+10FFFF
      {"utf-8", "\xE4\xB8"},          // cut short
      {"ASCII", "caf\xE9"},
      {"gbk", "\xD6"},  // a lead byte alone
      {"gbk", std::string(GB18030_FOUR_BYTE)},
      {"GB2312", std::string(GBK_OUTSIDE_GB2312)},
      {"UTF-16LE", "a"},
      {"ISO-2022-JP", "\x1B$Z"},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(decode_strict(c.bytes, c.name, text), DecodeStatus::invalid) << c.name;
  }
  std::string text;
  // An unknown name is reported apart from invalid bytes, so a caller can tell "no such codec"
  // from "try the next encoding".
  EXPECT_EQ(decode_strict("abc", "x-no-such-encoding", text), DecodeStatus::failed);
}

// GBK and GB18030 are decoded by tables read out of ICU; ICU's own converters must agree.
TEST(Codecs, GbTablesAgreeWithIcu) {
  // A four-byte sequence is a number in mixed base. 84 31 A4 39 gives 3 x 12600 + 1 x 1260 + 35 x
  // 10 + 9 = 39419, which is U+FFFF; 84 31 A5 30 is the next number, 39420, and has no character.
  const std::string cases[] = {
      std::string(GBK_OUTSIDE_GB2312),
      std::string(GB18030_FOUR_BYTE),
      "plain \xD6\xD0\xCE\xC4 text\r\n",
      "\x80",  // the euro sign in GBK only
      "\xFF",
      "\xD6",      // a lead byte at the end
      "\xD6\x20",  // a lead byte before a space
      "\x81\x7F",
      "\xA1\xA4\xA1\xAA\xA8\xBF",  // pairs where GBK and GB18030 differ
      "\xFE\x50\xFE\xFE\xA2\xE3",
      "\x84\x31\xA4\x39",  // the last four-byte BMP sequence
      "\x84\x31\xA5\x30",  // past it: unassigned
      "\xE3\x32\x9A\x35\x90\x30\x81\x30",
  };
  for (const std::string& bytes : cases) {
    for (const auto& [table_name, icu_name] :
         {std::pair<const char*, const char*>{"gbk", "windows-936-2000"},
          {"gb18030", "ibm-1392"}}) {
      std::string by_table;
      std::string by_icu;
      const DecodeStatus status = decode_strict(bytes, table_name, by_table);
      // The statuses are compared first, so two decoders that both refuse the bytes count as
      // agreeing.
      EXPECT_EQ(status, decode_strict(bytes, icu_name, by_icu)) << table_name << " " << bytes;
      // Text left behind by a refused decode is not compared, since the two decoders may stop at
      // different points.
      if (status == DecodeStatus::decoded) {
        EXPECT_EQ(by_table, by_icu) << table_name << " " << bytes;
      }
    }
  }
}

// Short GBK texts the detector has been seen to call single-byte, and single-byte texts that
// must keep their names. The bytes are made here in each encoding.
TEST(EncodingGuard, ShortChineseVersusSingleByteText) {
  // The guard overrides a single-byte guess, or a UTF-8 guess that the bytes contradict, when they
  // look like Chinese. It answers GB18030, which also covers GBK. A guess of SHIFT_JIS is left
  // alone.
  const struct {
    const char* text;
    const char* written_in;
    const char* detected;
    // Valid GB2312 is not enough to override: "Привет вода" in KOI8-R decodes as such and must
    // keep its name. Length matters too, since the four bytes of "中文" are accepted as evidence and
    // the two bytes of "中" are not.
    const char* expected;
  } cases[] = {
      {"旧公司名称", "gbk", "KOI8-R", "GB18030"},
      {"联系电话", "gbk", "WINDOWS-1252", "GB18030"},
      {"备注：无", "gbk", "WINDOWS-1252", "GB18030"},
      {"中文", "gbk", "KOI8-R", "GB18030"},
      {"你好", "gbk", "ISO-8859-16", "GB18030"},
      {"数据库", "gbk", "ISO-8859-1", "GB18030"},
      {"新公司名称，旧公司名称。", "gbk", "ISO-8859-13", "GB18030"},
      {"用户名", "gbk", "TIS-620", "GB18030"},
      {"旧公司名称", "gbk", "UTF-8", "GB18030"},  // not UTF-8 at all
      {"旧公司名称", "gbk", "SHIFT_JIS", "SHIFT_JIS"},
      {"中", "gbk", "KOI8-R", "KOI8-R"},              // one hanzi is too little to go on
      {"Привет вода", "KOI8-R", "KOI8-R", "KOI8-R"},  // decodes as GB2312: 鹨勺旁 紫牧
      {"Привет мир", "KOI8-R", "KOI8-R", "KOI8-R"},
      {"Добрый день", "KOI8-R", "KOI8-R", "KOI8-R"},
      {"Привет вода", "WINDOWS-1251", "WINDOWS-1251", "WINDOWS-1251"},
      {"Москва", "WINDOWS-1251", "WINDOWS-1251", "WINDOWS-1251"},
      {"Café crème", "WINDOWS-1252", "WINDOWS-1252", "WINDOWS-1252"},
      {"Grüße aus Köln", "ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
      {"naïve façade", "WINDOWS-1252", "IBM852", "IBM852"},
      {"Ñandú", "WINDOWS-1252", "IBM852", "IBM852"},
      {"Smørrebrød", "ISO-8859-15", "ISO-8859-15", "ISO-8859-15"},
      {"Noël à Paris, Éléphant", "ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
      {"plain ascii", "ASCII", "ASCII", "ASCII"},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode_strict(c.text, c.written_in);
    // The last argument says that the bytes are the whole text and not a head cut from a longer
    // one.
    EXPECT_EQ(guard_detected_encoding(bytes, c.detected, true), c.expected)
        << c.text << " in " << c.written_in << " called " << c.detected;
  }
}

TEST(EncodingGuard, HeadCutInsideACharacter) {
  std::string gbk;
  while (gbk.size() < DETECTION_BYTES) gbk += encode_strict("这是一个配置文件的说明，", "gbk");
  // Each character here, the full-width comma included, takes two bytes, so 4095 bytes are 2047
  // characters and one lead byte without its partner.
  const std::string head = gbk.substr(0, 4095);  // ends in the middle of a character
  // With false the bytes are a head that may have been cut anywhere, and the lone lead byte is
  // forgiven. With true the text really ends there, and the same byte makes it malformed.
  EXPECT_TRUE(looks_like_gb_chinese(head, false));
  EXPECT_FALSE(looks_like_gb_chinese(head, true));
}

TEST(DetectEncoding, RealDetectorWithGuard) {
  // The expected names come from the detector, so a build without one has nothing to compare.
  if (!HAS_CHARDET) GTEST_SKIP() << "no detector built in";
  // An empty file is "utf-8" while plain letters are "ASCII". A file with a byte-order mark is
  // called "UTF-8" and not "utf-8-sig", so the mark stays in its text.
  const struct {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"", "utf-8"},
      {"plain text\n", "ASCII"},
      {"中文 text", "UTF-8"},
      {std::string(BOM) + "x", "UTF-8"},
      {encode_strict("联系电话", "gbk"), "GB18030"},
      {encode_strict("备注：无", "gbk"), "GB18030"},
      {encode_strict("Привет вода", "KOI8-R"), "KOI8-R"},
      {encode_strict("Grüße aus Köln", "ISO-8859-1"), "ISO-8859-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_encoding_bytes(c.bytes), c.expected) << c.bytes;
  }

  // From a file: only the head is read, and it may end inside a character.
  TempDir dir;
  std::string long_gbk;
  while (long_gbk.size() < 3 * DETECTION_BYTES) long_gbk += encode_strict("配置文件说明，", "gbk");
  // The single "x" shifts the two-byte characters to odd offsets, so a head of even length ends on
  // a lead byte.
  write_file(dir / "long.txt", "x" + long_gbk);
  EXPECT_EQ(_detect_encoding(dir / "long.txt"), "GB18030");
  write_file(dir / "short.txt", encode_strict("联系电话", "gbk"));
  EXPECT_EQ(_detect_encoding(dir / "short.txt"), "GB18030");
}

TEST(ReadTextFile, FromDisk) {
  if (!HAS_CHARDET) GTEST_SKIP() << "needs the encoding detector";
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    // nullptr leaves the text to a separate check after the loop, because the long text is put
    // together at run time and is not a literal.
    const char* text;
    const char* encoding;
  } cases[] = {
      {"empty.txt", "", "", "utf-8"},
      {"gbk outside gb2312.txt", std::string(GBK_OUTSIDE_GB2312), "镕 喆 祎", "GB18030"},
      {"short gbk.txt", encode_strict("联系电话\r\n旧公司名称", "gbk"), "联系电话\n旧公司名称",
       "GB18030"},
      {"koi8.txt", encode_strict("Привет вода", "KOI8-R"), "Привет вода", "KOI8-R"},
      {"long.txt", std::string(5000, 'x') + "\xD6\xD0\xCE\xC4", nullptr, "gbk"},
      {"bom.md", std::string(BOM) + "a\r\nb", "\uFEFFa\nb", "UTF-8"},
      {"报告 {最终} [v2] 😀.txt", encode_strict("旧公司名称", "gbk"), "旧公司名称", "GB18030"},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    const std::optional<TextRead> read = _read_text_file(dir / c.name);
    ASSERT_TRUE(read.has_value()) << c.name;
    if (c.text != nullptr) {
      EXPECT_EQ(read->text, c.text) << c.name;
    }
    // long.txt is "gbk" and not "GB18030": its head is plain ASCII, so the guard has nothing to
    // correct, and the fallback list finds the encoding once the whole file fails as ASCII.
    EXPECT_EQ(read->encoding, c.encoding) << c.name;
  }
  // Dereferenced without a check because the loop has just read this same file and would have
  // ended the test if it were unreadable.
  EXPECT_EQ(_read_text_file(dir / "long.txt")->text, std::string(5000, 'x') + "中文");
}

TEST(ReadTextFile, VanishedOrNotAFileIsUnreadable) {
  TempDir dir;
  fs::create_directories(dir / "folder.txt");
  EXPECT_FALSE(_read_text_file(dir / "gone.txt").has_value());
  EXPECT_FALSE(_read_text_file(dir / "folder.txt").has_value());
  // Detection answers "utf-8" even for a path it cannot read, so its result says nothing about
  // whether the file exists; only the empty result of `_read_text_file` does.
  EXPECT_EQ(_detect_encoding(dir / "gone.txt"), "utf-8");
  EXPECT_EQ(_detect_encoding(dir / "folder.txt"), "utf-8");
}

TEST(WriteTextFile, EncodesStrictlyWithPlatformLineBreaks) {
  // Text in memory uses "\n" alone, and the writer turns it into the platform's separator, so the
  // expected bytes are put together with that.
  const std::string nl(platform::line_separator());
  const struct {
    const char* text;
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"a\nb", "utf-8", "a" + nl + "b"},
      {"\uFEFFx", "utf-8", std::string(BOM) + "x"},
      {"x", "utf-8-sig", std::string(BOM) + "x"},
      {"镕 喆 祎", "gbk", std::string(GBK_OUTSIDE_GB2312)},
      {"\U00020000ÿ", "gb18030", std::string(GB18030_FOUR_BYTE)},
      {"中\n文", "GB2312", "\xD6\xD0" + nl + "\xCE\xC4"},
      {"", "ASCII", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir / "out.txt";
    // Longer than each expected result, so bytes of the old content would show up at the end if
    // the file were not truncated.
    write_file(path, "old content that is longer");
    _write_text_file(path, c.text, c.encoding);
    EXPECT_EQ(read_file(path), c.bytes) << c.text << " in " << c.encoding;
  }
}

TEST(WriteTextFile, EveryFailureIsReported) {
  TempDir dir;
  const fs::path path = dir / "out.txt";
  write_file(path, "untouched");
  // The first four cases fail in the encoding step and the last two when the file is opened. A
  // missing parent folder is an error and is not created.
  const struct {
    fs::path path;
    const char* text;
    const char* encoding;
    // The message has to name the cause: the code point that does not fit, the unknown encoding,
    // or the failure to open the file.
    const char* message_part;
  } cases[] = {
      {path, "add 中", "ASCII", "U+4E2D"},
      {path, "😀", "gbk", "U+1F600"},
      {path, "ž", "ISO-8859-1", "U+017E"},
      {path, "x", "x-no-such-encoding", "x-no-such-encoding"},
      {dir / "missing/out.txt", "x", "utf-8", "无法打开文件写入："},
      {dir.path(), "x", "utf-8", "无法打开文件写入："},
  };
  for (const auto& c : cases) {
    try {
      _write_text_file(c.path, c.text, c.encoding);
      // Reached only if the write returned normally. An exception not derived from
      // std::runtime_error passes the handler below and fails the test too.
      ADD_FAILURE() << "no error for " << c.text << " in " << c.encoding;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
  // Text that cannot be encoded must be refused before the file is opened for writing. Opening
  // first would already have emptied the file, and the user's content would be gone.
  EXPECT_EQ(read_file(path), "untouched");
}

TEST(TextFiles, ReadThenWriteKeepsTheBytes) {
  TempDir dir;
  // Line breaks as this platform writes them.
  const std::string nl(platform::line_separator());
  // Only files with the platform's own line breaks can come back unchanged, because reading
  // reduces each kind of break to "\n" and the original kind is not kept.
  const std::string samples[] = {
      std::string(GBK_OUTSIDE_GB2312) + nl,
      encode_strict("旧公司名称" + nl, "gbk"),
      std::string(BOM) + "中文" + nl,
      std::string(GB18030_FOUR_BYTE),
  };
  for (const std::string& bytes : samples) {
    const fs::path path = dir / "f.txt";
    write_file(path, bytes);
    const std::optional<TextRead> read = _read_text_file(path);
    ASSERT_TRUE(read.has_value());
    const fs::path copy = dir / "copy.txt";
    // The encoding reported by the read goes straight into the write. That is why the guard may
    // answer GB18030 for a GBK file: characters that are in GBK get the same bytes in both.
    _write_text_file(copy, read->text, read->encoding);
    EXPECT_EQ(read_file(copy), bytes) << read->encoding;
  }
}

// The byte-order mark of each UTF-16 and UTF-32 form, as U+FEFF encodes in it.
std::string mark_of(std::string_view form) { return encode_strict("\uFEFF", form); }

std::string with_line_separator(std::string_view text) {
  std::string out;
  // Going byte by byte is fine for UTF-8, because 0x0A does not occur inside a multi-byte
  // character. The replacement is made before encoding, so that "\r" and "\n" each become a full
  // unit of two or four bytes.
  for (const char c : text) {
    if (c == '\n') {
      out += platform::line_separator();
    } else {
      out += c;
    }
  }
  return out;
}

// Reading a UTF-16 or UTF-32 file, marked or not, and writing its text back unchanged gives the
// same bytes, in the same byte order, with the mark only where there was one.
TEST(TextFiles, Utf16And32RoundTripExactly) {
  // "x" is the hardest text when unmarked: in UTF-16LE the file is just 78 00, and form and byte
  // order have to be found from those two bytes.
  const char* texts[] = {
      "Plain English text.\nSecond line.\n",
      "旧公司名称\n联系电话：12345\n",
      "emoji 😀🎉 and 中文\n",
      "x",
  };
  TempDir dir;
  for (const char* form : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
    for (const bool marked : {false, true}) {
      for (const char* text : texts) {
        const std::string label = std::string(form) + (marked ? " marked: " : ": ") + text;
        const std::string bytes =
            (marked ? mark_of(form) : "") + encode_strict(with_line_separator(text), form);
        const fs::path path = dir / "f.txt";
        write_file(path, bytes);
        const std::optional<TextRead> read = _read_text_file(path);
        ASSERT_TRUE(read.has_value()) << label;
        EXPECT_EQ(read->encoding, form) << label;
        // The mark comes back as U+FEFF at the start of the text. It is the only record that the
        // file had one, so code that strips it would make the later write drop the mark.
        EXPECT_EQ(read->text, (marked ? "\uFEFF" : "") + std::string(text)) << label;
        // Both the text and the encoding could look right while bytes had been dropped on the way,
        // so the flag is checked as well.
        EXPECT_FALSE(read->lossy) << label;
        const fs::path copy = dir / "copy.txt";
        _write_text_file(copy, read->text, read->encoding);
        // The plain comparison keeps raw bytes out of the failure message; the label tells which
        // case it was.
        EXPECT_TRUE(read_file(copy) == bytes) << label;
      }
    }
  }
}

// CR LF read two bytes or four at a time is one line break, not two, and leaves no NUL.
TEST(TextFiles, Utf16And32CrLfIsOneLineBreak) {
  // In UTF-16LE the pair is 0D 00 0A 00. Code that looked for 0D next to 0A in the raw bytes would
  // not see a pair, so breaks have to be handled after decoding.
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "第 " + std::to_string(i) + " 行 line\r\n";
  for (const char* form : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
    const std::optional<TextRead> read = decode_file_bytes(encode_strict(lines, form));
    ASSERT_TRUE(read.has_value()) << form;
    EXPECT_EQ(read->encoding, form);
    // Counting both halves of the pair would give 40.
    EXPECT_EQ(std::count(read->text.begin(), read->text.end(), '\n'), 20) << form;
    // The length is passed explicitly because a string made from the literal alone would end
    // before the NUL and search for "\r" only.
    EXPECT_EQ(read->text.find_first_of(std::string("\r\0", 2)), std::string::npos) << form;
  }
}

// Zero bytes are text only in UTF-16 and UTF-32: anything else holding one is unreadable,
// never read lossily. The names without a byte order are read in the form that keeps it.
TEST(ReadTextBytes, ZeroBytesAndWideNames) {
  // 0x81 followed by a space is invalid in UTF-8, GBK and GB18030 alike, so without the rule on
  // zero bytes this would reach the lossy step and come back as text.
  const std::string binary_tail = std::string(4096, '\0') + "\x81 hit \x81 ";
  const struct {
    const char* label;
    // The s suffix keeps the zero bytes; a std::string built from a plain literal would stop at
    // the first one.
    std::string bytes;
    const char* detected;
    // D6 D8 D6 D0 read as UTF-16LE is D8D6 and D0D6, a high surrogate without its partner, so that
    // candidate fails. With no zero byte the search goes on, utf-8 fails as well, and gbk reads
    // "重中".
    const char* encoding;  // nullptr: unreadable
    // The little-endian UTF-32 mark, FF FE 00 00, begins with the UTF-16 one, FF FE, so the name
    // has to decide which form is meant. With no mark, "UTF-16" is read as big-endian, and 00 61
    // is "a".
    std::string text;
  } cases[] = {
      {"NUL in ASCII", "abc\0def"s, "ASCII", nullptr, ""},
      {"NUL in UTF-8", "中\0文"s, "UTF-8", nullptr, ""},
      {"NULs then bytes invalid everywhere", binary_tail, "utf-8", nullptr, ""},
      {"NUL past the head", std::string(5000, 'a') + "\0"s, "ASCII", nullptr, ""},
      {"UTF-16LE named, odd length", "a\0b\0c"s, "UTF-16LE", nullptr, ""},
      {"UTF-16LE named, lone surrogate", "a\0\x3D\xD8"s, "UTF-16LE", nullptr, ""},
      // A lone surrogate as UTF-16LE; no zero byte, so the other candidates may read it.
      {"UTF-16LE named, GBK bytes", "\xD6\xD8\xD6\xD0", "UTF-16LE", "gbk", "重中"},
      {"UTF-16 with a big-endian mark", "\xFE\xFF\0a"s, "UTF-16", "UTF-16BE", "\uFEFFa"},
      {"UTF-16 with a little-endian mark",
       "\xFF\xFE"
       "a\0"s,
       "UTF-16", "UTF-16LE", "\uFEFFa"},
      {"UTF-16 unmarked", "\0a"s, "UTF-16", "UTF-16BE", "a"},
      {"UTF-32 with a little-endian mark", "\xFF\xFE\0\0a\0\0\0"s, "UTF-32", "UTF-32LE", "\uFEFFa"},
      {"UTF-32 with a big-endian mark", "\0\0\xFE\xFF\0\0\0a"s, "UTF-32", "UTF-32BE", "\uFEFFa"},
  };
  for (const auto& c : cases) {
    const std::optional<TextRead> read = read_text_bytes(c.bytes, c.detected);
    if (c.encoding == nullptr) {
      // The message dereferences the result, which is sound because it is built only when the
      // check fails, that is, when there is a value.
      EXPECT_FALSE(read.has_value()) << c.label << " read as " << read->encoding;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << c.label;
    EXPECT_EQ(read->encoding, c.encoding) << c.label;
    EXPECT_EQ(read->text, c.text) << c.label;
  }
  // From the bytes alone, detection included.
  EXPECT_FALSE(decode_file_bytes(binary_tail).has_value());
  // These are the opening bytes of a ZIP archive. They hold zero bytes, and detection must not
  // take those for a sign of UTF-16 or UTF-32.
  EXPECT_FALSE(decode_file_bytes("PK\x03\x04\x14\0\0\0\x08\0"s).has_value());
}

}  // namespace
}  // namespace tessivo
