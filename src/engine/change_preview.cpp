// The change preview: the run's own work on one source, with its hits located in the text
// before and in the text decoded from the bytes the run would write.
#include "engine/change_preview.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "engine/docx_document.h"
#include "engine/docx_text.h"
#include "engine/error_text.h"
#include "engine/file_bytes.h"
#include "engine/path_terms.h"
#include "engine/source_work.h"
#include "engine/stop_point.h"
#include "engine/text_files.h"
#include "engine/utf8.h"

namespace tessivo {

namespace {

using Kind = PreviewSegment::Kind;
using State = SourceRead::State;

// The reason shown for a file the run skips as unreadable.
constexpr const char* UNREADABLE = "无法读取";
// The note of a DOCX document whose hits all span paragraphs.
constexpr const char* HITS_SPAN_PARAGRAPHS =
    "命中的内容都跨越了段落，执行时不会替换，只导出未修改的副本";

// A stretch [begin, end) of a text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One hit: where it stands in the text before and in the text after the change.
struct Hit {
  Span before;
  Span after;
  bool placed = false;  // `after` is where the text written holds this hit's replacement
};

// The start of the line holding `pos`.
std::size_t line_start(std::string_view text, std::size_t pos) {
  const std::size_t found = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

// The end of the line holding `pos` (its LF, or the end of the text).
std::size_t line_end(std::string_view text, std::size_t pos) {
  const std::size_t found = text.find('\n', pos);
  return found == std::string_view::npos ? text.size() : found;
}

// Counts the line breaks of a text up to a position that only moves forward, so the line
// numbers of all entries together cost one pass over the text.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}

  // The 1-based number of the line holding `pos`; `pos` must not be before the last one asked.
  std::size_t number_at(std::size_t pos) {
    pos = std::min(pos, text_.size());
    if (pos > counted_to_) {
      breaks_ += static_cast<std::size_t>(
          std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                     text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
      counted_to_ = pos;
    }
    return breaks_ + 1;
  }

 private:
  std::string_view text_;
  std::size_t counted_to_ = 0;
  std::size_t breaks_ = 0;
};

// Moves back from `pos` by up to `count` characters, not before `floor`.
std::size_t back_by(std::string_view text, std::size_t pos, std::size_t floor, std::size_t count) {
  for (std::size_t i = 0; i < count && pos > floor; ++i) previous_code_point(text, pos);
  return std::max(pos, floor);
}

// Moves forward from `pos` by up to `count` characters, not past `ceiling`.
std::size_t forward_by(std::string_view text, std::size_t pos, std::size_t ceiling,
                       std::size_t count) {
  for (std::size_t i = 0; i < count && pos < ceiling; ++i) next_code_point(text, pos);
  return std::min(pos, ceiling);
}

void add_segment(PreviewLine& line, Kind kind, std::string_view text) {
  if (text.empty()) return;
  if (!line.segments.empty() && line.segments.back().kind == kind) {
    line.segments.back().text += text;
    return;
  }
  line.segments.push_back(PreviewSegment{kind, std::string(text)});
}

// The line [start, end) of `text`, clipped to PREVIEW_CONTEXT characters on each side of
// `focus`, with every one of `marks` (sorted, not overlapping) that falls inside shown as
// `kind`. A leading byte-order mark is left out: it is no character a reader sees.
PreviewLine make_line(std::string_view text, std::size_t start, std::size_t end, Span focus,
                      const std::vector<Span>& marks, Kind kind, std::size_t number) {
  if (start == 0 && text.starts_with(UTF8_BOM)) start = std::min(UTF8_BOM.size(), end);
  focus.begin = std::clamp(focus.begin, start, end);
  focus.end = std::clamp(focus.end, focus.begin, end);
  const std::size_t from = back_by(text, focus.begin, start, PREVIEW_CONTEXT);
  const std::size_t to = forward_by(text, focus.end, end, PREVIEW_CONTEXT);
  PreviewLine line;
  line.number = number;
  if (from > start) add_segment(line, Kind::plain, PREVIEW_ELLIPSIS);
  std::size_t pos = from;
  const auto first =
      std::lower_bound(marks.begin(), marks.end(), from,
                       [](const Span& mark, std::size_t at) { return mark.end <= at; });
  for (auto mark = first; mark != marks.end() && mark->begin < to; ++mark) {
    const std::size_t begin = std::max(mark->begin, pos);
    const std::size_t stop = std::min(mark->end, to);
    if (begin >= stop) continue;
    add_segment(line, Kind::plain, text.substr(pos, begin - pos));
    add_segment(line, kind, text.substr(begin, stop - begin));
    pos = stop;
  }
  add_segment(line, Kind::plain, text.substr(pos, to - pos));
  if (to < end) add_segment(line, Kind::plain, PREVIEW_ELLIPSIS);
  return line;
}

// The entries of a replace or a delete in a text file, whose text before and after are
// `before` and `after`: each hit the run's matcher finds, located in `after` by the lengths of
// the replacements before it. Where `after` does not read as predicted (a replacement whose line
// breaks the file's encoding writes differently), the line after is shown as it is, unmarked.
void text_entries(ChangePreview& preview, std::string_view before, std::string_view after,
                  const JobSettings& settings, const KeywordMatcher& matcher) {
  std::vector<Hit> hits;
  std::size_t listed_until = std::string_view::npos;  // where the hits worth marking end
  std::ptrdiff_t shift = 0;
  bool aligned = true;
  const std::string_view replacement = replacement_of(settings);
  KeywordMatcher::Session session = matcher.session();
  session.for_each(before, [&](const Match& match) {
    if (hits.size() >= PREVIEW_HIT_LIMIT && match.begin >= listed_until) return;
    const std::string inserted = session.expand(replacement);
    Hit hit;
    hit.before = {match.begin, match.end};
    hit.after.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(match.begin) + shift);
    hit.after.end = hit.after.begin + inserted.size();
    shift += static_cast<std::ptrdiff_t>(inserted.size()) -
             static_cast<std::ptrdiff_t>(match.end - match.begin);
    // What stands between the previous hit and this one, and the insertion itself, must read
    // the same in the text written.
    const std::size_t gap_from = hits.empty() ? 0 : hits.back().before.end;
    const std::size_t gap_after = hits.empty() ? 0 : hits.back().after.end;
    aligned = aligned && hit.after.end <= after.size() &&
              after.substr(gap_after, hit.after.begin - gap_after) ==
                  before.substr(gap_from, match.begin - gap_from) &&
              after.substr(hit.after.begin, inserted.size()) == inserted;
    hit.placed = aligned;
    hits.push_back(hit);
    if (hits.size() == PREVIEW_HIT_LIMIT) {
      // Hits further on the last listed line are still marked on it.
      listed_until = forward_by(before, match.end, line_end(before, match.end), PREVIEW_CONTEXT);
    }
  });
  std::vector<Span> removed;
  std::vector<Span> inserted;
  for (const Hit& hit : hits) {
    removed.push_back(hit.before);
    if (hit.placed) inserted.push_back(hit.after);
  }
  LineCounter before_lines(before);
  LineCounter after_lines(after);
  const std::size_t listed = std::min(hits.size(), PREVIEW_HIT_LIMIT);
  for (std::size_t i = 0; i < listed; ++i) {
    const Hit& hit = hits[i];
    PreviewEntry entry;
    const std::size_t start = line_start(before, hit.before.begin);
    entry.before = make_line(before, start, line_end(before, hit.before.end), hit.before, removed,
                             Kind::removed, before_lines.number_at(start));
    if (hit.placed) {
      const std::size_t after_start = line_start(after, hit.after.begin);
      entry.after = make_line(after, after_start, line_end(after, hit.after.end), hit.after,
                              inserted, Kind::inserted, after_lines.number_at(after_start));
    } else {
      // Not aligned: the line at the same place of the text written, as it is.
      const std::size_t at = std::min(hit.before.begin, after.size());
      const std::size_t after_start = line_start(after, at);
      entry.after = make_line(after, after_start, line_end(after, at), Span{at, at}, {},
                              Kind::plain, after_lines.number_at(after_start));
    }
    preview.entries.push_back(std::move(entry));
  }
  preview.more = preview.hits > listed ? preview.hits - listed : 0;
}

// Splits `text` into its lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Calls found(match) for every match `session` finds in a line of a DOCX document's text as the
// run matches it: between the marks of the objects that end a run of text, never across one.
template <typename Found>
void for_each_docx_match(KeywordMatcher::Session& session, std::string_view line,
                         const Found& found) {
  for (std::size_t from = 0;;) {
    const std::size_t mark = std::min(line.find(DOCX_OBJECT_MARK, from), line.size());
    session.for_each(line.substr(from, mark - from), [&](const Match& match) {
      found(Match{from + match.begin, from + match.end});
    });
    if (mark == line.size()) return;
    from = mark + DOCX_OBJECT_MARK.size();
  }
}

// The entries of a replace or a delete in a DOCX document, whose text before and after are
// `before` and `after`: the run matches block by block, so each line (a paragraph or a cell) is
// matched on its own, and its predicted new text, each replacement as it reads back once
// written, is looked for at the next lines of `after` (a replacement may add breaks). A line whose
// new text is not there as predicted (text boxes left alone, a hit across a break) is shown as it
// is, unmarked.
void docx_entries(ChangePreview& preview, std::string_view before, std::string_view after,
                  const JobSettings& settings, const KeywordMatcher& matcher) {
  const std::vector<std::string_view> old_lines = split_lines(before);
  const std::vector<std::string_view> new_lines = split_lines(after);
  const std::string_view replacement = replacement_of(settings);
  KeywordMatcher::Session session = matcher.session();
  std::size_t found = 0;
  std::size_t next_new = 0;  // the line of `after` that the next line of `before` becomes
  std::size_t new_number = 1;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    if (i % 4096 == 0) stop_point();
    const std::string_view line = old_lines[i];
    std::vector<Span> removed;
    std::vector<Span> inserted;
    std::string predicted;
    std::size_t pos = 0;
    for_each_docx_match(session, line, [&](const Match& match) {
      predicted.append(line.substr(pos, match.begin - pos));
      const std::string expansion = docx_text_as_read(session.expand(replacement));
      removed.push_back({match.begin, match.end});
      inserted.push_back({predicted.size(), predicted.size() + expansion.size()});
      predicted += expansion;
      pos = match.end;
    });
    predicted.append(line.substr(pos));
    // The lines of `after` the predicted text takes, if they read as predicted.
    const std::size_t breaks =
        static_cast<std::size_t>(std::count(predicted.begin(), predicted.end(), '\n'));
    std::string actual;
    bool aligned = next_new + breaks < new_lines.size();
    for (std::size_t k = 0; aligned && k <= breaks; ++k) {
      if (k > 0) actual += '\n';
      actual.append(new_lines[next_new + k]);
    }
    aligned = aligned && actual == predicted;
    const std::size_t taken = aligned ? breaks + 1 : 1;
    if (!aligned) {
      actual = next_new < new_lines.size() ? std::string(new_lines[next_new]) : std::string();
    }
    for (std::size_t h = 0; h < removed.size(); ++h) {
      ++found;
      if (preview.entries.size() >= PREVIEW_HIT_LIMIT) continue;
      PreviewEntry entry;
      entry.before = make_line(line, 0, line.size(), removed[h], removed, Kind::removed, i + 1);
      if (aligned) {
        // The number of the line of `after` where this hit's replacement starts.
        const std::size_t number =
            new_number +
            static_cast<std::size_t>(std::count(
                predicted.begin(),
                predicted.begin() + static_cast<std::ptrdiff_t>(inserted[h].begin), '\n'));
        const std::size_t start = line_start(predicted, inserted[h].begin);
        entry.after = make_line(predicted, start, line_end(predicted, inserted[h].end), inserted[h],
                                inserted, Kind::inserted, number);
      } else {
        entry.after = make_line(actual, 0, actual.size(), Span{removed[h].begin, removed[h].begin},
                                {}, Kind::plain, new_number);
      }
      preview.entries.push_back(std::move(entry));
    }
    new_number += taken;
    next_new += taken;
  }
  const std::size_t shown = preview.entries.size();
  preview.more = std::max(preview.hits, found) - shown;
}

// The entry of an add: where the text written differs from the text before, found from the
// side the text is added on, so that an added text that repeats the file's first or last
// characters is marked where the run put it.
void add_entry(ChangePreview& preview, std::string_view before, std::string_view after,
               bool at_start) {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  const std::size_t common = std::min(before.size(), after.size());
  const auto common_prefix = [&](std::size_t limit) {
    return static_cast<std::size_t>(
        std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(limit),
                      after.begin())
            .first -
        before.begin());
  };
  const auto common_suffix = [&](std::size_t limit) {
    return static_cast<std::size_t>(
        std::mismatch(before.rbegin(), before.rbegin() + static_cast<std::ptrdiff_t>(limit),
                      after.rbegin())
            .first -
        before.rbegin());
  };
  if (at_start) {
    // A leading byte-order mark stays first; the text goes after it.
    const std::size_t mark =
        before.starts_with(UTF8_BOM) && after.starts_with(UTF8_BOM) ? UTF8_BOM.size() : 0;
    suffix = common_suffix(common - mark);
    prefix = common_prefix(std::min(common, before.size() - suffix));
  } else {
    prefix = common_prefix(common);
    suffix = common_suffix(std::min(common, before.size()) - prefix);
  }
  const Span added{prefix, after.size() - suffix};
  // The line the text joins; after a final line break, the last line, whose break is not shown
  // (it would show as an empty line of its own).
  const std::size_t anchor =
      prefix > 0 && prefix == before.size() && before[prefix - 1] == '\n' ? prefix - 1 : prefix;
  const std::size_t start = line_start(before, anchor);
  // The line after ends where the added text does; nothing added, it is the line before.
  const std::size_t after_to = added.end > added.begin ? added.end : anchor;
  PreviewEntry entry;
  LineCounter before_lines(before);
  LineCounter after_lines(after);
  entry.before = make_line(before, start, line_end(before, anchor), Span{anchor, anchor}, {},
                           Kind::plain, before_lines.number_at(start));
  entry.after = make_line(after, start, line_end(after, after_to), added, {added}, Kind::inserted,
                          after_lines.number_at(start));
  preview.entries.push_back(std::move(entry));
}

// The text a run reads: the decoded text of a text file, or a DOCX document's text as the
// operation sees it, its blocks in document order so that a line's number says where it
// stands; nothing when it cannot be read.
std::optional<std::string> text_of(std::string bytes, bool docx, std::string_view encoding,
                                   DocxParts parts) {
  if (docx) {
    DocxOutcome<std::string> text = read_docx_text(bytes, parts, DocxOrder::document);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  std::optional<TextRead> read = encoding.empty() ? decode_file_bytes(std::move(bytes))
                                                  : read_text_bytes(std::move(bytes), encoding);
  if (!read) return std::nullopt;
  return std::move(read->text);
}

}  // namespace

std::string PreviewLine::text() const {
  std::string out;
  for (const PreviewSegment& segment : segments) out += segment.text;
  return out;
}

ChangePreview preview_changes(const std::filesystem::path& path, const JobSettings& settings,
                              const KeywordMatcher& matcher) {
  ChangePreview preview;
  preview.path = path;
  preview.operation = std::string(mode_display_name(settings.operation));
  if (!replaces_keyword(settings) && !adds_text(settings)) return preview;
  const bool docx = lower_suffix(path) == DOCX_EXT;
  SourceRead read;
  switch (read_whole_file(path, FILE_SIZE_LIMIT, read.source)) {
    case ReadResult::too_large:
      preview.failure = std::string(TOO_LARGE_REASON);
      return preview;
    case ReadResult::unreadable:
      preview.failure = UNREADABLE;
      return preview;
    case ReadResult::ok:
      break;
  }
  // The work may give the bytes up (a large text file); the text before is read from a copy.
  std::string source_bytes = read.source.bytes;
  try {
    work_out_content(read, docx, settings, matcher);
  } catch (const MatchTimedOut& error) {
    preview.failure = error.what();
    return preview;
  }
  if (docx) {
    preview.encoding = std::string(ENCODING_DOCX);
  } else if (!read.encoding.empty()) {
    preview.encoding = read.encoding;
  }
  preview.hits = read.count;
  switch (read.state) {
    case State::passed_over:
      return preview;
    case State::unreadable:
      preview.failure = UNREADABLE;
      return preview;
    case State::too_large:
      preview.failure = std::string(TOO_LARGE_REASON);
      return preview;
    case State::lossy:
      preview.failure = LOSSY_REASON;
      return preview;
    case State::docx_failed:
      preview.failure = read.reason;
      return preview;
    case State::encode_failed:
      try {
        std::rethrow_exception(read.error);
      } catch (const std::exception& error) {
        preview.failure = describe_exception(error);
      }
      return preview;
    case State::unchanged_copy:
      preview.note = HITS_SPAN_PARAGRAPHS;
      return preview;
    case State::changed:
      break;
  }
  preview.note = read.note;
  preview.line_breaks_change = read.line_breaks_change;
  const bool adds = adds_text(settings);
  const DocxParts parts = adds || !settings.docx_all_parts ? DocxParts::body : DocxParts::all;
  read.source = FileContent();
  const std::optional<std::string> before = text_of(std::move(source_bytes), docx, {}, parts);
  const std::optional<std::string> after =
      text_of(std::move(read.output), docx, read.encoding, parts);
  if (!before || !after) {
    // The run could read and change it, so this is no reason the run would fail on.
    preview.failure = UNREADABLE;
    return preview;
  }
  if (adds) {
    add_entry(preview, *before, *after, settings.operation == MODE_ADD_START);
  } else if (docx) {
    docx_entries(preview, *before, *after, settings, matcher);
  } else {
    text_entries(preview, *before, *after, settings, matcher);
  }
  return preview;
}

}  // namespace tessivo
