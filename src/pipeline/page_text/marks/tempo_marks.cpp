/*
 * Finds the tempo marks in a page's recognised text, as words with an estimated pace or as
 * metronome marks with their printed number. collect_tempo_marks takes the header line first, then
 * the staff tokens, then the other lines, and drops repeats at the end; the earlier source wins
 * because the first of equal marks is kept. The token passes share one list of used tokens and run
 * from the most specific pattern to the loosest, so that a token taken by a group or a number is
 * not read again as plain words.
 */
#include "pipeline/page_text/marks/tempo_marks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "pipeline/page_text/roles/metronome_text.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

namespace {

struct WordPace {
  const char* word;
  std::int32_t bpm;
};

// Words may be listed with accents and in other scripts, since each row is folded in the same way
// as the text before the two are compared.
constexpr std::array<WordPace, 29> kTempoWordPaces = {{
    {"grave", 40},      {"largo", 50},       {"largamente", 50},
    {"lento", 52},      {"langsam", 52},     {"медленно", 52},
    {"adagio", 66},     {"pesante", 72},     {"ruhig", 80},
    {"maestoso", 80},   {"andante", 92},     {"andantino", 96},
    {"massig", 108},    {"mäßig", 108},      {"умеренно", 108},
    {"moderato", 114},  {"allegretto", 116}, {"con moto", 120},
    {"bewegt", 120},    {"animato", 130},    {"leidenschaftlich", 132},
    {"geschwind", 132}, {"скоро", 132},      {"lebhaft", 138},
    {"allegro", 144},   {"vivace", 146},     {"schnell", 152},
    {"быстро", 152},    {"presto", 184},
}};

// Looks at single bytes, so the bytes of accented or Cyrillic letters do not count as letters
// here.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Capped before narrowing, so a huge staff index cannot turn into a negative one.
std::int32_t staff_of(const StaffToken& token) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(token.staff, INT32_MAX));
}

}  // namespace

// Leaves y and the box unset; callers that know them fill them in, and later steps treat a missing
// y as unknown height.
TempoMark make_tempo_mark(TempoMarkKind kind, std::string text, std::optional<std::int32_t> pace, const char* source,
                          std::int32_t staff, double x) {
  TempoMark m;
  m.kind = kind;
  m.text = std::move(text);
  m.pace = pace;
  m.source = source;
  m.staff = staff;
  m.x = x;
  m.at_head = std::string_view(source) == "header";
  return m;
}

// Matches the start of the text, once its modifiers are stripped, against the table and takes the
// longest row that fits. "andante con moto" gives 92 from "andante", as "con moto" does not stand
// at the start. Text that fits no row has no pace, and its mark is still made.
std::optional<std::int32_t> tempo_word_pace(std::string_view text) {
  const std::string folded = fold_text(text);
  if (folded.empty()) return std::nullopt;
  const StrippedTempo stripped = strip_tempo_modifiers(folded);
  const std::string& core = stripped.text;
  const WordPace* best = nullptr;
  std::size_t best_len = 0;
  for (const WordPace& row : kTempoWordPaces) {
    const std::string word = fold_text(row.word);
    // The byte after the word must not be a letter: "allegro assai" matches "allegro", while
    // "largos" does not match "largo".
    const bool matches = core == word || (core.size() > word.size() && core.compare(0, word.size(), word) == 0 &&
                                          !is_ascii_letter(core[word.size()]));
    if (matches && (best == nullptr || word.size() > best_len)) {
      best = &row;
      best_len = word.size();
    }
  }
  if (!best) return std::nullopt;
  const TempoThresholds& t = tempo_thresholds();
  double pace = best->bpm;
  // Each modifier moves the pace by its weight towards the neutral tempo, one after the other. If
  // neutral were 100, two weights of 0.5 would take presto from 184 to 142 and then to 121.
  for (const double w : stripped.weights) pace += w * (t.tempo_neutral_bpm - pace);
  const double rounded = std::round(pace);
  return static_cast<std::int32_t>(
      std::clamp(rounded, static_cast<double>(t.tempo_bpm_floor), static_cast<double>(t.tempo_bpm_ceil)));
}

std::vector<TempoMark> tempo_marks_of_tokens(const PageTextResult& result, const PageShape& shape) {
  const std::vector<StaffToken>& tokens = result.staffs;
  std::vector<std::uint8_t> used(tokens.size(), 0);
  std::vector<TempoMark> marks;

  // First pass: words followed by a number in parentheses, possibly spread over several tokens.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (used[i]) continue;
    const std::optional<std::vector<std::size_t>> group = parenthesised_tempo_group(tokens, used, i, shape.staffs);
    if (!group || group->empty()) continue;
    std::string joined;
    double sum = 0.0;
    for (const std::size_t k : *group) {
      if (!joined.empty()) joined += ' ';
      joined += tokens[k].text;
      sum += tokens[k].x;
      used[k] = 1;
    }
    // The group is not empty here, so the division is sound; the mark stands at the mean x of its
    // tokens.
    const double x = sum / static_cast<double>(group->size());
    std::string words = without_parenthesised_tail(joined);
    const std::optional<std::int32_t> pace = tempo_word_pace(words);
    marks.push_back(make_tempo_mark(TempoMarkKind::words, std::move(words), pace, "token", staff_of(tokens[i]), x));
    // The number becomes a second mark with the same staff and x. Neither mark has a y, so on an
    // ordinary staff both are bound to the same measure and placement and can be joined again when
    // written.
    if (const std::optional<MetronomeTail> tail = parenthesised_metronome(joined))
      marks.push_back(make_tempo_mark(TempoMarkKind::metronome, joined, tail->bpm, "token", staff_of(tokens[i]), x));
  }

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (used[i]) continue;
    std::optional<std::int32_t> number = metronome_number(tokens[i].text);
    std::vector<std::size_t> parts;
    // A lone metronome sign has its number in tokens after it; those are collected so that they
    // can be marked as used along with the sign.
    if (!number && is_bare_metronome_sign(tokens[i].text)) {
      const std::optional<SpreadMetronome> spread =
          metronome_number_after(tokens, i, unit_of_staff(static_cast<std::int64_t>(tokens[i].staff), shape.staffs));
      if (spread) {
        number = spread->bpm;
        parts = spread->tokens;
      }
    }
    if (!number) continue;
    std::string text = tokens[i].text;
    double sum = tokens[i].x;
    for (const std::size_t k : parts) {
      text += ' ' + tokens[k].text;
      sum += tokens[k].x;
      used[k] = 1;
    }
    used[i] = 1;
    TempoMark m = make_tempo_mark(TempoMarkKind::metronome, std::move(text), number, "token", staff_of(tokens[i]),
                                  sum / static_cast<double>(parts.size() + 1));
    // The anchor stays on the first token while x is the mean: a sign at 100 with tokens at 110
    // and 120 gives x 110 and anchor 100.
    m.anchor_x = tokens[i].x;
    marks.push_back(std::move(m));
  }

  // Last pass: plain words. The step is set in the body, since a pair uses up two tokens and a
  // single one.
  for (std::size_t j = 0; j < tokens.size();) {
    if (used[j]) {
      ++j;
      continue;
    }
    const StaffToken& a = tokens[j];
    if (j + 1 < tokens.size() && !used[j + 1] && tokens[j + 1].staff == a.staff) {
      const StaffToken& b = tokens[j + 1];
      const std::string joined = a.text + " " + b.text;
      const std::string folded = fold_text(joined);
      // "a tempo" counts whatever roles its tokens have; any other pair needs the tempo role on
      // both tokens and a known phrase.
      const bool pair = folded == "a tempo" || folded.starts_with("a tempo ") ||
                        (a.role == Role::tempo && b.role == Role::tempo && is_tempo_phrase(a.text, b.text));
      if (pair) {
        TempoMark m = make_tempo_mark(TempoMarkKind::words, joined, tempo_word_pace(joined), "token", staff_of(a),
                                      (a.x + b.x) / 2.0);
        // The height lets the writing pass choose the side of the staff and move the words to the
        // next system.
        m.y = a.y;
        marks.push_back(std::move(m));
        j += 2;
        continue;
      }
    }
    if (a.role == Role::tempo) {
      TempoMark m = make_tempo_mark(TempoMarkKind::words, a.text, tempo_word_pace(a.text), "token", staff_of(a), a.x);
      m.y = a.y;
      marks.push_back(std::move(m));
    }
    ++j;
  }
  return marks;
}

// Keeps the first of equal marks in their order. Position is not part of the key, so the same
// number or the same words count once per staff. Header words have a key of their own and do not
// displace equal words from another source.
std::vector<TempoMark> dedupe_tempo_marks(std::vector<TempoMark> marks) {
  std::set<std::string> seen;
  std::vector<TempoMark> out;
  for (TempoMark& m : marks) {
    std::string key;
    if (m.kind == TempoMarkKind::metronome)
      key = "metronome|" + std::to_string(m.staff) + "|" + std::to_string(m.pace.value_or(-1));
    else
      key = "words|" + std::to_string(m.staff) + "|" + fold_text(m.text) + "|" +
            (std::string_view(m.source) == "header" ? "1" : "0");
    if (seen.insert(key).second) out.push_back(std::move(m));
  }
  return out;
}

// Only the first such line is the header; collect_tempo_marks makes no words of later tempo lines
// above the first staff.
std::optional<std::string> header_tempo_line(const PageTextResult& result, const PageShape& shape) {
  for (const OtherLine& line : result.other)
    if (line.role == Role::tempo && above_first_staff(line, shape)) return line.text;
  return std::nullopt;
}

std::vector<TempoMark> collect_tempo_marks(const PageTextResult& result, const PageShape& shape) {
  std::vector<TempoMark> marks;
  std::string header_key;
  if (const std::optional<std::string> header = header_tempo_line(result, shape)) {
    std::string words = without_parenthesised_tail(*header);
    header_key = fold_text(words);
    const std::optional<std::int32_t> pace = tempo_word_pace(words);
    marks.push_back(make_tempo_mark(TempoMarkKind::words, std::move(words), pace, "header", 0, 0.0));
  }
  for (TempoMark& m : tempo_marks_of_tokens(result, shape)) {
    // The header can be read a second time as tokens of the top staff; that copy is dropped.
    if (m.kind == TempoMarkKind::words && m.staff == 0 && !header_key.empty() && fold_text(m.text) == header_key)
      continue;
    marks.push_back(std::move(m));
  }
  // Without staves the other lines have no staff to be filed under, so only header and tokens
  // count.
  if (shape.staffs.empty()) return dedupe_tempo_marks(std::move(marks));

  const auto key_of = [](std::int32_t staff, std::int32_t pace) {
    return std::to_string(staff) + "|" + std::to_string(pace);
  };
  // Numbers already found among the tokens, by staff; a line that repeats one adds no second mark.
  std::set<std::string> keys;
  for (const TempoMark& m : marks)
    if (m.kind == TempoMarkKind::metronome && m.pace) keys.insert(key_of(m.staff, *m.pace));

  for (const OtherLine& line : result.other) {
    std::optional<std::int32_t> number = metronome_number(line.text);
    double anchor = line.x0;
    if (!number) {
      std::optional<MetronomeTail> tail;
      if (line.role == Role::tempo) tail = parenthesised_metronome(line.text);
      if (!tail) tail = bpm_mark(line.text);
      if (tail) {
        number = tail->bpm;
        // Estimates where the number part begins inside the line, taking its end as the right
        // edge. A line from 100 to 300 with the tail at characters 10 to 20 gives 100 + 200 * 10 /
        // 20 = 200. The lower bound of 1 prevents a division by zero.
        anchor = line.x0 + (line.x1 - line.x0) * static_cast<double>(tail->start) /
                               static_cast<double>(std::max<std::size_t>(tail->end, 1));
      }
    }
    const std::int32_t staff = static_cast<std::int32_t>(nearest_staff(shape.staffs, line.y));
    if (number) {
      if (!keys.insert(key_of(staff, *number)).second) continue;
      TempoMark m = make_tempo_mark(TempoMarkKind::metronome, line.text, number, "other", staff, line.x);
      m.y = line.y;
      m.left = line.x0;
      m.top = line.y0;
      m.bottom = line.y1;
      m.anchor_x = anchor;
      // The header line passes through here as well: its words were taken above, and its number
      // becomes a mark bound to the opening measure.
      m.at_head = above_first_staff(line, shape);
      marks.push_back(std::move(m));
      continue;
    }
    if (line.role != Role::tempo || above_first_staff(line, shape)) continue;
    std::string words = without_parenthesised_tail(line.text);
    if (!header_key.empty() && fold_text(words) == header_key) continue;
    const std::optional<std::int32_t> pace = tempo_word_pace(words);
    TempoMark m = make_tempo_mark(TempoMarkKind::words, std::move(words), pace, "other", staff, line.x);
    m.y = line.y;
    marks.push_back(std::move(m));
  }
  return dedupe_tempo_marks(std::move(marks));
}

// Peels one opening bracket that has no partner: "[Allegro" becomes "Allegro", while "(Allegro)"
// keeps both and "(120" stays because it holds no letter.
std::string peel_opening_bracket(std::string_view text) {
  static constexpr std::array<std::pair<char, char>, 4> kPairs = {{{'[', ']'}, {'(', ')'}, {'{', '}'}, {'|', '|'}}};
  for (const auto& [open, close] : kPairs) {
    if (text.empty() || text.front() != open) continue;
    const std::string_view rest = text.substr(1);
    // Bytes from 0x80 up count as letters, so Cyrillic words are peeled too.
    const bool letters = std::any_of(
        rest.begin(), rest.end(), [](char c) { return is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80; });
    if (!letters || rest.find(close) != std::string_view::npos) continue;
    std::size_t k = 0;
    while (k < rest.size() && (rest[k] == ' ' || (rest[k] >= '\t' && rest[k] <= '\r'))) ++k;
    return std::string(rest.substr(k));
  }
  return std::string(text);
}

}  // namespace kyv::pipeline::page_text
