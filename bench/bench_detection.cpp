// How often detection names an encoding that reads short texts right, by encoding and length,
// for the former guard (the most common hanzi, kept here for the comparison) and for
// detect_encoding_bytes as it is; and what detection costs per 4 KB head, in CPU time.
// The texts are bench/data/encoding_samples.txt (scripts/make_encoding_samples.py), or the file
// given as the first argument, and the written sentences of bench/data/written_samples.txt in
// their single-byte code pages; both also as short UTF-8 texts, bare and inside ASCII, and the
// Chinese ones as GBK whose bytes happen to be valid UTF-8. Prints figures; asserts nothing.
#include <uchardet/uchardet.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cpu_timing.h"
#include "engine/codecs.h"
#include "engine/text_files.h"
#include "engine/utf8.h"

namespace {

using namespace tessivo;
using tessivo::bench::best_seconds;

// Lengths count code points, not bytes. accuracy keeps one tally per entry and finds it by the
// same index, so entries can be added or removed here without touching its loops.
constexpr std::size_t LENGTHS[] = {2, 3, 4, 6, 8, 12, 16, 32, 80};

struct Language {
  // Key into the map from read_samples, so it must equal the text before the tab in the sample
  // file.
  const char* name;
  // Each name is handed to encode_strict as it stands and printed in the table.
  std::vector<const char*> encodings;
  // Decides from which length a row enters the summary (4 characters or 8) and which half of the
  // summary pair it goes to.
  bool chinese;
};

// A language with no samples is skipped. An encoding may stand under several languages: UTF-16LE
// is listed for both Chinese scripts, Russian and French, and its summary then adds up the Chinese
// rows apart from the others.
const Language LANGUAGES[] = {
    {"zh_CN", {"GBK", "GB18030", "BIG5", "UTF-16LE", "UTF-16BE", "UTF-32LE"}, true},
    {"zh_TW", {"GBK", "GB18030", "BIG5", "EUC-TW", "UTF-16LE", "UTF-16BE", "UTF-32BE"}, true},
    {"ru", {"WINDOWS-1251", "KOI8-R", "ISO-8859-5", "IBM866", "UTF-16LE"}, false},
    {"el", {"ISO-8859-7", "WINDOWS-1253"}, false},
    {"tr", {"ISO-8859-9", "WINDOWS-1254"}, false},
    {"fr", {"WINDOWS-1252", "ISO-8859-1", "ISO-8859-15", "UTF-16LE"}, false},
    {"de", {"WINDOWS-1252", "ISO-8859-1", "ISO-8859-15"}, false},
    {"es", {"WINDOWS-1252", "ISO-8859-1", "ISO-8859-15"}, false},
};

// The written sentences and the single-byte code pages they are written in.
const Language WRITTEN_LANGUAGES[] = {
    {"fr", {"WINDOWS-1252", "ISO-8859-15"}, false}, {"de", {"WINDOWS-1252", "ISO-8859-1"}, false},
    {"es", {"WINDOWS-1252", "ISO-8859-1"}, false},  {"pt", {"WINDOWS-1252", "ISO-8859-1"}, false},
    {"pl", {"WINDOWS-1250", "ISO-8859-2"}, false},  {"cs", {"WINDOWS-1250", "ISO-8859-2"}, false},
    {"ru", {"WINDOWS-1251", "KOI8-R"}, false},      {"el", {"ISO-8859-7", "WINDOWS-1253"}, false},
};
constexpr std::size_t WRITTEN_LENGTHS[] = {8, 16, 32, 80, 160};

// ---- The former guard, as it was before the character models. ----

constexpr char32_t CJK_FIRST = 0x4E00;
// The last code point is included, hence the + 1 in HanziSet: 0x9FFF - 0x4E00 + 1 makes 20992
// bits.
constexpr char32_t CJK_LAST = 0x9FFF;

// One long UTF-8 string, joined from the adjacent literals. common_hanzi turns it into a set, so
// neither the order of the characters nor a repeated one changes the result.
constexpr std::string_view COMMON_HANZI =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里"
    "用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实"
    "日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政"
    "美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员"
    "解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件"
    "计管期市直德资命山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象"
    "完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共确传师观清今切院让识候带导争运笑飞风步改"
    "收根干造言联持组每济车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调"
    "深商算质团集百需价花党华城石级整府离况亚请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企"
    "八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历首医局突专费号尽另周较注语仅考落青随选列"
    "武红响虽推势参希古众构房半节土投某案黑维革划敌致陈律足态护七兴派孩验责营星够章音跟志底站严巴例防族供"
    "效续施留讲型料终答紧黄绝奇察母京段依批群项故按河米围江织害斗双境客纪采举杀攻父苏密低朝友诉止细愿千值"
    "仍男钱破网热助倒育属坐帝限船脸职速刻乐否刚威毛状率甚独球般普怕弹校苦创假久错承印晚兰试股拿脑预谁益阳"
    "若哪微尼继送急血惊伤素药适波夜省初喜卫源食险待述陆习置居劳财环排福纳欢雷警获模充负云停木游龙树疑层冷"
    "洲冲射略范竟句室异激汉村哈策演简卡罪判担州静退既衣您宗积余痛检差富灵协角占配征修皮挥胜降阶审沉坚善妈"
    "刘读啊超免压银买皇养伊怀执副乱抗犯追帮宣佛岁航优怪香著田铁控税左右份穿艺背阵草脚概恶块顿敢守酒岛托央"
    "户烈洋哥索胡款靠评版宝座释景顾弟登货互付伯慢欧换闻危忙核暗姐介坏讨丽良序升监临亮露永呼味野架域沙掉括"
    "舰鱼杂误湾吉减编楚肯测败屋跑梦散温困剑渐封救贵枪缺楼县尚毫移娘朋画班智亦耳恩短掌恐遗固席松秘谢鲁遇康"
    "虑幸均销钟诗藏赶剧票损忽巨炮旧端探湖录叶春乡附吸予礼港雨呀板庭妇归睛饭额含顺输摇招婚脱补谓督毒油疗旅"
    "泽材灭逐莫笔亡鲜词圣择寻厂睡博勒烟授诺伦岸奥唐卖俄炸载洛健堂旁宫喝借君禁阴园谋宋避抓荣姑孙逃牙束跳顶"
    "玉镇雪午练迫爷篇肉嘴馆遍凡础洞卷坦牛宁纸诸训私庄祖丝翻暴森塔默握戏隐熟骨访弱蒙歌店鬼软典欲萨伙遭盘爸"
    "扩盖弄雄稳忘亿刺拥徒姆杨齐赛趣曲刀床迎冰虚玩析窗醒妻透购替塞努休虎扬途侵刑绿兄迅套贸毕唯谷轮库迹尤竞"
    "街促延震弃甲伟麻川申缓潜闪售灯针哲络抵朱埃抱鼓植纯夏忍页杰筑折郑贝尊吴秀混臣雅振染盛怒舞圆搞狂措姓残"
    "秋培迷诚宽宇猛摆梅毁伸摩盟末乃悲拍丁赵硬麦蒋操耶阻订彩抽赞魔纷沿喊违妹浪汇币丰蓝殊献桌啦瓦莱援译夺汽"
    "烧距裁偏符勇触课敬哭懂墙袭召罚侠厅拜巧侧韩冒债曼融惯享戴童犹乘挂奖绍厚纵障讯涉彻刊丈爆乌役描洗玛患妙"
    "镜唱烦签仙彼弗症仿倾牌陷鸟轰咱菜闭奋庆撤泪茶疾缘播朗杜奶季丹狗尾仪偷奔珠虫驻孔宜艾桥淡翼恨繁寒伴叹旦"
    "愈潮粮缩罢聚径恰挑袋灰捕徐珍幕映裂泰隔启尖忠累炎暂估泛荒偿横拒瑞忆孤鼻闹羊呆厉衡胞零穷舍码赫婆魂灾洪"
    "腿胆津俗辩胸晓劲贫仁偶辑邦恢赖圈摸仰润堆碰艇稍迟辆废净凶署壁御奉旋冬矿抬蛋晨伏吹鸡倍糊秦盾杯租骑乏隆"
    "诊奴摄丧污渡旗甘耐凭扎抢绪粗肩梁幻菲皆碎宙叔岩荡综爬荷悉蒂返井壮薄悄扫敏碍殖详迪矛霍允幅撒剩凯颗骂赏"
    "液番箱贴漫酸郎腰舒眉忧浮辛恋餐吓挺励辞艘键伍峰尺昨黎辈贯侦滑券崇扰宪绕趋慈乔阅汗枝拖墨胁插箭腊粉泥氏";

using HanziSet = std::bitset<CJK_LAST - CJK_FIRST + 1>;

// The set is built on the first call and kept until the program ends, so the returned reference
// stays valid and later calls pay only for the lookup. The first timed round of the former guard
// can therefore include the building, if no earlier call did it.
const HanziSet& common_hanzi() {
  static const HanziSet set = [] {
    HanziSet bits;
    // The loop has no step of its own: next_code_point moves pos past the character it reads.
    for (std::size_t pos = 0; pos < COMMON_HANZI.size();) {
      const char32_t c = next_code_point(COMMON_HANZI, pos);
      // A bit's index is the distance from CJK_FIRST: U+4E00 is bit 0 and U+7684 is bit 10372. The
      // range check keeps the index inside the bitset, whose set() throws on a position beyond its
      // size.
      if (c >= CJK_FIRST && c <= CJK_LAST) bits.set(c - CJK_FIRST);
    }
    return bits;
  }();
  return set;
}

// These characters are passed over by the former guard: they neither count as hanzi nor rule
// Chinese out. The range from U+FF01 to U+FF5E takes in full-width letters and digits as well as
// marks such as the full-width comma, U+FF0C.
bool is_old_chinese_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E) || c == 0x00B7 ||
         c == 0x2014 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2026;
}

// Says yes only when the bytes decode as GB18030, hold nothing but ASCII, the listed punctuation
// and hanzi, and at least three fifths of the hanzi are in the common set. bytes_are_whole tells
// whether the end of the bytes is the end of the text or may fall inside a character.
bool old_looks_like_gb_chinese(std::string_view bytes, bool bytes_are_whole) {
  // Pure ASCII reads the same in GB18030 and in the single-byte code pages, so there is nothing to
  // correct.
  if (ascii_run(bytes) == bytes.size()) return false;
  std::string text;
  DecodeStatus status = decode_strict(bytes, "gb18030", text);
  // A GB18030 character takes at most four bytes, so a cut head can end with up to three bytes of
  // an unfinished one. Dropping one, two, then three bytes finds the last whole character; at
  // least one byte is always left to decode. A whole text gets no such retry, since a broken end
  // there means the encoding is wrong.
  for (std::size_t cut = 1;
       status == DecodeStatus::invalid && !bytes_are_whole && cut <= 3 && cut < bytes.size();
       ++cut) {
    status = decode_strict(bytes.substr(0, bytes.size() - cut), "gb18030", text);
  }
  if (status != DecodeStatus::decoded) return false;
  const HanziSet& common = common_hanzi();
  std::size_t hanzi = 0;
  std::size_t frequent = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80 || is_old_chinese_punctuation(c)) continue;
    // The second range, U+3400 to U+4DBF, counts as hanzi but can never be frequent, because the
    // common set starts at U+4E00. Such characters therefore pull the share down.
    const bool is_hanzi = (c >= CJK_FIRST && c <= CJK_LAST) || (c >= 0x3400 && c <= 0x4DBF);
    // A single character of another script, a Cyrillic letter for instance, is enough to refuse
    // the whole text.
    if (!is_hanzi) return false;
    ++hanzi;
    // The range is tested before the lookup because a character below CJK_FIRST would make the
    // subtraction wrap to a huge index.
    if (c >= CJK_FIRST && c <= CJK_LAST && common.test(c - CJK_FIRST)) ++frequent;
  }
  // The share of 3/5 in whole numbers, without rounding. Of two hanzi both must be common (1 * 5 <
  // 6, 2 * 5 >= 6); of four, three (10 < 12, 15 >= 12); of five, three (15 >= 15). A lone hanzi is
  // never enough.
  return hanzi >= 2 && frequent * 5 >= hanzi * 3;
}

// The detector's own name for `bytes`, or "utf-8" when it names none.
std::string raw_detect(uchardet_t detector, std::string_view bytes) {
  // One detector serves the whole program, so what it gathered from the previous text has to be
  // cleared first.
  uchardet_reset(detector);
  if (uchardet_handle_data(detector, bytes.data(), bytes.size()) != 0) return "utf-8";
  // Must come between the data and the question: it tells the detector that no more bytes follow,
  // and only then does it settle on a name for a short text.
  uchardet_data_end(detector);
  const char* found = uchardet_get_charset(detector);
  // Copied because the characters belong to the detector and the next reset may change them.
  const std::string name = found == nullptr ? "" : found;
  return name.empty() ? "utf-8" : name;
}

// The detector's own name for `bytes`, then the former guard.
std::string old_detect(uchardet_t detector, std::string_view bytes, bool whole) {
  std::string name = raw_detect(detector, bytes);
  // The guard can only replace a single-byte name. When the detector already names a multi-byte or
  // Unicode encoding, that name stands, whatever the bytes look like.
  if (is_single_byte_encoding(name) && old_looks_like_gb_chinese(bytes, whole)) return "GB18030";
  return name;
}

// ---- Measuring. ----

// The first `count` code points of `text`.
std::string prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // pos only ever rests between characters, so the cut never splits one. A text with fewer than
  // count characters comes back whole.
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) (void)next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

// False means the encoding has no bytes for some character of the text. Callers then leave the
// text out of the total, so it counts neither for nor against detection. On failure bytes keeps
// its former content; exceptions other than EncodeError go through to the caller.
bool encodes(std::string_view text, const char* encoding, std::string& bytes) {
  try {
    bytes = encode_strict(text, encoding);
    return true;
  } catch (const EncodeError&) {
    return false;
  }
}

// Judges a name by what it reads, not by its spelling. GBK bytes named GB18030 are right if the
// decoded text is the same, and ISO-8859-1 bytes named WINDOWS-1252 likewise. A decode that fails
// counts as wrong.
bool reads_right(std::string_view bytes, std::string_view name, std::string_view text) {
  std::string decoded;
  return decode_strict(bytes, name, decoded) == DecodeStatus::decoded && decoded == text;
}

// Counts for one cell or one summary line. Only accuracy fills the last two fields; elsewhere they
// stay 0.
struct Tally {
  // Texts that could be encoded and were tried; the divisor of the shares for the former guard and
  // for detection now.
  int total = 0;
  int old_right = 0;
  int new_right = 0;
  int detector_right = 0;  // the detector's own name reads the text right
  int kept = 0;            // ... and the name detection gives now does too
};

// Each line holds a key, a tab and a text; texts with the same key are gathered in file order. A
// file that can't be opened gives an empty map, which main takes as an error for the first file
// only.
std::map<std::string, std::vector<std::string>> read_samples(const std::filesystem::path& path) {
  std::map<std::string, std::vector<std::string>> samples;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab separates, so a text may hold tabs of its own.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // A key enters the map together with its first text, so no list in it is empty. cost relies on
    // this when it takes element 0.
    samples[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return samples;
}

// A dash stands for no texts, which also avoids dividing by zero. Otherwise the share is rounded
// to a whole number: 2 of 3 gives 67.
std::string percent(int right, int total) {
  if (total == 0) return "-";
  char cell[16];
  std::snprintf(cell, sizeof cell, "%.0f", 100.0 * right / total);
  return cell;
}

// Each sample is cut to each length, encoded, and detected in three ways from the same bytes: with
// the former guard, as now, and by the detector alone. Each name is then tried with reads_right.
// The rows are printed as they are finished, while the summary gathers the longer lengths for the
// end.
void accuracy(const std::map<std::string, std::vector<std::string>>& samples, uchardet_t detector) {
  std::printf("Share of texts read right (%%), former guard / now, by length in characters\n");
  std::printf("%-20s", "language encoding");
  for (const std::size_t length : LENGTHS) std::printf(" %8zu", length);
  std::printf("   %-12s %s\n", "from", "n");
  std::map<std::string, std::pair<Tally, Tally>> summary;  // by encoding: Chinese >= 4, else >= 8
  for (const Language& language : LANGUAGES) {
    const auto found = samples.find(language.name);
    if (found == samples.end()) continue;
    for (const char* encoding : language.encodings) {
      std::vector<Tally> by_length(std::size(LENGTHS));
      for (const std::string& sample : found->second) {
        for (std::size_t l = 0; l < std::size(LENGTHS); ++l) {
          // A sample shorter than this length comes back whole, so it is counted again at every
          // longer length.
          const std::string text = prefix(sample, LENGTHS[l]);
          std::string bytes;
          if (!encodes(text, encoding, bytes)) continue;
          Tally& tally = by_length[l];
          ++tally.total;
          // The flag is true because the bytes are the entire text, not a head cut from a longer
          // one.
          tally.old_right += reads_right(bytes, old_detect(detector, bytes, true), text) ? 1 : 0;
          const bool now_right = reads_right(bytes, detect_encoding_bytes(bytes, true), text);
          tally.new_right += now_right ? 1 : 0;
          // The texts the detector alone gets right are the base for kept, which shows what the
          // present detection loses of them. kept is raised only in here, so it can't exceed
          // detector_right.
          if (reads_right(bytes, raw_detect(detector, bytes), text)) {
            ++tally.detector_right;
            tally.kept += now_right ? 1 : 0;
          }
        }
      }
      std::printf("%-6s %-13s", language.name, encoding);
      int count = 0;
      for (std::size_t l = 0; l < std::size(LENGTHS); ++l) {
        const Tally& t = by_length[l];
        std::printf(" %8s",
                    (percent(t.old_right, t.total) + "/" + percent(t.new_right, t.total)).c_str());
        // Totals can differ along a row, since a longer prefix may hold a character the encoding
        // lacks. The n column shows the largest.
        count = std::max(count, t.total);
        // A Chinese row of length 3 is printed but not summed, one of length 4 is; for the other
        // languages the sum starts at 8.
        if (LENGTHS[l] >= (language.chinese ? 4u : 8u)) {
          Tally& s = language.chinese ? summary[encoding].first : summary[encoding].second;
          s.total += t.total;
          s.old_right += t.old_right;
          s.new_right += t.new_right;
          s.detector_right += t.detector_right;
          s.kept += t.kept;
        }
      }
      std::printf("   %-12s %d\n", language.chinese ? "4 chars" : "8 chars", count);
    }
  }
  std::printf(
      "\nBy encoding: Chinese texts of 4 characters or more, other texts of 8 or more;\n"
      "kept: of the texts the detector's own name reads right, the share still read right\n");
  for (const auto& [encoding, tallies] : summary) {
    for (const bool chinese : {true, false}) {
      const Tally& t = chinese ? tallies.first : tallies.second;
      // Skips the half of the pair that no language filled, and keeps the divisions below from
      // dividing by zero.
      if (t.total == 0) continue;
      std::printf("  %-13s %-8s %5d texts   former %5.1f %%   now %5.1f %%   kept %5.1f %% of %d\n",
                  encoding.c_str(), chinese ? "Chinese" : "other", t.total,
                  100.0 * t.old_right / t.total, 100.0 * t.new_right / t.total,
                  t.detector_right == 0 ? 0.0 : 100.0 * t.kept / t.detector_right,
                  t.detector_right);
    }
  }
}

// The written sentences in their code pages, by length in characters from their start.
void written_accuracy(const std::map<std::string, std::vector<std::string>>& written,
                      uchardet_t detector) {
  std::printf("\nWritten sentences: share read right (%%), former guard / now, by length\n");
  std::printf("%-20s", "language encoding");
  for (const std::size_t length : WRITTEN_LENGTHS) std::printf(" %8zu", length);
  std::printf("   n\n");
  for (const Language& language : WRITTEN_LANGUAGES) {
    // With no written samples at all, only the headings of this table are printed.
    const auto found = written.find(language.name);
    if (found == written.end()) continue;
    for (const char* encoding : language.encodings) {
      std::printf("%-6s %-13s", language.name, encoding);
      int count = 0;
      for (const std::size_t length : WRITTEN_LENGTHS) {
        // Each cell has a fresh tally, as nothing is summed across lengths here.
        Tally t;
        for (const std::string& sample : found->second) {
          const std::string text = prefix(sample, length);
          std::string bytes;
          if (!encodes(text, encoding, bytes)) continue;
          ++t.total;
          t.old_right += reads_right(bytes, old_detect(detector, bytes, true), text) ? 1 : 0;
          t.new_right += reads_right(bytes, detect_encoding_bytes(bytes, true), text) ? 1 : 0;
        }
        std::printf(" %8s",
                    (percent(t.old_right, t.total) + "/" + percent(t.new_right, t.total)).c_str());
        count = std::max(count, t.total);
      }
      std::printf("   %d\n", count);
    }
  }
}

// In UTF-8 every byte of a longer character is 0x80 or above, so the bytes below that are exactly
// the ASCII characters. The cast matters where char is signed: byte 0xE6 would be negative and
// pass as ASCII.
std::size_t ascii_chars(std::string_view text) {
  std::size_t ascii = 0;
  for (const char c : text) ascii += static_cast<unsigned char>(c) < 0x80 ? 1 : 0;
  return ascii;
}

// Short valid UTF-8 texts: the start of every sample (from its first non-ASCII character, or
// from its start for the written ones) of 2 to 80 characters, bare and inside ASCII, by kind
// (Chinese, alphabetic, and the kinds of the short UTF-8 words) and the number of non-ASCII
// characters they hold; and GBK texts whose bytes are valid UTF-8 (every run of 2 to 8
// characters of the Chinese samples that is), by length, and by whether they hold one hanzi
// among ASCII or more.
void utf8_accuracy(const std::map<std::string, std::vector<std::string>>& samples,
                   const std::map<std::string, std::vector<std::string>>& written,
                   uchardet_t detector) {
  // What goes before and after the text. All of it is ASCII, so the number of non-ASCII characters
  // stays that of the text, and each text adds five to its total.
  constexpr const char* AROUND[][2] = {
      {"", ""}, {"name=", "\n"}, {"{\"name\": \"", "\"}\n"}, {"# ", "\n"}, {"author = ", ""}};
  constexpr std::size_t UTF8_LENGTHS[] = {2, 3, 4, 6, 8, 12, 16, 32, 80};
  std::map<std::string, Tally> by_kind;  // "<script> <n non-ASCII>"
  const auto weigh = [&](const std::string& language, const std::string& sample) {
    const bool chinese = language.starts_with("zh");
    // The words of other kinds are named by their kind ("utf8-hebrew": "hebrew").
    const std::string group = language.starts_with("utf8-") ? language.substr(5)
                              : chinese                     ? "Chinese"
                                                            : "alphabetic";
    // A word of five characters is weighed at 2, 3 and 4 and stops at 6. The first length is tried
    // without a check, so a word of one character is still weighed once.
    for (const std::size_t length : UTF8_LENGTHS) {
      // A short word is weighed once, not once for every length beyond its own.
      if (length > UTF8_LENGTHS[0] && code_point_count(sample) < length) break;
      const std::string text = prefix(sample, length);
      const std::size_t non_ascii = code_point_count(text) - ascii_chars(text);
      // Goes on rather than stops, because a longer start of the same sample may reach a non-ASCII
      // character.
      if (non_ascii == 0) continue;
      // Four and more share one group, giving keys such as "Chinese 2" or "hebrew 4+".
      const std::string kind = group + " " + (non_ascii >= 4 ? "4+" : std::to_string(non_ascii));
      for (const auto& around : AROUND) {
        const std::string bytes = around[0] + text + around[1];
        Tally& t = by_kind[kind];
        ++t.total;
        // The bytes are UTF-8 already, so they serve as the expected text too.
        t.old_right += reads_right(bytes, old_detect(detector, bytes, true), bytes) ? 1 : 0;
        t.new_right += reads_right(bytes, detect_encoding_bytes(bytes, true), bytes) ? 1 : 0;
      }
    }
  };
  for (const auto& [language, texts] : samples) {
    for (const std::string& sample : texts) weigh(language, sample);
  }
  for (const auto& [language, texts] : written) {
    for (const std::string& sample : texts) weigh(language, sample);
  }
  std::printf(
      "\nValid UTF-8 texts read as UTF-8 (%%), former guard / now, by non-ASCII characters\n");
  for (const auto& [kind, t] : by_kind) {
    std::printf("  %-16s %6d texts   former %5.1f %%   now %5.1f %%\n", kind.c_str(), t.total,
                100.0 * t.old_right / t.total, 100.0 * t.new_right / t.total);
  }

  std::map<std::size_t, Tally> gbk_by_length;
  std::map<std::size_t, Tally> gbk_one;   // one hanzi among ASCII
  std::map<std::size_t, Tally> gbk_more;  // two or more
  for (const char* language : {"zh_CN", "zh_TW"}) {
    const auto found = samples.find(language);
    if (found == samples.end()) continue;
    for (const std::string& sample : found->second) {
      // The start moves on by one character at a time, so the runs overlap and a sample gives many
      // of them.
      for (std::size_t start = 0; start < sample.size();) {
        const std::string_view rest = std::string_view(sample).substr(start);
        for (std::size_t length = 2; length <= 8; length *= 2) {
          const std::string text = prefix(rest, length);
          std::string bytes;
          // The order counts: encodes fills bytes for the two tests after it. Runs cut short by
          // the end of the sample are dropped, and so is pure ASCII, which is valid UTF-8 in any
          // case. What remains are chance hits: a GBK pair with a lead byte from C2 to DF and a
          // trail byte from 80 to BF is also one two-byte UTF-8 character.
          if (code_point_count(text) < length || !encodes(text, "GBK", bytes) ||
              ascii_run(bytes) == bytes.size() || !is_valid_utf8(bytes)) {
            continue;
          }
          const bool one = code_point_count(text) - ascii_chars(text) == 1;
          for (Tally* t : {&gbk_by_length[length], &(one ? gbk_one : gbk_more)[length]}) {
            ++t->total;
            // Compared with the original text, not with the bytes: here an answer of UTF-8 decodes
            // well but gives other characters, and counts as wrong.
            t->old_right += reads_right(bytes, old_detect(detector, bytes, true), text) ? 1 : 0;
            t->new_right += reads_right(bytes, detect_encoding_bytes(bytes, true), text) ? 1 : 0;
          }
        }
        (void)next_code_point(sample, start);
      }
    }
  }
  std::printf(
      "\nGBK texts whose bytes are valid UTF-8, read right (%%), by length in characters\n");
  for (const auto& [length, t] : gbk_by_length) {
    std::printf("  %zu chars %8d texts   former %5.1f %%   now %5.1f %%", length, t.total,
                100.0 * t.old_right / t.total, 100.0 * t.new_right / t.total);
    for (const auto* part : {&gbk_one, &gbk_more}) {
      const Tally& p = part->at(length);
      std::printf("   %s %d: now %5.1f %%", part == &gbk_one ? "one hanzi" : "more", p.total,
                  p.total == 0 ? 0.0 : 100.0 * p.new_right / p.total);
    }
    std::printf("\n");
  }
}

// A head of DETECTION_BYTES made of `sample` repeated, in `encoding`.
std::string head_of(const std::string& sample, const char* encoding) {
  // The text is built to twice the size because encoding can shrink it: a Cyrillic letter takes
  // two bytes in UTF-8 and one in KOI8-R. The added newline makes the loop end even for an empty
  // sample.
  std::string bytes;
  std::string text;
  while (text.size() < 2 * DETECTION_BYTES) text += sample + "\n";
  // An empty result tells cost to leave the row out.
  if (!encodes(text, encoding, bytes)) return {};
  return bytes.substr(0, DETECTION_BYTES);
}

// Times the former and the present detection on the same head, one after the other, so the ratio
// compares like with like.
void cost(const std::map<std::string, std::vector<std::string>>& samples, uchardet_t detector) {
  std::printf("\nDetection cost per 4 KB head, CPU microseconds (best of 5 rounds of 200)\n");
  const struct {
    const char* language;
    const char* encoding;
  } heads[] = {
      {"zh_CN", "GBK"},       {"zh_TW", "BIG5"},    {"zh_CN", "UTF-8"},     {"ru", "KOI8-R"},
      {"ru", "WINDOWS-1251"}, {"el", "ISO-8859-7"}, {"fr", "WINDOWS-1252"}, {"tr", "WINDOWS-1254"},
      {"fr", "UTF-8"},        {"ascii", "ASCII"},
  };
  constexpr int REPEAT = 200;
  for (const auto& h : heads) {
    const auto found = samples.find(h.language);
    // The "ascii" row is meant to find no samples and take the plain sentence. Any other language
    // missing from the file falls back to it as well.
    const std::string sample =
        found == samples.end() ? std::string("plain ascii text, key = value; ") : found->second[0];
    std::string head = head_of(sample, h.encoding);
    if (head.empty()) continue;
    // Cut inside a character when it can be, as a head of a longer file may be.
    head.pop_back();
    // Passing false lets the former guard drop up to three bytes at the end, so its time includes
    // those repeated decodes when they are needed.
    const double before = best_seconds(5, [&] {
      for (int i = 0; i < REPEAT; ++i) (void)old_detect(detector, head, false);
    });
    const double after = best_seconds(5, [&] {
      for (int i = 0; i < REPEAT; ++i) (void)detect_encoding_bytes(head, false);
    });
    // Seconds per round become microseconds per call: 0.02 s / 200 * 1e6 is 100. The name at the
    // end comes from one more call, outside the timing.
    std::printf("  %-6s %-13s former %8.1f   now %8.1f   ratio %.2f   (now: %s)\n", h.language,
                h.encoding, before / REPEAT * 1e6, after / REPEAT * 1e6, after / before,
                detect_encoding_bytes(head, false).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The default path is built from the location of this source file at compile time, so it needs
  // the source tree in place.
  const std::filesystem::path path =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(__FILE__).parent_path() / "data" / "encoding_samples.txt";
  const auto samples = read_samples(path);
  if (samples.empty()) {
    std::fprintf(stderr, "no samples in %s\n", path.string().c_str());
    return 1;
  }
  // A missing second file is no error: the written table stays empty and the UTF-8 figures rest on
  // the first file alone.
  const auto written = read_samples(argc > 2 ? std::filesystem::path(argv[2])
                                             : std::filesystem::path(__FILE__).parent_path() /
                                                   "data" / "written_samples.txt");
  // Shared by all four measurements, one after another on this thread, and freed after the last.
  uchardet_t detector = uchardet_new();
  accuracy(samples, detector);
  written_accuracy(written, detector);
  utf8_accuracy(samples, written, detector);
  cost(samples, detector);
  uchardet_delete(detector);
  return 0;
}
