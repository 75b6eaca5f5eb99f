// Detection through uchardet, the candidate loop over strict codecs, and writing back.
#include "engine/text_files.h"

#include <uchardet/uchardet.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/codecs.h"
#include "engine/encoding_guard.h"
#include "engine/file_bytes.h"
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

// Turns every CR LF pair and every lone CR into one LF, in place.
void normalise_line_breaks(std::string& text) {
  const std::size_t first = text.find('\r');
  if (first == std::string::npos) return;
  char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t out = first;
  for (std::size_t in = first; in < size;) {
    const void* found = std::memchr(data + in, '\r', size - in);
    const std::size_t cr =
        found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (cr > in) {
      std::memmove(data + out, data + in, cr - in);
      out += cr - in;
    }
    if (cr == size) break;
    data[out++] = '\n';
    in = cr + 1;
    if (in < size && data[in] == '\n') ++in;
  }
  text.resize(out);
}

// The result of a read: the text with its line breaks made LF, and the encoding's name.
TextRead finished(std::string text, std::string_view encoding) {
  normalise_line_breaks(text);
  return TextRead{std::move(text), std::string(encoding)};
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

}  // namespace tessivo
