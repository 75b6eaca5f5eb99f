// Plain-text files in any encoding: detection, strict decoding with fallbacks, writing back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

// How many leading bytes of a file the encoding detector sees.
inline constexpr std::size_t DETECTION_BYTES = 4096;

// The line breaks of a file that reading turned into LF: which LFs of the text stood in the file
// as CR LF or as a lone CR. Every LF outside `runs` stood there as LF.
struct LineBreaks {
  enum class Kind : unsigned char { lf, cr_lf, cr };
  // Every LF of the text in the bytes [begin, end) stood in the file as `kind` (cr_lf or cr).
  // Runs are in text order and do not overlap.
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    Kind kind = Kind::cr_lf;
  };
  std::vector<Run> runs;
  std::size_t cr_lf = 0;  // how many line breaks were CR LF
  std::size_t cr = 0;     // how many were a lone CR
};

// A decoded text file: UTF-8 text with LF line breaks, what those line breaks were, and the name
// of the encoding that decoded it (written back with the same name). `lossy` tells that no
// encoding decoded it and invalid bytes were dropped: such text must never be written back in
// place of the file.
struct TextRead {
  std::string text;
  std::string encoding;
  bool lossy = false;
  LineBreaks breaks;
};

// One change to a decoded text: its bytes [begin, end) become `text`, whose line breaks are LF.
struct TextEdit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text;
};

// Returns the detector's name for the encoding of `head` (only its first DETECTION_BYTES bytes
// are used), exactly as the detector spells it, except where guard_detected_encoding chooses
// otherwise ("UTF-8", "GB18030", "BIG5", "EUC-TW", or the encoding the head declares). A head in
// UTF-16 or UTF-32, with a byte-order mark or recognised without one (sniff_unicode), is named
// "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE" before the detector sees it, also when the
// detector is not built in. `head_is_whole` tells whether `head` is the whole file. Returns "utf-8"
// when the detector fails, names nothing (as for empty input) and the guard finds no reading, or is
// not built in. Never empty; never throws except std::bad_alloc.
std::string detect_encoding_bytes(std::string_view head, bool head_is_whole = true);

// Returns detect_encoding_bytes of the first DETECTION_BYTES bytes of the file at `path`, or
// "utf-8" when the file cannot be opened or read. Never empty; never throws.
std::string _detect_encoding(const std::filesystem::path& path);

// Decodes the bytes of a whole file: the `detected` name first, then "utf-8", "utf-8-sig",
// "gbk", "gb18030", skipping empty names and names already tried (compared as exact text). The
// first candidate that decodes strictly wins; bytes invalid in a candidate move on to the next;
// a name the codec facility does not know makes the result nothing at once. When no candidate
// decodes, the bytes are read as UTF-8 with invalid sequences dropped, under "utf-8", and the
// result is marked lossy. Bytes holding a zero byte anywhere are tried only under a UTF-16 or
// UTF-32 name and are never read lossily: when no such candidate decodes them, the result is
// nothing (they are not text). "UTF-16" and "UTF-32" without a byte order are tried as the form
// their byte-order mark names (big-endian without one), so that writing back keeps the order;
// a byte-order mark stays in the text as U+FEFF. CR LF and lone CR become LF. Takes the bytes by
// value so that valid UTF-8 becomes the text in place. Never throws except std::bad_alloc, and
// JobStopped when a stop is requested inside a StopScope.
std::optional<TextRead> read_text_bytes(std::string bytes, std::string_view detected);

// Detects the encoding of a whole file's bytes and decodes them: read_text_bytes with the
// detector's name for their head. Failure and exceptions as for read_text_bytes.
std::optional<TextRead> decode_file_bytes(std::string bytes);

// Reads the file at `path` once from disk, detects its encoding from the first DETECTION_BYTES
// bytes and returns read_text_bytes of its content. Returns nothing (the file is unreadable)
// when it is missing, not a regular file, larger than FILE_SIZE_LIMIT, cannot be read, or its
// detected encoding is unknown to the codec facility. Never throws except JobStopped.
std::optional<TextRead> _read_text_file(const std::filesystem::path& path);

// Returns the bytes that _write_text_file puts into a file: every LF of `text` turned into the
// platform's line separator, then encoded strictly in `encoding` ("utf-8-sig" with a leading
// byte-order mark). Throws EncodeError when the encoding is unknown or cannot represent a
// character of the text.
std::string encode_text(std::string_view text, std::string_view encoding);

// The encoding that new text for a file read in `encoding` is written in: "GBK" for a file read
// as GB18030 whose bytes hold no four-byte sequence (so that a GBK reader can still read it),
// otherwise `encoding`. Never throws except std::bad_alloc.
std::string write_encoding(std::string_view bytes, std::string_view encoding);

// The separator that new line breaks take in a file whose own are kept: its most common one
// (CR LF, LF or lone CR; a tie goes to the platform's separator, then to LF, then to CR LF), or
// the platform's separator when the file has no line break. Never throws.
std::string_view inserted_line_break(const TextRead& read);

// What splice_text_edits with `keep_line_breaks` false does to the line separators of the file
// `read` was decoded from: the separators it has that become the platform's separator, then
// that one, as "CR LF → LF", "CR LF、CR → LF" or (on Windows) "LF → CR LF". Empty when the file
// has no separator but the platform's. Never throws except std::bad_alloc.
std::string line_breaks_change(const TextRead& read);

// Returns the bytes of the file `bytes` that `read` was decoded from, with `edits` made (in text
// order, not overlapping, within read.text): the text of each edit encoded strictly in
// write_encoding(bytes, read.encoding), and every other byte as it was, line breaks aside. With
// `keep_line_breaks` false every line break becomes the platform's separator, inserted ones
// too, so the result is encode_text of the changed text wherever that text encodes back to the
// file's own bytes; with it true every line break of the file keeps its bytes and those of the
// edits take inserted_line_break(read). In an encoding whose sequences depend on the shifts
// before them (ISO-2022-*, HZ, UTF-7 and the like), and where a character to change shares its
// bytes with the one beside it, the whole changed text is encoded instead, line breaks as
// above. Throws EncodeError as encode_strict does, for the first character of the new text that
// the encoding cannot represent, and JobStopped inside a StopScope.
std::string splice_text_edits(std::string_view bytes, const TextRead& read,
                              const std::vector<TextEdit>& edits, bool keep_line_breaks);

// Replaces the whole content of the file at `path` with encode_text(text, encoding). Throws
// std::runtime_error (EncodeError for encoding faults) with a Chinese message for the log when
// the text cannot be encoded or the file cannot be opened, written or closed; the file is left
// untouched when encoding fails.
void _write_text_file(const std::filesystem::path& path, std::string_view text,
                      std::string_view encoding);

}  // namespace tessivo
