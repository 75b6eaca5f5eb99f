// The encoding guard's choice for short texts, and the character models it weighs readings by.
#include "engine/encoding_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/charset_models.h"
#include "engine/codecs.h"
#include "engine/declared_encoding.h"
#include "engine/job_types.h"
#include "engine/text_files.h"

namespace tessivo {
namespace {

// The generated tables put real text before the same kind of characters in an order no text
// has, per non-ASCII character.
TEST(CharsetModels, RealTextCostsLess) {
  const auto per_char = [](const ReadingCost& reading) {
    return static_cast<double>(reading.cost) / static_cast<double>(reading.non_ascii);
  };
  const struct {
    const char* real;
    const char* garbled;
  } chinese[] = {
      {"我们的中国", "鹆砸瓃蟥畛"},  // common hanzi before rare ones
      {"臺灣的資料", "鷨鷣芶婞噷"},
      {"设置，文件。", "设置ぁ文件ㄅ"},  // punctuation before kana and bopomofo
  };
  for (const auto& c : chinese) {
    EXPECT_LT(per_char(chinese_cost(c.real)), per_char(chinese_cost(c.garbled))) << c.real;
  }
  const struct {
    const char* real;
    const char* garbled;
  } alphabetic[] = {
      {"Привет вода", "ПрИвЕт вОдА"},   // capitals inside words
      {"Привет вода", "ПвиртеВ адво"},  // unlikely letter pairs
      {"Καλημέρα κόσμε", "ΚαΛηΜέΡα κΌσΜε"},  {"Grüße, Öl und Äpfel", "ËÑºüÔÚÏß"},
      {"Dosya açılamadı", "Dosya ÿþýüûúùø"}, {"été", "©±¤"},  // letters before symbols
  };
  for (const auto& c : alphabetic) {
    EXPECT_LT(per_char(alphabetic_cost(c.real)), per_char(alphabetic_cost(c.garbled))) << c.real;
  }
  // Any script, as UTF-8 readings: the garbled texts are what GBK bytes read as UTF-8 look like.
  const struct {
    const char* real;
    const char* garbled;
  } any_script[] = {
      {"Ελλάδα", "ΕλλДδα"},                    // a Cyrillic letter inside a Greek word
      {"Москва", "Мосκва"},                    // a Greek letter inside a Cyrillic word
      {"שלום עולם", "שלו\u0301ם"},             // a Latin accent on a Hebrew letter
      {"cafe\u0301", "caf1\u0301"},            // an accent on a digit
      {"Привет", "ПрИвЕт"},                    // capitals inside a word
      {"Ελλάδα", "\u03F5\u0373\u05F4\u032C"},  // 系统状态
      {"שלום", "\u0368\u05AA"},                // 通知: a mark on nothing, a Hebrew accent
      {"مرحبا", "\u0712\u0783\u07D3"},         // Syriac, Thaana, NKo
  };
  for (const auto& c : any_script) {
    EXPECT_LT(per_char(unicode_cost(c.real)), per_char(unicode_cost(c.garbled))) << c.real;
  }
}

// Each text is written here in an encoding and handed to the guard under the name the detector
// gave (or might give) it; a chosen name must read the bytes back as the text.
TEST(EncodingGuard, ChoosesTheLikeliestReading) {
  const struct {
    const char* text;
    const char* written_in;
    const char* detected;
    const char* expected;
  } cases[] = {
      // Short Chinese the detector calls single-byte.
      {"搜狐在线", "gbk", "WINDOWS-1252", "GB18030"},
      {"搜狐在线", "gbk", "WINDOWS-1256", "GB18030"},
      {"设置文件", "gbk", "KOI8-R", "GB18030"},
      {"联系电话", "gbk", "ISO-8859-1", "GB18030"},
      {"中華民國", "big5", "WINDOWS-1252", "BIG5"},
      {"資料庫連線", "big5", "WINDOWS-1252", "BIG5"},
      {"檔案", "big5", "ISO-8859-1", "BIG5"},
      // Chinese the detector calls by another Chinese name.
      {"中華民國", "big5", "GB18030", "BIG5"},
      {"联系电话", "gbk", "BIG5", "GB18030"},
      {"中华人民共和国", "gbk", "GB2312", "GB2312"},
      {"應用程式無法啟動", "big5", "EUC-TW", "BIG5"},
      // Single-byte texts keep their names.
      {"Привет вода", "KOI8-R", "KOI8-R", "KOI8-R"},
      {"Сохранить файл", "WINDOWS-1251", "WINDOWS-1251", "WINDOWS-1251"},
      {"Открыть", "IBM866", "IBM866", "IBM866"},
      {"Café crème brûlée", "WINDOWS-1252", "WINDOWS-1252", "WINDOWS-1252"},
      {"Größe ändern", "ISO-8859-1", "ISO-8859-1", "ISO-8859-1"},
      {"Καλημέρα κόσμε", "ISO-8859-7", "ISO-8859-7", "ISO-8859-7"},
      {"Αρχείο", "WINDOWS-1253", "WINDOWS-1253", "WINDOWS-1253"},
      {"Dosya açılamadı", "ISO-8859-9", "ISO-8859-9", "ISO-8859-9"},
      {"Ayarları değiştir", "WINDOWS-1254", "WINDOWS-1254", "WINDOWS-1254"},
      // Bytes the detector calls UTF-8 though they are not.
      {"旧公司名称", "gbk", "UTF-8", "GB18030"},
      // GBK whose bytes are also valid UTF-8 (a Hebrew mark and a stray combining caron).
      {"status=状态", "gbk", "UTF-8", "GB18030"},
      {"值 %c%c: ", "gbk", "UTF-8", "GB18030"},  // a Hebrew point on a space
      {"为 0x%02x", "gbk", "UTF-8", "GB18030"},  // a capital iota with dialytika alone
      {"lu 缺", "gbk", "UTF-8", "GB18030"},      // a rare Latin letter alone
      {"(印", "gbk", "UTF-8", "GB18030"},        // an Abkhaz letter alone
      {"页: <%s> ", "gbk", "UTF-8", "GB18030"},
      {"小 %s", "gbk", "UTF-8", "GB18030"},  // a Cyrillic capital alone among ASCII
      {"录 -O", "gbk", "UTF-8", "GB18030"},  // a quarter fraction
      {"隆 ", "gbk", "UTF-8", "GB18030"},    // an inverted exclamation mark before no word
      {"缀模", "gbk", "UTF-8", "GB18030"},   // an unassigned code point, a Latin letter
      {"钥识", "gbk", "UTF-8", "GB18030"},   // an Armenian letter, a modifier letter
      {"系统", "gbk", "UTF-8", "GB18030"},   // ϵͳ: a lunate epsilon, an archaic heta
      {"目录", "gbk", "UTF-8", "GB18030"},   // Ŀ¼: a rare capital, a fraction, one word
      {"通知", "gbk", "UTF-8", "GB18030"},   // U+0368 U+05AA: marks on nothing
      {"name=系统\n", "gbk", "UTF-8", "GB18030"},
      {"[目录]", "gbk", "UTF-8", "GB18030"},
      {"系统状态", "gbk", "UTF-8", "GB18030"},  // Greek, then Hebrew in one word
      {"mode=前缀模式", "gbk", "UTF-8", "GB18030"},
      {"系统目录前缀模式", "gbk", "UTF-8", "GB18030"},
      {"原始模式系统状态", "gbk", "UTF-8", "GB18030"},
      // Short UTF-8 in other scripts, whose bytes read as Chinese too, stays UTF-8.
      {"שלום", "UTF-8", "GB18030", "UTF-8"},
      {"שָׁלוֹם", "UTF-8", "GB18030", "UTF-8"},  // with points
      {"مرحبا", "UTF-8", "GB18030", "UTF-8"},
      {"مُحَمَّد", "UTF-8", "GB18030", "UTF-8"},  // with vowel marks
      {"Ελλάδα", "UTF-8", "GB18030", "UTF-8"},
      {"Москва", "UTF-8", "GB18030", "UTF-8"},
      {"ещё", "UTF-8", "GB18030", "UTF-8"},
      {"С днём рождения", "UTF-8", "GB18030", "UTF-8"},  // a capital alone, among Cyrillic
      {"я и ты", "UTF-8", "GB18030", "UTF-8"},
      {"Առաջին", "UTF-8", "GB18030", "UTF-8"},
      {"cafe\u0301", "UTF-8", "GB18030", "UTF-8"},  // decomposed accents
      {"Nguye\u0302\u0303n", "UTF-8", "GB18030", "UTF-8"},
      {"Où", "UTF-8", "GB18030", "UTF-8"},
      {"niño", "UTF-8", "GB18030", "UTF-8"},
      {"Ærø", "UTF-8", "GB18030", "UTF-8"},
      {"μs", "UTF-8", "GB18030", "UTF-8"},  // Greek letters as units and symbols
      {"λ", "UTF-8", "GB18030", "UTF-8"},
      {"™", "UTF-8", "GB18030", "UTF-8"},
      {"✓ done", "UTF-8", "GB18030", "UTF-8"},
      {"€100", "UTF-8", "GB18030", "UTF-8"},
      {"¥500", "UTF-8", "GB18030", "UTF-8"},
      {"x²", "UTF-8", "GB18030", "UTF-8"},
      {"¿Qué?", "UTF-8", "GB18030", "UTF-8"},
      {"5 µs", "UTF-8", "GB18030", "UTF-8"},
      {"½ cup", "UTF-8", "GB18030", "UTF-8"},
      {"😀", "UTF-8", "GB18030", "UTF-8"},
      // Short valid UTF-8 the detector calls a Chinese or single-byte encoding.
      {"name=文件成功", "UTF-8", "GB18030", "UTF-8"},
      {"name=文件成功", "UTF-8", "ISO-8859-7", "UTF-8"},
      {"地址,王五", "UTF-8", "ISO-8859-7", "UTF-8"},
      {"# 中文 李四\n", "UTF-8", "ISO-8859-7", "UTF-8"},
      {"{\"name\": \"文件成功\"}", "UTF-8", "ISO-8859-7", "UTF-8"},
      {"author = Müller\n", "UTF-8", "ISO-8859-1", "UTF-8"},
      {"name: José\n", "UTF-8", "ISO-8859-1", "UTF-8"},
      {"Zu Straße 5\n", "UTF-8", "IBM852", "UTF-8"},
      {"Привет", "UTF-8", "WINDOWS-1251", "UTF-8"},
      {"é", "UTF-8", "WINDOWS-1252", "UTF-8"},
      {"日本語のテキスト", "UTF-8", "SHIFT_JIS", "UTF-8"},
      {"中", "UTF-8", "", "UTF-8"},
      // Real single-byte text whose Chinese readings hold common traditional hanzi.
      {"tout maïs du même les de île vous fait cœur du fait le une de cœur", "WINDOWS-1252",
       "WINDOWS-1252", "WINDOWS-1252"},
      {"Il a réservé une chambre à l’hôtel près de l’île ; c’était naïf, mais le maître d’hôtel "
       "fut aimable et sa sœur nous a prêté une boîte à œufs.",
       "WINDOWS-1252", "WINDOWS-1252", "WINDOWS-1252"},
      // Names outside the choice pass through, and so does real UTF-8.
      {"旧公司名称", "UTF-8", "UTF-8", "UTF-8"},
      {"旧公司名称", "gbk", "SHIFT_JIS", "SHIFT_JIS"},
      {"中", "gbk", "KOI8-R", "KOI8-R"},  // one hanzi is too little to go on
  };
  for (const auto& c : cases) {
    const std::string bytes = encode_strict(c.text, c.written_in);
    const std::string chosen = guard_detected_encoding(bytes, c.detected, true);
    EXPECT_EQ(chosen, c.expected) << c.text << " in " << c.written_in << " called " << c.detected;
    if (chosen == c.expected && chosen != c.detected) {
      std::string text;
      EXPECT_EQ(decode_strict(bytes, chosen, text), DecodeStatus::decoded) << chosen;
      EXPECT_EQ(text, c.text) << chosen;
    }
  }
}

// "系统状态 " in GBK `count` times: valid UTF-8, with four continuation bytes each time.
std::string repeated_gbk(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += encode_strict("系统状态 ", "gbk");
  return bytes;
}

TEST(EncodingGuard, EdgesOfTheHead) {
  std::string big5;
  while (big5.size() < DETECTION_BYTES) big5 += encode_strict("設定檔的說明，", "big5");
  const std::string long_cut = big5.substr(0, 4095);  // ends in the middle of a character
  const std::string short_big5 = encode_strict("中華民國", "big5");
  const std::string short_cut = short_big5.substr(0, short_big5.size() - 1);
  const struct {
    const char* label;
    std::string head;
    const char* detected;
    bool whole;
    const char* expected;
  } cases[] = {
      {"head cut inside a character", short_cut, "WINDOWS-1252", false, "BIG5"},
      {"long head cut inside a character", long_cut, "WINDOWS-1252", false, "BIG5"},
      {"whole file ending inside a character", short_cut, "WINDOWS-1252", true, "WINDOWS-1252"},
      {"pure ASCII", "plain text, key = value", "ASCII", true, "ASCII"},
      {"pure ASCII called single-byte", "plain text", "WINDOWS-1252", true, "WINDOWS-1252"},
      {"invalid in every candidate", "\xFF\xFF\xFF\xFF", "ISO-8859-7", true, "ISO-8859-7"},
      {"invalid in the detected name only", encode_strict("设置文件", "gbk") + "\x81", "BIG5",
       false, "GB18030"},
      {"empty", "", "WINDOWS-1252", true, "WINDOWS-1252"},
      {"UTF-8 cut inside a character", std::string("name=\xE6\x96\x87\xE4\xBB"), "ISO-8859-7",
       false, "UTF-8"},
      {"long UTF-8 head cut inside a character",
       [] {
         std::string text;
         while (text.size() < DETECTION_BYTES) text += "设置文件的说明，";
         return text.substr(0, 4095);
       }(),
       "UTF-8", false, "UTF-8"},
      // GBK that is valid UTF-8 over 32 continuation bytes is past weighing.
      {"GBK valid as UTF-8 with 28 continuation bytes", repeated_gbk(7), "GB18030", true,
       "GB18030"},
      {"GBK valid as UTF-8 with 32 continuation bytes", repeated_gbk(8), "GB18030", true, "UTF-8"},
      {"whole UTF-8 file ending inside a character", std::string("name=\xE6\x96\x87\xE4\xBB"),
       "ISO-8859-7", true, "ISO-8859-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_detected_encoding(c.head, c.detected, c.whole), c.expected) << c.label;
  }
}

TEST(DeclaredEncoding, FindsTheLabel) {
  const struct {
    const char* head;
    const char* expected;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "UTF-8"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='gbk' standalone='yes'?>", "gbk"},
      {"  <?xml version=\"1.0\" encoding = \"ISO-8859-1\" ?>", "ISO-8859-1"},
      {"<?xml version=\"1.0\"?>\n<a encoding=\"gbk\"/>", ""},  // outside the declaration
      {"<a/><?xml version=\"1.0\" encoding=\"gbk\"?>", ""},    // not at the start
      {"<html><head><meta charset=\"utf-8\"></head>", "utf-8"},
      {"<HTML><META CHARSET=gb2312>", "gb2312"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", "big5"},
      {"<meta name=\"viewport\"><meta charset='windows-1252'>", "windows-1252"},
      {"<meta charset=\"\">", ""},
      {"# -*- coding: gbk -*-\nprint(1)\n", "gbk"},
      {"#!/usr/bin/env python3\n# coding=utf-8\n", "utf-8"},
      {"#!/usr/bin/env python3\n# vim: set fileencoding=latin-1 :\n", "latin-1"},
      {"#!/usr/bin/env python3\n\n# coding: gbk\n", ""},  // the third line
      {"x = 1  # coding: gbk\n", ""},                     // not a comment line
      {"text that declares nothing", ""},
      {"<?xml version=\"1.0\" encoding=\"a-label-much-longer-than-any-encoding-name-is\"?>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(declared_encoding(c.head), c.expected) << c.head;
}

// A declaration decides when the head decodes strictly in it, whatever the detector said, and is
// passed over otherwise.
TEST(EncodingGuard, FollowsADeclarationThatReads) {
  const struct {
    const char* label;
    std::string head;
    const char* detected;
    const char* expected;
  } cases[] = {
      {"XML declaring UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<name>文件成功</name>\n",
       "ISO-8859-7", "UTF-8"},
      {"HTML meta charset utf-8",
       "<html><head><meta charset=\"utf-8\"></head><body>文件成功</body></html>", "ISO-8859-7",
       "UTF-8"},
      {"HTML http-equiv gbk",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">" +
           encode_strict("状态", "gbk"),
       "UTF-8", "gbk"},
      {"Python coding line latin-1",
       "# -*- coding: latin-1 -*-\nname = '" + encode_strict("Müller", "ISO-8859-1") + "'\n",
       "WINDOWS-1250", "latin-1"},
      {"declared UTF-8 on GBK bytes", "# coding: utf-8\n" + encode_strict("联系电话", "gbk"),
       "WINDOWS-1252", "GB18030"},
      {"declared GB2312 on a GBK-only character",
       "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + encode_strict("旧公司名稱", "gbk"),
       "WINDOWS-1252", "GB18030"},
      {"declared an unknown encoding", "<meta charset=\"x-no-such\">文件成功", "ISO-8859-7",
       "UTF-8"},
      {"declared UTF-16 in an 8-bit file", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>文件成功",
       "ISO-8859-7", "UTF-8"},
      {"declaration in an ASCII head", "<?xml version=\"1.0\" encoding=\"gbk\"?><a/>", "ASCII",
       "ASCII"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_detected_encoding(c.head, c.detected, true), c.expected) << c.label;
  }
}

// Through the real detector: the texts it misnames on its own.
TEST(EncodingGuard, WithTheDetector) {
  if (!HAS_CHARDET) GTEST_SKIP() << "no detector built in";
  const struct {
    const char* text;
    const char* written_in;
    const char* expected;
  } cases[] = {
      {"搜狐在线", "gbk", "GB18030"},
      {"中華民國", "big5", "BIG5"},
      {"檔案總管", "big5", "BIG5"},
      {"Привет вода", "KOI8-R", "KOI8-R"},
      {"Grüße aus Köln", "ISO-8859-1", "ISO-8859-1"},
      {"status=状态", "gbk", "GB18030"},
      {"name=文件成功", "UTF-8", "UTF-8"},
      {"地址,王五", "UTF-8", "UTF-8"},
      {"# 中文 李四\n", "UTF-8", "UTF-8"},
      {"{\"name\": \"文件成功\"}", "UTF-8", "UTF-8"},
      {"author = Müller\n", "UTF-8", "UTF-8"},
      {"name: José\n", "UTF-8", "UTF-8"},
      {"Zu Straße 5\n", "UTF-8", "UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>文件成功</a>\n", "UTF-8", "UTF-8"},
      {"<html><head><meta charset=\"utf-8\"></head><body>文件成功</body></html>\n", "UTF-8",
       "UTF-8"},
      {"tout maïs du même les de île vous fait cœur du fait le une de cœur", "WINDOWS-1252",
       "WINDOWS-1252"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_encoding_bytes(encode_strict(c.text, c.written_in)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tessivo
