// Times DOCX text access against python-docx on one generated set of typical documents:
// open and count, and copy + back up + replace + save, both per document; and both again with
// every part of the documents read (headers, footers, notes, text boxes), to show what that
// option costs.
//
// Usage: bench_docx [documents] [rounds] [folder]
// The documents are written to a temporary folder, or into `folder`, which is kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/docx_text.h"
#include "engine/utf8.h"
#include "support/docx_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Planted in the documents, searched for, and passed to the Python script. It goes unescaped into
// XML and between single quotes into a shell command, so it must hold no markup characters or
// quotes.
const char* const KEYWORD = "示例关键词";
const char* const REPLACEMENT = "替换后的文本";

// A small deterministic generator, so every run measures the same documents.
class Random {
 public:
  // Multiplying spreads neighbouring seeds far apart. The arithmetic is unsigned, so overflow
  // wraps in a defined way.
  explicit Random(unsigned seed) : state_(seed * 2654435761u + 1) {}
  // Gives a value from 0 to bound - 1; bound must not be zero. Every call advances the state, so
  // an added or removed call changes all that is generated after it.
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short periods, so the low 33 are dropped
    // before the remainder is taken.
    return static_cast<unsigned>(state_ >> 33) % bound;
  }

 private:
  unsigned long long state_;
};

// These go into the XML without escaping, so an entry must not contain characters such as < or &.
const char* const WORDS[] = {"the ", "report ", "status ", "budget ", "review ", "2024",
                             "，",   "。",      "Q3 ",     "项目",    "负责人"};

// Mostly Chinese text from two thousand common-range characters, with some Latin words, so
// that it compresses about as well as real prose.
std::string words(Random& random, unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) {
    // About one piece in four comes from WORDS, the rest are single hanzi.
    if (random.next(4) == 0) {
      out += WORDS[random.next(std::size(WORDS))];
    } else {
      // The range is U+4E00 to U+55CF. The keyword's first character, U+793A, lies outside it and
      // is not in WORDS, so random text never adds a hit to the planted ones.
      tessivo::append_utf8(out, 0x4E00 + random.next(2000));
    }
  }
  return out;
}

// Wraps text in one run with random formatting. The text is inserted as it is, so it must already
// be valid XML content.
std::string run(Random& random, const std::string& text) {
  static const char* const PROPERTIES[] = {"",
                                           "<w:b/>",
                                           "<w:i/>",
                                           "<w:color w:val=\"1F4E79\"/>",
                                           "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>",
                                           "<w:b/><w:u w:val=\"single\"/>"};
  char rsid[16];
  // The largest draw is 0xFFFFFE, so the result is always 8 hex digits and fits the buffer.
  std::snprintf(rsid, sizeof rsid, "00%06X", random.next(0xFFFFFF));
  // xml:space="preserve" keeps the spaces at the ends of the text, which many entries of WORDS
  // have.
  return std::string("<w:r w:rsidR=\"") + rsid +
         "\"><w:rPr><w:rFonts w:hint=\"eastAsia\" w:ascii=\"Calibri\"/>" +
         PROPERTIES[random.next(std::size(PROPERTIES))] + "</w:rPr><w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

// The index decides where keywords and links go. Over indexes 0 to 159 it plants 11 whole
// keywords, 11 split ones and 8 hyperlinks, the same in every document.
std::string paragraph(Random& random, int index) {
  std::string xml =
      "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00D4E5F6\"><w:pPr><w:spacing "
      "w:line=\"360\" w:lineRule=\"auto\"/><w:ind w:firstLine=\"420\"/></w:pPr>";
  // Gives 3 to 6 runs, each of 6 to 25 pieces.
  const unsigned runs = 3 + random.next(4);
  for (unsigned i = 0; i < runs; ++i) xml += run(random, words(random, 6 + random.next(20)));
  if (index % 15 == 3) xml += run(random, "前文") + run(random, KEYWORD);   // whole keyword
  // The keyword lies across two runs with separate properties, so it is found only if text is
  // matched across run borders, and a replacement has to change both runs.
  if (index % 15 == 9) xml += run(random, "示例关") + run(random, "键词");  // split keyword
  if (index % 20 == 5) {
    xml += "<w:hyperlink r:id=\"rId9\" w:history=\"1\">" + run(random, "链接" + words(random, 2)) +
           "</w:hyperlink>";
  }
  return xml + "</w:p>";
}

// Builds 12 rows of 4 cells with one keyword, in row 6, column 2, counted from zero. Together with
// the paragraphs this makes 23 planted keywords in each body.
std::string table(Random& random) {
  std::string xml =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
      "w:type=\"auto\"/></w:tblPr><w:tblGrid>";
  for (int c = 0; c < 4; ++c) xml += "<w:gridCol w:w=\"2074\"/>";
  xml += "</w:tblGrid>";
  for (int r = 0; r < 12; ++r) {
    xml += "<w:tr>";
    for (int c = 0; c < 4; ++c) {
      xml += "<w:tc><w:tcPr><w:tcW w:w=\"2074\" w:type=\"dxa\"/></w:tcPr><w:p>" +
             run(random, r == 6 && c == 2 ? KEYWORD : words(random, 2)) + "</w:p></w:tc>";
    }
    xml += "</w:tr>";
  }
  return xml + "</w:tbl>";
}

// Parts every real document carries beside its text: theme, settings, fonts, a larger style
// sheet. Their content is filler of a realistic compressibility.
std::vector<tessivo::testing::ZipEntry> companion_parts(Random& random) {
  std::string theme = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
  for (int i = 0; i < 600; ++i) {
    // The longest result is 59 characters, with 6 hex digits and a number of up to 5 digits, so it
    // fits with its terminator.
    char color[64];
    std::snprintf(color, sizeof color, "<a:srgbClr val=\"%06X\"><a:lumMod val=\"%u\"/></a:srgbClr>",
                  random.next(0xFFFFFF), random.next(100000));
    theme += color;
  }
  theme += "</a:theme>";
  std::string settings =
      "<w:settings xmlns:w=\"" + std::string(tessivo::testing::WORD_NS) + "\"><w:rsids>";
  // The random values keep the repeated elements from compressing to almost nothing, here as in
  // the theme and the font table.
  for (int i = 0; i < 200; ++i) {
    char rsid[48];
    std::snprintf(rsid, sizeof rsid, "<w:rsid w:val=\"00%06X\"/>", random.next(0xFFFFFF));
    settings += rsid;
  }
  settings += "</w:rsids></w:settings>";
  std::string fonts = "<w:fonts xmlns:w=\"" + std::string(tessivo::testing::WORD_NS) + "\">";
  for (int i = 0; i < 40; ++i) {
    char font[160];
    std::snprintf(
        font, sizeof font,
        "<w:font w:name=\"Font%d\"><w:panose1 w:val=\"%08X%04X\"/><w:sig w:usb0=\"%08X\"/></w:font>",
        i, random.next(0xFFFFFFF), random.next(0xFFFF), random.next(0xFFFFFFF));
    fonts += font;
  }
  fonts += "</w:fonts>";
  return {{"word/theme/theme1.xml", theme},
          {"word/settings.xml", settings},
          {"word/fontTable.xml", fonts}};
}

// A header, a footer and footnotes as typical documents have them: a line or two each, the
// keyword in the header of every fourth document.
std::vector<tessivo::testing::RelatedPart> story_parts(Random& random, unsigned seed) {
  using tessivo::testing::story_part;
  const std::string types = std::string(tessivo::testing::CONTENT_TYPE_PREFIX);
  // Seeds divisible by 4 get one more keyword, outside the body, so only a search through all
  // parts can find it.
  const std::string header_text = seed % 4 == 0 ? std::string("公司 ") + KEYWORD : words(random, 8);
  std::string notes;
  for (int i = 1; i <= 3; ++i) {
    notes +=
        tessivo::testing::note("footnote", i, "<w:p>" + run(random, words(random, 30)) + "</w:p>");
  }
  // The ids rIdH1 and rIdF1 must match the header and footer references that make_document writes
  // into the section properties. The footnotes part has no reference there.
  return {
      {"rIdH1", "header", "header1.xml", types + "header+xml",
       story_part("hdr", "<w:p>" + run(random, header_text) + "</w:p>")},
      {"rIdF1", "footer", "footer1.xml", types + "footer+xml",
       story_part("ftr", "<w:p>" + run(random, words(random, 6)) + "</w:p>")},
      {"rIdN1", "footnotes", "footnotes.xml", types + "footnotes+xml",
       tessivo::testing::notes_part("footnote", notes)},
  };
}

// The same seed gives the same document. One generator feeds the body, then the companion parts,
// then the stories, so moving these steps changes the content.
std::string make_document(unsigned seed) {
  Random random(seed);
  std::string body;
  for (int i = 0; i < 160; ++i) {
    body += paragraph(random, i);
    if (i == 60) body += table(random);
    // This picks other seeds than the header keyword does (remainder 1, not 0), so no document has
    // both extras.
    if (i == 100 && seed % 4 == 1) {  // a text box in every fourth document
      body += "<w:p>" + run(random, words(random, 4)) +
              tessivo::testing::text_box("<w:p>" + run(random, words(random, 10)) + "</w:p>",
                                         "<w:p>" + run(random, words(random, 10)) + "</w:p>") +
              "</w:p>";
    }
  }
  // WordprocessingML wants the section properties as the last element of the body, so they follow
  // all paragraphs.
  body +=
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:footerReference "
      "w:type=\"default\" r:id=\"rIdF1\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar "
      "w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\"/></w:sectPr>";
  tessivo::testing::PackageOptions options;
  options.extra = companion_parts(random);
  options.related = story_parts(random, seed);
  return tessivo::testing::make_docx(tessivo::testing::document_part(body), options);
}

// The clock is steady, so an adjustment of the system time cannot distort a measurement.
double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives the first interpreter whose import of docx exits with 0, or an empty string if none does.
// Error output is discarded, since a failed import is an expected answer here.
std::string python_with_docx() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string command = std::string(python) + " -c \"import docx\" 2>/dev/null";
    if (std::system(command.c_str()) == 0) return python;
  }
  return {};
}

// Runs the baseline script and collects its output as pairs of name and number. If the command
// cannot be started the map stays empty, and main then prints zeros for the baseline.
std::map<std::string, double> run_python(const std::string& python, const fs::path& source,
                                         const fs::path& output, int rounds) {
  const fs::path script = fs::path(__FILE__).parent_path() / "docx_python_baseline.py";
  // The single quotes keep a path with spaces together as one argument.
  const std::string command = python + " '" + script.string() + "' '" + source.string() + "' '" +
                              output.string() + "' '" + KEYWORD + "' '" + REPLACEMENT + "' " +
                              std::to_string(rounds);
  std::map<std::string, double> figures;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return figures;
  // The scan width of 63 leaves room for the terminator, so the two sizes must change together.
  // Reading ends at the first output that is not a name followed by a number.
  char name[64];
  double value = 0;
  while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) figures[name] = value;
  ::pclose(pipe);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  // Both counts serve as divisors further down, so they have to be positive.
  const int documents = argc > 1 ? std::atoi(argv[1]) : 40;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const tessivo::testing::TempDir temp;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : temp.path();
  const fs::path source = dir / "source";
  std::uintmax_t total_size = 0;
  std::vector<fs::path> paths;
  for (int i = 0; i < documents; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "doc%03d.docx", i);
    paths.push_back(source / name);
    // Seeds start at 1, so doc000 has seed 1 and gets a text box, and doc003 is the first with the
    // keyword in its header.
    tessivo::testing::write_file(paths.back(), make_document(static_cast<unsigned>(i) + 1));
    total_size += fs::file_size(paths.back());
  }
  std::printf("%d documents, %.1f KB on average, %d rounds\n", documents,
              static_cast<double>(total_size) / documents / 1024, rounds);

  // Warm the page cache and the allocator once.
  std::size_t hits = 0;
  // A document that cannot be read adds no hits instead of ending the benchmark.
  for (const fs::path& path : paths) hits += tessivo::_docx_count_hits(path, KEYWORD).value_or(0);
  std::printf("%.1f hits per document\n", static_cast<double>(hits) / documents);

  // Holds sums over all documents and rounds first, and averages after the division below.
  struct Figures {
    double count_ms = 0;
    double replace_ms = 0;
  };
  const fs::path output = dir / "ours";
  fs::create_directories(output);
  // Both variants on each document in turn, so that the load of a shared machine weighs on
  // both alike, and each first on every other document, since going second is faster to count
  // (the file is cached) and slower to replace (the target has just been written).
  constexpr tessivo::DocxParts VARIANTS[] = {tessivo::DocxParts::body, tessivo::DocxParts::all};
  // Indexed like VARIANTS: 0 is the body only, 1 is all parts. The report relies on this order.
  Figures figures[2];
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const fs::path& path = paths[i];
      for (std::size_t turn = 0; turn < 2; ++turn) {
        // Document 0 runs body then all, document 1 all then body, and so on.
        const std::size_t v = (turn + i) % 2;
        const auto start = Clock::now();
        if (!tessivo::_docx_count_hits(path, KEYWORD, VARIANTS[v])) {
          std::printf("unreadable: %s\n", path.c_str());
        }
        figures[v].count_ms += elapsed_ms(start);
      }
    }
  }
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const fs::path& path = paths[i];
      for (std::size_t turn = 0; turn < 2; ++turn) {
        // The added 1 swaps the order against the counting loop: document 0 starts with all parts
        // here.
        const std::size_t v = (turn + i + 1) % 2;
        // Started before the copies, because copying and backing up belong to the measured
        // operation.
        const auto start = Clock::now();
        const fs::path target = output / path.filename();
        // Both variants write to the same target, so each must begin with a fresh copy. Otherwise
        // the second would find the keywords already replaced and measure less work.
        fs::copy_file(path, target, fs::copy_options::overwrite_existing);
        fs::copy_file(path, target.string() + ".bak", fs::copy_options::overwrite_existing);
        if (!tessivo::_docx_replace(target, KEYWORD, REPLACEMENT, VARIANTS[v])) {
          std::printf("not written: %s\n", target.c_str());
        }
        figures[v].replace_ms += elapsed_ms(start);
      }
    }
  }
  // Operations per variant: 40 documents in 3 rounds make 120.
  const double runs = static_cast<double>(documents) * rounds;
  for (Figures& f : figures) {
    f.count_ms /= runs;
    f.replace_ms /= runs;
  }
  // Counted outside the timed loops. With the default 40 documents, 10 have the extra header
  // keyword, so 23.25 are planted on average against 23 in the bodies.
  std::size_t all_hits = 0;
  for (const fs::path& path : paths) {
    all_hits += tessivo::_docx_count_hits(path, KEYWORD, tessivo::DocxParts::all).value_or(0);
  }
  std::printf("%.1f hits per document in all parts\n", static_cast<double>(all_hits) / documents);
  const Figures& body = figures[0];
  const Figures& all = figures[1];
  const double count_ms = body.count_ms;
  const double replace_ms = body.replace_ms;

  const std::string python = python_with_docx();
  std::map<std::string, double> baseline;
  if (python.empty()) {
    std::printf("python-docx is not installed: no baseline\n");
  } else {
    // The script gets the same source files, keyword, replacement and number of rounds, so that
    // the figures can be compared.
    baseline = run_python(python, source, dir / "python", rounds);
  }
  std::printf("\n%-36s %12s %14s %9s %10s\n", "per document", "tessivo ms", "python-docx ms",
              "speed-up", "goal ms");
  const auto line = [&](const char* what, double ours, const char* key, double goal) {
    // The key is looked up with count first, because operator[] alone would insert a missing one.
    // A figure that is absent prints as 0 with a speed-up of 0.0x.
    const double theirs = baseline.count(key) != 0 ? baseline[key] : 0;
    // A speed-up above 1 means that python-docx took longer: 6 ms against 0.3 ms prints 20.0x.
    std::printf("%-36s %12.3f %14.3f %8.1fx %10.2f\n", what, ours, theirs,
                ours > 0 ? theirs / ours : 0, goal);
  };
  line("open and count", count_ms, "open_count_ms", 0.4);
  line("copy, back up, replace and save", replace_ms, "replace_save_ms", 1.25);
  std::printf("\n%-36s %12s %14s\n", "every part (DocxParts::all)", "tessivo ms", "vs body only");
  // The last column is the extra time over the body alone, with its sign: 0.44 ms against 0.40 ms
  // prints +10.0%.
  std::printf("%-36s %12.3f %+13.1f%%\n", "open and count", all.count_ms,
              (all.count_ms / count_ms - 1) * 100);
  std::printf("%-36s %12.3f %+13.1f%%\n", "copy, back up, replace and save", all.replace_ms,
              (all.replace_ms / replace_ms - 1) * 100);
  return 0;
}
