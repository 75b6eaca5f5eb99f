// Throughput of the plain-text path: decoding by encoding, detection per head, whole-file reads,
// writing back (splice against whole re-encoding) and the memory a large file costs, in CPU time.
// Prints figures; asserts nothing about time.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu_timing.h"
#include "engine/codecs.h"
#include "engine/keyword_match.h"
#include "engine/text_files.h"
#include "engine/utf8.h"
#include "support/temp_dir.h"

namespace {

using tessivo::bench::best_seconds;
using tessivo::bench::cpu_seconds;

// Binary megabyte, used both for the buffer sizes and for the printed rates. Divisions of sizes by
// it are whole-number divisions unless one side is cast to double first.
constexpr std::size_t MB = 1024 * 1024;

// `line` repeated until the text holds at least `size` bytes.
std::string repeat(std::string_view line, std::size_t size) {
  std::string text;
  // The loop stops at the first append that reaches `size`, so it overshoots by less than one line
  // and this reservation covers it without a reallocation. `line` must not be empty, or the text
  // would never grow and the loop would not end.
  text.reserve(size + line.size());
  while (text.size() < size) text.append(line);
  return text;
}

// The name of the i-th small file.
std::string small_name(int i) {
  std::string name = std::to_string(i);
  name.append(".txt");
  return name;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark: it never falls when memory is
// freed, so only growth between two calls says anything.
long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The rate of read_text_bytes on bytes already in memory (the copy handed to it is made
// outside the timing), and of the bare decoder writing into a buffer it reuses.
void decode_rate(const char* label, const std::string& bytes, std::string_view encoding,
                 bool decodes = true) {
  double best = 1e30;
  std::size_t out = 0;
  for (int round = 0; round < 3; ++round) {
    // read_text_bytes takes over the buffer it is handed, so each round needs a fresh copy, made
    // before the clock starts.
    std::string input = bytes;
    const double start = cpu_seconds();
    const auto read = tessivo::read_text_bytes(std::move(input), encoding);
    best = std::min(best, cpu_seconds() - start);
    out = read ? read->text.size() : 0;
  }
  std::string reused;
  // Without a bare decoder run the figure is 0; it is a divisor further down, so the print there
  // is guarded by the same flag.
  const double bare = !decodes ? 0 : best_seconds(3, [&] {
    // UTF-8 bytes are already the text, so validating them is all the bare work there is; other
    // encodings are converted into `reused`, whose storage carries over between rounds.
    if (tessivo::fold_encoding_name(encoding) == "utf8") {
      out = tessivo::is_valid_utf8(bytes) ? bytes.size() : 0;
    } else {
      (void)tessivo::decode_strict(bytes, encoding, reused);
    }
  });
  // The rate counts bytes read, not text produced: 64 MB in 0.05 s prints as 1280 MB/s, however
  // large the decoded text is.
  std::printf("  %-34s %7.0f MB/s read", label, static_cast<double>(bytes.size()) / MB / best);
  if (decodes) {
    std::printf(", %7.0f MB/s bare decoder", static_cast<double>(bytes.size()) / MB / bare);
  }
  std::printf("  (%zu MB in, %zu MB text)\n", bytes.size() / MB, out / MB);
}

// The cost of making the changed copy of `bytes` read in `encoding`, once the text is decoded:
// as the run did before (count, replace, encode the whole text) and by splicing (one pass for
// the edits, only the new text encoded).
void write_cost(const char* label, const std::string& bytes, std::string_view encoding) {
  const std::optional<tessivo::TextRead> read = tessivo::read_text_bytes(bytes, encoding);
  if (!read) {
    std::printf("  %-34s (unreadable)\n", label);
    return;
  }
  // Built once outside both timings, so neither way is charged for it; each round of either opens
  // its own session.
  const tessivo::KeywordMatcher matcher("旧公司名称", tessivo::MatchOptions());
  const std::string_view replacement = "新名称";
  std::size_t whole_size = 0;
  const double whole = best_seconds(3, [&] {
    tessivo::KeywordMatcher::Session session = matcher.session();
    if (session.count(read->text) == 0) return;
    whole_size =
        tessivo::encode_text(session.replace(read->text, replacement), read->encoding).size();
  });
  std::size_t spliced_size = 0;
  std::size_t edits_made = 0;
  const double spliced = best_seconds(3, [&] {
    tessivo::KeywordMatcher::Session session = matcher.session();
    std::vector<tessivo::TextEdit> edits;
    session.for_each(read->text, [&](const tessivo::Match& match) {
      // Positions are offsets into the decoded text, not into `bytes`, which is why
      // splice_text_edits is given `*read` as well.
      edits.push_back({match.begin, match.end, replacement});
    });
    edits_made = edits.size();
    spliced_size = tessivo::splice_text_edits(bytes, *read, edits, false).size();
  });
  std::printf("  %-34s %7.1f ms whole, %7.1f ms spliced (%zu edits, %zu / %zu bytes)\n", label,
              whole * 1e3, spliced * 1e3, edits_made, whole_size, spliced_size);
}

void detect_cost(const char* label, const std::string& head) {
  // One call is too short to time alone, so a round times 2000 and the print divides: 0.1 s per
  // round gives 50 us per head.
  constexpr int calls = 2000;
  std::string name;
  const double seconds = best_seconds(3, [&] {
    for (int i = 0; i < calls; ++i) name = tessivo::detect_encoding_bytes(head, false);
  });
  std::printf("  %-34s %8.1f us per head  -> %s\n", label, seconds / calls * 1e6, name.c_str());
}

}  // namespace

int main() {
  const std::string chinese_line =
      "旧公司名称已经更新为新公司名称，请在配置文件中同步修改。Version 2.1, path=/srv/app\n";
  const std::string ascii_line =
      "server.host = example.internal  # the primary address, port 8080\n";

  // Memory first, while the peak is still low: one large UTF-8 file read whole.
  {
    tessivo::testing::TempDir dir;
    const std::string big = repeat(chinese_line, 256 * MB);
    tessivo::testing::write_file(dir / "big.txt", big);
    // Taken while `big` is already in memory, so the peak includes that buffer and the growth
    // shows only what the read needs beyond it.
    const long before = max_rss_kb();
    const auto read = tessivo::_read_text_file(dir / "big.txt");
    const long after = max_rss_kb();
    std::printf("Large file: %zu MB UTF-8 read as %s; peak memory grew by %ld MB\n",
                big.size() / MB, read ? read->encoding.c_str() : "(unreadable)",
                (after - before) / 1024);
  }

  const std::size_t size = 64 * MB;
  const std::string ascii = repeat(ascii_line, size);
  const std::string utf8 = repeat(chinese_line, size);
  // Drops the line's final LF before adding CR LF, so each line ends in exactly one break.
  std::string utf8_crlf =
      repeat(std::string(chinese_line.substr(0, chinese_line.size() - 1)) + "\r\n", size);
  const std::string gbk = tessivo::encode_strict(utf8, "gbk");
  const std::string latin1 = tessivo::encode_strict(
      repeat("Grüße aus Köln, café crème brûlée à la carte.\n", size), "ISO-8859-1");

  std::printf("Decoding (read_text_bytes with the detected name given, best of 3):\n");
  decode_rate("ASCII text as \"ASCII\"", ascii, "ASCII");
  decode_rate("ASCII text as \"utf-8\"", ascii, "utf-8");
  decode_rate("Chinese UTF-8 as \"utf-8\"", utf8, "utf-8");
  decode_rate("Chinese UTF-8, CR LF, as \"utf-8\"", utf8_crlf, "utf-8");
  decode_rate("Chinese GBK as \"gbk\"", gbk, "gbk");
  decode_rate("Chinese GBK as \"GB18030\"", gbk, "GB18030");
  // These GBK bytes are not valid UTF-8, so there is no bare UTF-8 decode to compare with and only
  // the read is timed.
  decode_rate("Chinese GBK after utf-8 fails", gbk, "utf-8", false);
  decode_rate("Latin-1 as \"ISO-8859-1\"", latin1, "ISO-8859-1");

  {
    const std::size_t write_size = 16 * MB;
    std::string sparse_line;
    // 99 ASCII lines and then one that holds the keyword once make the hit fall on every 100th
    // line.
    for (int i = 0; i < 99; ++i) sparse_line += ascii_line;
    sparse_line += chinese_line;
    const std::string dense = repeat(chinese_line, write_size);
    const std::string sparse = repeat(sparse_line, write_size);
    std::string dense_crlf = dense;
    // The insertion moves the LF to at + 1, so stepping by 2 passes the new pair; a smaller step
    // would find the same LF again. With "a\nb", `at` goes from 1 to 3, the position of "b".
    for (std::size_t at = 0; (at = dense_crlf.find('\n', at)) != std::string::npos; at += 2) {
      dense_crlf.insert(at, 1, '\r');
    }
    std::printf(
        "Writing back %zu MB of text, the keyword on every line or every 100th (best of 3):\n",
        write_size / MB);
    write_cost("UTF-8, every line", dense, "utf-8");
    write_cost("UTF-8, every 100th line", sparse, "utf-8");
    write_cost("UTF-8 CR LF, every line", dense_crlf, "utf-8");
    write_cost("GBK, every line", tessivo::encode_strict(dense, "gbk"), "gbk");
    write_cost("GBK, every 100th line", tessivo::encode_strict(sparse, "gbk"), "gbk");
    write_cost("GB18030 as GBK, every 100th line", tessivo::encode_strict(sparse, "gbk"),
               "GB18030");
    write_cost("UTF-16LE, every 100th line", tessivo::encode_strict(sparse, "UTF-16LE"),
               "UTF-16LE");
  }

  std::printf("Detection (uchardet and the guard on one %zu-byte head):\n",
              tessivo::DETECTION_BYTES);
  // The cut is by bytes, so a head may end in the middle of a multi-byte character.
  detect_cost("GBK head", gbk.substr(0, tessivo::DETECTION_BYTES));
  detect_cost("UTF-8 head", utf8.substr(0, tessivo::DETECTION_BYTES));
  detect_cost("ASCII head", ascii.substr(0, tessivo::DETECTION_BYTES));
  // Four characters of two bytes each: 8 bytes are all the detector gets.
  detect_cost("short GBK file (联系电话)", tessivo::encode_strict("联系电话", "gbk"));

  std::printf("Whole files from disk (_read_text_file, best of 3):\n");
  tessivo::testing::TempDir dir;
  const struct {
    const char* name;
    // Pointers, so that the table does not copy the 64 MB texts.
    const std::string* bytes;
  } files[] = {{"utf8.txt", &utf8}, {"gbk.txt", &gbk}, {"ascii.txt", &ascii}};
  for (const auto& file : files) {
    // Written before the timing starts. The clock counts this thread's CPU time, so waiting for
    // the disk is not part of the rate.
    tessivo::testing::write_file(dir / file.name, *file.bytes);
    std::string encoding;
    const double seconds = best_seconds(3, [&] {
      const auto read = tessivo::_read_text_file(dir / file.name);
      encoding = read ? read->encoding : "(unreadable)";
    });
    std::printf("  %-34s %8.0f MB/s  -> %s\n", file.name,
                static_cast<double>(file.bytes->size()) / MB / seconds, encoding.c_str());
  }

  std::printf("Many small files (1000 short GBK files, read whole):\n");
  for (int i = 0; i < 1000; ++i) {
    // Six two-byte characters and one to three digits make files of 13 to 15 bytes, so the fixed
    // cost per file dominates.
    std::string text = "旧公司名称：";
    text.append(std::to_string(i));
    tessivo::testing::write_file(dir / small_name(i), tessivo::encode_strict(text, "gbk"));
  }
  // Each round reads all 1000 files, and building their names is part of the time; 0.02 s per
  // round prints as 20 us per file.
  const double seconds = best_seconds(3, [&] {
    for (int i = 0; i < 1000; ++i) (void)tessivo::_read_text_file(dir / small_name(i));
  });
  std::printf("  %-34s %8.1f us per file\n", "short GBK file", seconds / 1000 * 1e6);
  return 0;
}
