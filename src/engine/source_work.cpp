// The per-source work of a run, computed before anything is written.
#include "engine/source_work.h"

#include <optional>
#include <utility>

#include "engine/codecs.h"
#include "engine/docx_text.h"
#include "engine/path_terms.h"
#include "engine/text_files.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

using State = SourceRead::State;

// Text with `added` put at its start, after a leading byte-order mark when there is one.
std::string add_at_start(std::string_view text, std::string_view added) {
  const std::size_t keep = text.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0;
  std::string out(text.substr(0, keep));
  out += added;
  out += text.substr(keep);
  return out;
}

// The new content of a text file for the operation.
std::string changed_text(std::string text, const JobSettings& settings,
                         KeywordMatcher::Session& session) {
  if (replaces_keyword(settings)) return session.replace(text, replacement_of(settings));
  if (settings.operation == MODE_ADD_START) return add_at_start(text, settings.add_text);
  text += settings.add_text;
  return text;
}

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

void work_on_text(SourceRead& read, const JobSettings& settings, const KeywordMatcher& matcher) {
  const bool hold = read.source.bytes.size() <= LARGEST_HELD_SOURCE;
  std::optional<TextRead> text =
      decode_file_bytes(hold ? std::string(read.source.bytes) : release_bytes(read.source));
  if (!text) {
    read.state = State::unreadable;
    return;
  }
  read.encoding = std::move(text->encoding);
  KeywordMatcher::Session session = matcher.session();
  if (replaces_keyword(settings)) {
    read.count = session.count(text->text);
    if (read.count == 0) return;
  } else {
    read.count = 1;
  }
  // Text with bytes dropped is not the file: writing it back would lose them.
  if (text->lossy) {
    read.state = State::lossy;
    return;
  }
  // One copy of the text at a time beside the bytes as read: the old text goes before the
  // new one is encoded.
  std::string changed = changed_text(std::move(text->text), settings, session);
  text.reset();
  try {
    read.output = encode_text(changed, read.encoding);
    read.state = State::changed;
  } catch (const EncodeError&) {
    read.state = State::encode_failed;
    read.error = std::current_exception();
  }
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

void work_out_content(SourceRead& read, bool docx, const JobSettings& settings,
                      const KeywordMatcher& matcher) {
  if (docx) {
    work_on_docx(read, settings, matcher);
  } else {
    work_on_text(read, settings, matcher);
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
