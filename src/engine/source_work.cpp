// The per-source work of a run, computed before anything is written.
#include "engine/source_work.h"

#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/path_terms.h"
#include "engine/text_files.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

using State = SourceRead::State;

void work_on_docx(SourceRead& read, const JobSettings& settings, const KeywordMatcher& matcher) {
  const std::string_view package = read.source.bytes;
  if (replaces_keyword(settings)) {
    const DocxParts parts = settings.docx_all_parts ? DocxParts::all : DocxParts::body;
    // The default keeps counting over the document's whole text, as it always has.
    const bool literal = matcher.options().is_default();
    KeywordMatcher::Session session = matcher.session();
    // One opening and one parse of the package serve both the count and the replace.
    DocxCountReplace work =
        literal ? count_and_replace_docx_text(package, settings.find_text, replacement_of(settings),
                                              parts)
                : count_and_replace_docx_text(package, session, replacement_of(settings), parts);
    if (!work.counted) {
      read.state = State::unreadable;
      return;
    }
    if (*work.counted == 0) return;
    DocxOutcome<DocxReplaceResult>& replaced = work.replaced;
    if (!replaced) {
      read.state = State::docx_failed;
      read.reason = std::move(replaced.reason);
    } else if (replaced->hits == 0 && !replaced->note.empty()) {
      // Every hit stood in text boxes left alone: there is nothing to export.
      read.state = State::docx_failed;
      read.reason = std::move(replaced->note);
    } else if (replaced->hits == 0) {
      read.state = State::unchanged_copy;
    } else {
      read.state = State::changed;
      read.count = replaced->hits;
      read.output = std::move(replaced->package);
      read.note = std::move(replaced->note);
    }
    return;
  }
  DocxOutcome<std::string> added =
      add_docx_text(package, settings.add_text, settings.operation == MODE_ADD_START);
  if (!added) {
    read.state = State::docx_failed;
    read.reason = std::move(added.reason);
    return;
  }
  read.state = State::changed;
  read.count = 1;
  read.output = std::move(*added);
}

}  // namespace

bool replaces_keyword(const JobSettings& settings) {
  return settings.operation == MODE_REPLACE || settings.operation == MODE_DELETE;
}

bool adds_text(const JobSettings& settings) {
  return settings.operation == MODE_ADD_START || settings.operation == MODE_ADD_END;
}

std::string_view replacement_of(const JobSettings& settings) {
  return settings.operation == MODE_REPLACE ? std::string_view(settings.replace_text) : "";
}

void work_out_text(SourceRead& read, std::string_view encoding, const JobSettings& settings,
                   const KeywordMatcher& matcher) {
  // The bytes stay beside the text until the copy is made from them; a large source gives them
  // up afterwards (see LARGEST_HELD_SOURCE).
  const bool hold = read.source.bytes.size() <= LARGEST_HELD_SOURCE;
  std::string bytes_copy(read.source.bytes);
  std::optional<TextRead> text = encoding.empty()
                                     ? decode_file_bytes(std::move(bytes_copy))
                                     : read_text_bytes(std::move(bytes_copy), encoding);
  const auto finish = [&] {
    if (!hold && !read.source.released) release_bytes(read.source);
  };
  if (!text) {
    read.state = State::unreadable;
    finish();
    return;
  }
  read.encoding = text->encoding;
  // A large source whose text is its very bytes (UTF-8 or ASCII without CR) gives its bytes up
  // at once: the text stands in for them, and the source costs no more than before.
  const bool text_is_bytes = !hold && text->text == read.source.bytes;
  if (text_is_bytes) release_bytes(read.source);
  std::vector<TextEdit> edits;
  // The texts of a regex replace, one per match; a deque keeps them in place as it grows.
  std::deque<std::string> expanded;
  if (replaces_keyword(settings)) {
    const std::string_view replacement = replacement_of(settings);
    const bool plain = !matcher.options().regex;
    KeywordMatcher::Session session = matcher.session();
    // One pass finds each match with its replacement, within the session's one time limit.
    session.for_each(text->text, [&](const Match& match) {
      std::string_view inserted = replacement;
      if (!plain) inserted = expanded.emplace_back(session.expand(replacement));
      edits.push_back({match.begin, match.end, inserted});
    });
  } else if (settings.operation == MODE_ADD_START) {
    const std::size_t start = text->text.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0;
    edits.push_back({start, start, settings.add_text});
  } else {
    edits.push_back({text->text.size(), text->text.size(), settings.add_text});
  }
  read.count = edits.size();
  if (read.count == 0) {
    finish();
    return;
  }
  // Text with bytes dropped is not the file: writing it back would lose them.
  if (text->lossy) {
    read.state = State::lossy;
    finish();
    return;
  }
  try {
    const std::string_view source =
        text_is_bytes ? std::string_view(text->text) : read.source.bytes;
    read.output = splice_text_edits(source, *text, edits, settings.keep_line_breaks);
    read.state = State::changed;
    if (!settings.keep_line_breaks) read.line_breaks_change = line_breaks_change(*text);
  } catch (const EncodeError&) {
    read.state = State::encode_failed;
    read.error = std::current_exception();
  }
  finish();
}

void work_out_content(SourceRead& read, bool docx, const JobSettings& settings,
                      const KeywordMatcher& matcher) {
  if (docx) {
    work_on_docx(read, settings, matcher);
  } else {
    work_out_text(read, {}, settings, matcher);
  }
}

SourceRead work_out_source(const std::filesystem::path& path, const JobSettings& settings,
                           const KeywordMatcher& matcher) {
  SourceRead read;
  if (!replaces_keyword(settings) && !adds_text(settings)) return read;
  switch (read_whole_file(path, FILE_SIZE_LIMIT, read.source)) {
    case ReadResult::too_large:
      read.state = State::too_large;
      return read;
    case ReadResult::unreadable:
      read.state = State::unreadable;
      read.reason = unreadable_reason(path);
      return read;
    case ReadResult::ok:
      break;
  }
  work_out_content(read, lower_suffix(path) == DOCX_EXT, settings, matcher);
  // The bytes as read are needed later only for a backup or an unchanged copy.
  const bool keep_bytes =
      read.state == State::unchanged_copy || (read.state == State::changed && settings.backup);
  if (!keep_bytes) read.source.bytes = std::string();
  return read;
}

}  // namespace tessivo
