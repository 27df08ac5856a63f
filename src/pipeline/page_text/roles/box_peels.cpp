/*
 * Works in two stages: a split finder looks at the text alone and returns byte offsets or nothing,
 * and its peel hands them to shared helpers that turn them into two pieces, each with its own
 * centre and width. When the finder returns nothing, the peel gives the box back unchanged as a
 * single piece. The debug switches add lines on standard error and do not alter the result.
 */
#include "pipeline/page_text/roles/box_peels.hpp"

#include <algorithm>
#include <cstdio>

#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Empty text passes, so verse_number_split tests for it before reading text[0]. The cast matters
// where char is signed: a byte of 0x80 or more would be negative there and pass as ASCII.
bool all_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_printed(std::string_view s) {
  const auto mark = dynamic_of_text(s);
  return mark && mark->kind == DynamicKind::printed_mark;
}

// The half of bytes [a, b) of a box of n bytes centred at x with width w.
BoxPiece half_of(std::string_view text, double x, double w, std::size_t a, std::size_t b) {
  // Must not be 0, which holds because a cut leaves bytes on both sides. "MFGlory" at x 100 and w
  // 70, cut at 2, gives "MF" centre 75 and width 20, and "Glory" centre 110 and width 50.
  const double n = static_cast<double>(text.size());
  // A box without width is laid out as if a byte took 0.6 px, so the two centres still differ and
  // keep their left-to-right order, while the reported width stays 0.
  const double span = w > 0.0 ? w : 0.6 * n;
  const double centre = x + ((static_cast<double>(a + b) / 2.0) / n - 0.5) * span;
  const double width = w > 0.0 ? static_cast<double>(b - a) * w / n : 0.0;
  return {std::string(text.substr(a, b - a)), centre, width};
}

std::vector<BoxPiece> split_at(std::string_view text, double x, double w, std::size_t first_end,
                               std::size_t second_start) {
  // Blanks between the two offsets leave the text but still count in the byte total, so they
  // remain as a gap: "S. mf" at x 25 and w 50 gives pieces over 0 to 20 and 30 to 50.
  return {half_of(text, x, w, 0, first_end), half_of(text, x, w, second_start, text.size())};
}

void log_split(const char* prefix, std::string_view text, double x, double w, const std::vector<BoxPiece>& pieces) {
  const auto size = [](std::string_view s) { return static_cast<int>(s.size()); };
  std::fprintf(stderr, "%s'%.*s' x=%.1f w=%.1f -> '%.*s' x=%.1f + '%.*s' x=%.1f\n", prefix, size(text), text.data(), x,
               w, size(pieces[0].text), pieces[0].text.data(), pieces[0].x, size(pieces[1].text), pieces[1].text.data(),
               pieces[1].x);
}

// The distinct lengths of the printed marks, longest first.
std::vector<std::size_t> mark_lengths() {
  std::vector<std::size_t> lengths;
  for (const char* m : kDynamicMarks) lengths.push_back(std::string_view(m).size());
  // Sorting comes first because unique drops adjacent repeats only; the descending order lets a
  // long mark be tried before a shorter one that begins it.
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

}  // namespace

std::optional<std::size_t> dyn_peel_split(const config::PageTextDiagnostics& diagnostics, std::string_view text) {
  if (all_ascii(text)) {
    std::size_t capitals = 0;
    while (capitals < text.size() && is_ascii_upper(static_cast<unsigned char>(text[capitals]))) ++capitals;
    // The last capital of the run belongs to the syllable: "MFGlory" has three capitals before the
    // "l", so the cut falls at 2. Two capitals are the least that leave a head. Once a text has
    // this shape the answer is final, and a refusal below does not go on to the dynamic-word test.
    if (capitals >= 2 && capitals < text.size() && is_ascii_lower(static_cast<unsigned char>(text[capitals]))) {
      const std::size_t split = capitals - 1;
      const std::string_view head = text.substr(0, split), tail = text.substr(split);
      if (!is_printed(head)) {
        if (diagnostics.dyn_peel_debug)
          std::fprintf(stderr, "page-text dyn-peel: refused '%.*s' (head '%.*s' is no dynamic glyph)\n",
                       static_cast<int>(text.size()), text.data(), static_cast<int>(head.size()), head.data());
        return std::nullopt;
      }
      if (!is_syllable_text(tail)) {
        if (diagnostics.dyn_peel_debug)
          std::fprintf(stderr, "page-text dyn-peel: refused '%.*s' (tail '%.*s' is no syllable)\n",
                       static_cast<int>(text.size()), text.data(), static_cast<int>(tail.size()), tail.data());
        return std::nullopt;
      }
      return split;
    }
  }
  if (text.size() < 2) return std::nullopt;
  static const std::vector<std::size_t> lengths = mark_lengths();
  // Needing length < text.size() keeps the second half from being empty. In "pcresc" the mark "p"
  // matches with "cresc" behind it, which gives 1.
  for (const std::size_t length : lengths)
    if (length < text.size() && is_printed(text.substr(0, length)) && is_dynamic_word(text.substr(length)))
      return length;
  return std::nullopt;
}

std::optional<std::size_t> speaker_label_split(const config::PageTextDiagnostics& diagnostics, std::string_view text) {
  const auto head = speaker_label_head(text);
  // A label that fills the whole box has nothing to peel off, so it stays whole and no refusal is
  // logged.
  if (!head || *head >= text.size()) return std::nullopt;
  const std::string_view rest = text.substr(*head);
  if (is_syllable_text(rest)) return head;
  if (diagnostics.speaker_label_debug)
    std::fprintf(stderr, "page-text speaker-label: refused '%.*s' (tail '%.*s' is no syllable)\n",
                 static_cast<int>(text.size()), text.data(), static_cast<int>(rest.size()), rest.data());
  return std::nullopt;
}

std::optional<std::size_t> verse_number_split(std::string_view text) {
  if (!all_ascii(text) || text.empty() || !is_ascii_digit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // At most two digits count: "12.Glo" finds its dot at 2 and returns 3, while "123.Glo" finds a
  // "3" there and is refused.
  const std::size_t digits = text.size() > 1 && is_ascii_digit(static_cast<unsigned char>(text[1])) ? 2 : 1;
  if (digits >= text.size() || text[digits] != '.' || digits + 1 >= text.size()) return std::nullopt;
  if (!is_syllable_text(text.substr(digits + 1))) return std::nullopt;
  return digits + 1;
}

std::optional<std::pair<std::size_t, std::size_t>> label_dynamic_split(std::string_view text) {
  if (!all_ascii(text)) return std::nullopt;
  std::size_t k = 0;
  while (k < text.size() && is_ascii_alpha(static_cast<unsigned char>(text[k]))) ++k;
  if (k == 0 || k >= text.size() || text[k] != '.' || !part_canon_of(text.substr(0, k))) return std::nullopt;
  std::size_t first_end = k + 1;
  // One voice digit stays with the label: "S.1 mf" gives {3, 4}. With "S.12 mf" the "2" is left to
  // begin the mark and the letter test refuses it.
  if (first_end < text.size() && is_ascii_digit(static_cast<unsigned char>(text[first_end]))) ++first_end;
  std::size_t start = first_end;
  while (start < text.size() && text[start] == ' ') ++start;
  if (start >= text.size()) return std::nullopt;
  std::string mark;
  for (const char c : text.substr(start)) {
    if (!is_ascii_alpha(static_cast<unsigned char>(c))) return std::nullopt;
    mark.push_back(ascii_lower(c));
  }
  if (!is_one_of(kDynamicMarks.data(), kDynamicMarks.size(), mark)) return std::nullopt;
  return std::pair{first_end, start};
}

std::vector<BoxPiece> peel_dynamic(const config::PageTextDiagnostics& diagnostics, std::string_view text, double x,
                                   double w) {
  const auto split = dyn_peel_split(diagnostics, text);
  if (!split) return {{std::string(text), x, w}};
  std::vector<BoxPiece> pieces = split_at(text, x, w, *split, *split);
  if (diagnostics.dyn_peel_debug) log_split("page-text dyn-peel: ", text, x, w, pieces);
  return pieces;
}

std::vector<BoxPiece> peel_speaker_label(const config::PageTextDiagnostics& diagnostics, std::string_view text,
                                         double x, double w) {
  const auto split = speaker_label_split(diagnostics, text);
  if (!split) return {{std::string(text), x, w}};
  std::vector<BoxPiece> pieces = split_at(text, x, w, *split, *split);
  if (diagnostics.speaker_label_debug) log_split("page-text speaker-label: peeled ", text, x, w, pieces);
  return pieces;
}

std::vector<BoxPiece> peel_prefix(const config::PageTextDiagnostics&, std::string_view text, double x, double w) {
  const auto split = verse_number_split(text);
  if (!split) return {{std::string(text), x, w}};
  return split_at(text, x, w, *split, *split);
}

std::vector<BoxPiece> split_label_dynamic(std::string_view text, double x, double w) {
  const auto split = label_dynamic_split(text);
  if (!split) return {{std::string(text), x, w}};
  return split_at(text, x, w, split->first, split->second);
}

}  // namespace kyv::pipeline::page_text
