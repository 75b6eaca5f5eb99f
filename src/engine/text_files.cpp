// Detection through uchardet, the candidate loop over strict codecs, and writing back.
#include "engine/text_files.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/codecs.h"
#include "engine/encoding_guard.h"
#include "engine/file_bytes.h"
#include "engine/gb_tables.h"
#include "engine/job_types.h"
#include "engine/platform.h"
#include "engine/stop_point.h"
#include "engine/unicode_sniff.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

// Owns one uchardet detector; copying is deleted.
class Detector {
 public:
  Detector() : handle_(uchardet_new()) {}
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;
  ~Detector() {
    if (handle_ != nullptr) uchardet_delete(handle_);
  }
  // The detector's name for `bytes`, or the empty text when it fails or names nothing.
  std::string name_of(std::string_view bytes) {
    if (handle_ == nullptr || bytes.empty()) return {};
    uchardet_reset(handle_);
    if (uchardet_handle_data(handle_, bytes.data(), bytes.size()) != 0) return {};
    uchardet_data_end(handle_);
    const char* name = uchardet_get_charset(handle_);
    return name == nullptr ? std::string() : std::string(name);
  }

 private:
  uchardet_t handle_;
};

// Detectors kept for reuse, each lent to one caller at a time: creating one costs more than a
// short file. A pool rather than a thread_local detector, because mingw-w64 destroys
// thread_local objects on storage already freed when a thread ends.
class DetectorPool {
 public:
  std::unique_ptr<Detector> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Detector> detector = std::move(free_.back());
        free_.pop_back();
        return detector;
      }
    }
    return std::make_unique<Detector>();
  }
  void give_back(std::unique_ptr<Detector> detector) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(detector));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Detector>> free_;
};

// Turns every CR LF pair and every lone CR into one LF, in place, and records them in `breaks`.
void normalise_line_breaks(std::string& text, LineBreaks& breaks) {
  const std::size_t first = text.find('\r');
  if (first == std::string::npos) return;
  char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t out = first;
  for (std::size_t in = first; in < size;) {
    const void* found = std::memchr(data + in, '\r', size - in);
    const std::size_t cr =
        found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
    bool lf_between = false;
    if (cr > in) {
      std::memmove(data + out, data + in, cr - in);
      lf_between = std::memchr(data + out, '\n', cr - in) != nullptr;
      out += cr - in;
    }
    if (cr == size) break;
    const bool pair = cr + 1 < size && data[cr + 1] == '\n';
    const LineBreaks::Kind kind = pair ? LineBreaks::Kind::cr_lf : LineBreaks::Kind::cr;
    ++(pair ? breaks.cr_lf : breaks.cr);
    // A run goes on while no LF that was an LF comes between its line breaks.
    if (!breaks.runs.empty() && breaks.runs.back().kind == kind && !lf_between) {
      breaks.runs.back().end = out + 1;
    } else {
      breaks.runs.push_back({out, out + 1, kind});
    }
    data[out++] = '\n';
    in = cr + (pair ? 2 : 1);
  }
  text.resize(out);
}

// The result of a read: the text with its line breaks made LF, and the encoding's name.
TextRead finished(std::string text, std::string_view encoding) {
  TextRead read;
  read.encoding = std::string(encoding);
  normalise_line_breaks(text, read.breaks);
  read.text = std::move(text);
  return read;
}

// `detected`, except that the names of UTF-16 and UTF-32 without a byte order become the form
// that keeps the order on writing: little-endian after a little-endian mark, big-endian
// otherwise (as those names decode). ICU writes them back little-endian and marked.
std::string_view ordered_form(std::string_view detected, std::string_view bytes) {
  const std::string folded = fold_encoding_name(detected);
  if (folded == "utf16") return bytes.starts_with("\xFF\xFE") ? UTF16LE : UTF16BE;
  if (folded == "utf32") {
    return bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ? UTF32LE : UTF32BE;
  }
  return detected;
}

}  // namespace

std::string detect_encoding_bytes(std::string_view head, bool head_is_whole) {
  if (head.size() > DETECTION_BYTES) {
    head = head.substr(0, DETECTION_BYTES);
    head_is_whole = false;
  }
  // The detector takes UTF-16 and UTF-32 without a mark for ASCII, and names marked ones
  // without their byte order.
  if (const auto wide = sniff_unicode(head, head_is_whole)) return std::string(*wide);
  if constexpr (!HAS_CHARDET) return std::string(ENCODINGS[0]);
  static DetectorPool pool;
  std::unique_ptr<Detector> detector = pool.take();
  const std::string name = detector->name_of(head);
  pool.give_back(std::move(detector));
  // A head the detector names nothing may still be short Chinese the guard recognises.
  const std::string guarded = guard_detected_encoding(head, name, head_is_whole);
  return guarded.empty() ? std::string(ENCODINGS[0]) : guarded;
}

std::string _detect_encoding(const std::filesystem::path& path) {
  try {
    // One byte more than the detector sees tells whether the head is the whole file.
    const std::optional<std::string> head = read_file_bytes(path, DETECTION_BYTES + 1);
    if (!head) return std::string(ENCODINGS[0]);
    return detect_encoding_bytes(*head, head->size() <= DETECTION_BYTES);
  } catch (...) {
    return std::string(ENCODINGS[0]);
  }
}

std::optional<TextRead> read_text_bytes(std::string bytes, std::string_view detected) {
  // No encoding but UTF-16 and UTF-32 puts a zero byte into text: a file holding one is read
  // in those or not at all. The whole file is searched, not the head, so that a binary file
  // with a text-like start is never rewritten; the search costs little beside decoding.
  const bool has_zero = bytes.find('\0') != std::string::npos;
  const std::string_view first = ordered_form(detected, bytes);
  std::array<std::string_view, 1 + ENCODINGS.size()> candidates{};
  candidates[0] = first;
  for (std::size_t i = 0; i < ENCODINGS.size(); ++i) candidates[i + 1] = ENCODINGS[i];

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string_view name = candidates[i];
    bool tried = name.empty();
    for (std::size_t j = 0; j < i && !tried; ++j) tried = candidates[j] == name;
    if (tried || (has_zero && !is_wide_unicode_encoding(name))) continue;
    const std::string folded = fold_encoding_name(name);
    if (folded == "utf8" || folded == "utf8sig") {
      // UTF-8 is checked where it lies and becomes the text without a copy.
      const bool drop_bom = folded == "utf8sig" && bytes.starts_with(UTF8_BOM);
      if (!is_valid_utf8(std::string_view(bytes).substr(drop_bom ? UTF8_BOM.size() : 0))) continue;
      if (drop_bom) bytes.erase(0, UTF8_BOM.size());
      return finished(std::move(bytes), name);
    }
    std::string text;
    const DecodeStatus status = decode_strict(bytes, name, text);
    if (status == DecodeStatus::failed) return std::nullopt;
    if (status == DecodeStatus::decoded) return finished(std::move(text), name);
  }
  if (has_zero) return std::nullopt;
  drop_invalid_utf8(bytes);
  TextRead read = finished(std::move(bytes), ENCODINGS[0]);
  read.lossy = true;
  return read;
}

std::optional<TextRead> decode_file_bytes(std::string bytes) {
  const std::string detected = detect_encoding_bytes(bytes, bytes.size() <= DETECTION_BYTES);
  return read_text_bytes(std::move(bytes), detected);
}

std::optional<TextRead> _read_text_file(const std::filesystem::path& path) {
  try {
    FileContent content;
    if (read_whole_file(path, FILE_SIZE_LIMIT, content) != ReadResult::ok) return std::nullopt;
    return decode_file_bytes(std::move(content.bytes));
  } catch (const JobStopped&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

std::string encode_text(std::string_view text, std::string_view encoding) {
  const std::string_view separator = platform::line_separator();
  if (separator == "\n" || text.find('\n') == std::string_view::npos) {
    return encode_strict(text, encoding);
  }
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    converted.append(text.substr(pos, end - pos));
    if (lf == std::string_view::npos) break;
    converted.append(separator);
    pos = lf + 1;
  }
  return encode_strict(converted, encoding);
}

void _write_text_file(const std::filesystem::path& path, std::string_view text,
                      std::string_view encoding) {
  write_file_bytes(path, encode_text(text, encoding));
}

namespace {

using Kind = LineBreaks::Kind;

std::string_view separator_text(Kind kind) {
  switch (kind) {
    case Kind::lf:
      return "\n";
    case Kind::cr_lf:
      return "\r\n";
    case Kind::cr:
      return "\r";
  }
  return "\n";
}

Kind kind_of(std::string_view separator) { return separator == "\r\n" ? Kind::cr_lf : Kind::lf; }

std::size_t lf_breaks(const TextRead& read) {
  const auto all = static_cast<std::size_t>(std::count(read.text.begin(), read.text.end(), '\n'));
  return all - read.breaks.cr_lf - read.breaks.cr;
}

// The kinds of the LFs of a text, asked for in text order.
class BreakKinds {
 public:
  explicit BreakKinds(const LineBreaks& breaks) : runs_(breaks.runs) {}
  Kind at(std::size_t lf) {
    while (run_ < runs_.size() && runs_[run_].end <= lf) ++run_;
    if (run_ < runs_.size() && runs_[run_].begin <= lf) return runs_[run_].kind;
    return Kind::lf;
  }

 private:
  const std::vector<LineBreaks::Run>& runs_;
  std::size_t run_ = 0;
};

// Positions in the decoded text before its line breaks became LF (a UTF-8 offset and a code
// point index) for positions of the LF text, asked for in text order. Each CR LF that became an
// LF before a position puts it one byte and one character further.
class RawPositions {
 public:
  RawPositions(std::string_view text, const LineBreaks& breaks, bool count_code_points)
      : text_(text), runs_(breaks.runs), count_code_points_(count_code_points) {}

  void advance(std::size_t pos) {
    while (run_ < runs_.size() && runs_[run_].end <= pos_) ++run_;
    for (std::size_t r = run_; r < runs_.size() && runs_[r].begin < pos; ++r) {
      if (runs_[r].kind != Kind::cr_lf) continue;
      const std::size_t from = std::max(runs_[r].begin, pos_);
      const std::size_t to = std::min(runs_[r].end, pos);
      if (from < to) {
        extra_ += static_cast<std::size_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                       text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
      }
    }
    if (count_code_points_ && pos > pos_)
      code_points_ += code_point_count(text_.substr(pos_, pos - pos_));
    pos_ = pos;
  }
  std::size_t offset() const { return pos_ + extra_; }
  std::size_t index() const { return code_points_ + extra_; }

 private:
  std::string_view text_;
  const std::vector<LineBreaks::Run>& runs_;
  bool count_code_points_;
  std::size_t run_ = 0;
  std::size_t pos_ = 0;
  std::size_t extra_ = 0;
  std::size_t code_points_ = 0;
};

// `text` with every LF turned into `separator`, appended to `out`.
void append_with_separator(std::string& out, std::string_view text, std::string_view separator) {
  if (separator == "\n") {
    out.append(text);
    return;
  }
  for (std::size_t pos = 0;;) {
    const std::size_t lf = text.find('\n', pos);
    out.append(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
    if (lf == std::string_view::npos) return;
    out.append(separator);
    pos = lf + 1;
  }
}

// How the line breaks of one write are made: those of the file kept or made `target`, those of
// the new text made `inserted`.
struct BreakRule {
  bool keep = false;
  std::string_view target;
  std::string_view inserted;
};

// The whole changed text with the line breaks of `rule`, for encodings that cannot be spliced.
std::string changed_text(const TextRead& read, const std::vector<TextEdit>& edits,
                         const BreakRule& rule) {
  const std::string_view text = read.text;
  BreakKinds kinds(read.breaks);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t pos = 0;
  const auto append_unchanged = [&](std::size_t end) {
    for (;;) {
      const std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos || lf >= end) break;
      out.append(text.substr(pos, lf - pos));
      out.append(rule.keep ? separator_text(kinds.at(lf)) : rule.target);
      pos = lf + 1;
    }
    out.append(text.substr(pos, end - pos));
    pos = end;
  };
  for (const TextEdit& edit : edits) {
    append_unchanged(edit.begin);
    append_with_separator(out, edit.text, rule.inserted);
    pos = edit.end;
  }
  append_unchanged(text.size());
  return out;
}

// The file's bytes with the edits spliced in, or nothing when the cursor finds no boundary for
// one of the positions it is asked for.
std::optional<std::string> spliced(std::string_view bytes, const TextRead& read,
                                   const std::vector<TextEdit>& edits, const BreakRule& rule,
                                   std::string_view encoding, ByteCursor& cursor) {
  const std::string_view text = read.text;
  RawPositions raw(text, read.breaks, cursor.counts_code_points());
  const auto byte_of = [&](std::size_t pos) {
    raw.advance(pos);
    return cursor.byte_at(raw.offset(), raw.index());
  };
  const Kind target = kind_of(rule.target);
  bool rewrite = false;
  if (!rule.keep) {
    rewrite =
        target == Kind::lf ? !read.breaks.runs.empty() : read.breaks.cr > 0 || lf_breaks(read) > 0;
  }
  const std::string target_bytes = rewrite ? encode_piece(rule.target, encoding) : std::string();
  BreakKinds kinds(read.breaks);

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  std::size_t pos = 0;     // in the text
  std::size_t copied = 0;  // in the bytes
  const auto copy_unchanged = [&](std::size_t end) {
    while (rewrite) {
      const std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos || lf >= end) break;
      pos = lf + 1;
      if (kinds.at(lf) == target) continue;
      const std::optional<std::size_t> from = byte_of(lf);
      const std::optional<std::size_t> to = from ? byte_of(lf + 1) : std::nullopt;
      if (!to) return false;
      out.append(bytes.substr(copied, *from - copied));
      out.append(target_bytes);
      copied = *to;
    }
    const std::optional<std::size_t> until = byte_of(end);
    if (!until) return false;
    out.append(bytes.substr(copied, *until - copied));
    copied = *until;
    pos = end;
    return true;
  };
  std::string_view last_text;
  std::string piece;
  std::string converted;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const TextEdit& edit = edits[i];
    if (!copy_unchanged(edit.begin)) return std::nullopt;
    // A replace inserts one text many times: it is encoded once.
    if (i == 0 || edit.text != last_text) {
      converted.clear();
      append_with_separator(converted, edit.text, rule.inserted);
      piece = encode_piece(converted, encoding);
      last_text = edit.text;
    }
    out.append(piece);
    const std::optional<std::size_t> after = byte_of(edit.end);
    if (!after) return std::nullopt;
    copied = *after;
    pos = edit.end;
  }
  if (!copy_unchanged(text.size())) return std::nullopt;
  return out;
}

}  // namespace

std::string write_encoding(std::string_view bytes, std::string_view encoding) {
  if (fold_encoding_name(encoding) == "gb18030" && !has_four_byte_sequence(bytes)) return "GBK";
  return std::string(encoding);
}

std::string_view inserted_line_break(const TextRead& read) {
  const std::size_t lf = lf_breaks(read);
  const std::size_t most = std::max({lf, read.breaks.cr_lf, read.breaks.cr});
  const std::string_view platform_separator = platform::line_separator();
  if (most == 0) return platform_separator;
  const auto count_of = [&](Kind kind) {
    return kind == Kind::lf ? lf : kind == Kind::cr_lf ? read.breaks.cr_lf : read.breaks.cr;
  };
  if (count_of(kind_of(platform_separator)) == most) return platform_separator;
  for (const Kind kind : {Kind::lf, Kind::cr_lf, Kind::cr}) {
    if (count_of(kind) == most) return separator_text(kind);
  }
  return platform_separator;
}

std::string line_breaks_change(const TextRead& read) {
  const std::string_view platform_separator = platform::line_separator();
  const Kind target = kind_of(platform_separator);
  std::string rewritten;
  const auto add = [&](Kind kind, std::size_t count, std::string_view name) {
    if (kind == target || count == 0) return;
    if (!rewritten.empty()) rewritten += "、";
    rewritten += name;
  };
  add(Kind::cr_lf, read.breaks.cr_lf, "CR LF");
  add(Kind::lf, target == Kind::lf ? 0 : lf_breaks(read), "LF");
  add(Kind::cr, read.breaks.cr, "CR");
  if (rewritten.empty()) return rewritten;
  return rewritten + " → " + (target == Kind::lf ? "LF" : "CR LF");
}

std::string splice_text_edits(std::string_view bytes, const TextRead& read,
                              const std::vector<TextEdit>& edits, bool keep_line_breaks) {
  const std::string encoding = write_encoding(bytes, read.encoding);
  BreakRule rule;
  rule.keep = keep_line_breaks;
  rule.target = platform::line_separator();
  rule.inserted = keep_line_breaks ? inserted_line_break(read) : rule.target;
  // Stateful encodings have no cursor: a piece encoded on its own would start in the wrong
  // shift state, so the whole text is encoded there.
  if (const std::unique_ptr<ByteCursor> cursor = open_byte_cursor(bytes, read.encoding)) {
    if (std::optional<std::string> out = spliced(bytes, read, edits, rule, encoding, *cursor)) {
      return std::move(*out);
    }
  }
  return encode_strict(changed_text(read, edits, rule), encoding);
}

}  // namespace tessivo
