/*
 * Works out the facts about staff crops and page lines that the role ladders ask for. crop_facts
 * first runs several passes that gather tempo tokens into groups, sharing a `taken` list so that a
 * token claimed early is closed to later passes, and then fills in each crop's own facts.
 * line_facts fills in what a line shows by itself, uses the ladder to settle chord and tempo
 * lines, and only then runs the header contest over the rest. mark_speaker_labels is the one
 * function here that changes the roles of its input.
 */
#include "pipeline/page_text/roles/role_facts.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/header_contest.hpp"
#include "pipeline/page_text/roles/metronome_text.hpp"
#include "pipeline/page_text/roles/part_labels.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// A capital and a full stop level with a staff in the margin before it ("F."
// for a flute, "P." for a piano) abbreviates a part's name: a printed
// dynamic is set in small letters, after the clef.
bool margin_abbreviation(const OtherLine& l, const std::vector<StaffGeom>& staffs) {
  // The label must end inside the margin, since x1 is its right edge. The cheaper look at the
  // first character comes only after both tests pass.
  if (printed_label_form(l.text) != PrintedLabel::abbreviation || !in_label_margin(staffs, l.x1, l.y)) return false;
  const std::string_view text = trim_label_blanks(l.text);
  std::size_t cursor = 0;
  folding_code_point(text, cursor);
  const std::string_view first = text.substr(0, cursor);
  // A character that folding changes counts as a capital: "F" folds to "f" and passes, while "p"
  // stays the same and can still be read as a dynamic.
  return fold_text(first) != first;
}

// "a" and "tempo" of one row stand at most this many staff units apart.
constexpr double kTempoWordGapUnits = 2.0;

std::uint8_t flag(bool b) { return b ? 1 : 0; }
// An index past the end reads as unmarked, so a short or empty list of marks is allowed.
bool mark_at(const std::vector<std::uint8_t>& marks, std::size_t i) { return i < marks.size() && marks[i] != 0; }
double unit_at(std::uint64_t staff, const std::vector<StaffGeom>& staffs) {
  return unit_of_staff(static_cast<std::int64_t>(staff), staffs);
}

double lyric_reach(const CropNeighbour& a, const std::vector<StaffGeom>& staffs) {
  const RoleThresholds& t = role_thresholds();
  // The reach scales with the size of the staff when its unit is known. Otherwise a fixed distance
  // is used.
  if (a.staff < staffs.size() && staffs[a.staff].unit > 0.0) return t.lyric_neighbour_units * staffs[a.staff].unit;
  return t.lyric_neighbour_dx;
}

// Calls `visit` with every syllable of crop i's staff within its reach.
template <class Visit>
void for_syllables_in_reach(const std::vector<CropNeighbour>& neighbours, std::size_t i, const PageShape& shape,
                            Visit visit) {
  const CropNeighbour& a = neighbours[i];
  const double reach = lyric_reach(a, shape.staffs);
  for (std::size_t k = 0; k < neighbours.size(); ++k) {
    const CropNeighbour& b = neighbours[k];
    // The distance test is written as a negated `<=`, so a distance that is not a number skips the
    // neighbour too. Blocked neighbours do not count as syllables.
    if (k == i || b.staff != a.staff || b.blocked || !b.syllable || !(std::abs(b.x - a.x) <= reach)) continue;
    // A visitor returns true to end the search early.
    if (visit(b)) return;
  }
}

// Crop i's staff slot sings nothing: no slot, or its flag clear.
bool slot_unsung(const std::vector<bool>& slots, std::uint64_t staff) { return staff >= slots.size() || !slots[staff]; }

// Whether the line stands over a system: above the first staff below it,
// which opens a system, and nearer it than the staff above.
bool over_a_system(const OtherLine& line, const PageShape& shape) {
  // The search relies on staffs being listed from top to bottom and on y growing downwards.
  const std::vector<StaffGeom>& staffs = shape.staffs;
  std::size_t j = 0;
  while (j < staffs.size() && !(staffs[j].top > line.y)) ++j;
  if (j == staffs.size()) return false;
  std::uint64_t total = 0;
  for (const std::uint64_t c : shape.staffs_per_system) total += c;
  // When the counts are missing or do not add up to the staffs, system starts are unknown, and
  // only the space above the very first staff counts.
  if (shape.staffs_per_system.empty() || total != staffs.size()) return j == 0;
  std::uint64_t start = 0;
  bool opens = false;
  for (const std::uint64_t c : shape.staffs_per_system) {
    // `start` is the index of the system's first staff. With counts of 2 and 2 the starts are 0
    // and 2, so staff 2 opens a system and staff 1 does not.
    if (start == j) opens = true;
    start += c;
  }
  if (!opens) return false;
  // With the staff above ending at 300 and this one starting at 400, a line at 360 belongs here
  // (40 against 60) and one at 340 does not. A tie goes to the staff above.
  return j == 0 || staffs[j].top - line.y < line.y - staffs[j - 1].bottom;
}

}  // namespace

// Of these switches crop_facts reads only hyphen_not_dynamic, and line_facts reads none.
RoleSwitches role_switches(const config::PageTextOptions& options) {
  RoleSwitches s;
  s.sung_slot_two_staves = rule_enabled(options, "sung_slot_two_staves");
  s.footer_rows = rule_enabled(options, "footer_rows");
  s.hyphen_not_dynamic = options.hyphen_not_dynamic;
  s.label_noise_cut = rule_enabled(options, "label_noise_cut");
  s.label_edge_cut = rule_enabled(options, "label_edge_cut");
  s.no_chord = options.no_chord;
  return s;
}

// Gives one entry per crop in the same order, so an index into the crops is also an index into the
// neighbours. Chord crops stay in the list for that reason but are blocked.
std::vector<CropNeighbour> crop_neighbours(const std::vector<StaffToken>& crops,
                                           const std::vector<std::uint8_t>& chord_marks) {
  std::vector<CropNeighbour> out;
  out.reserve(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) {
    const StaffToken& c = crops[i];
    out.push_back(
        {c.staff, c.x, c.y, c.text, mark_at(chord_marks, i) || c.role == Role::chord, is_syllable_text(c.text)});
  }
  return out;
}

// Needs a syllable to the left and one to the right, both within reach and on the crop's own row.
// For a crop at x 120, neighbours at 100 and 150 pass, while 90 and 100 do not.
bool syllables_on_both_sides(const std::vector<CropNeighbour>& neighbours, std::size_t i, const PageShape& shape) {
  const CropNeighbour& a = neighbours[i];
  const double row = role_thresholds().chord_row_gap_units * unit_at(a.staff, shape.staffs);
  bool left = false, right = false;
  for_syllables_in_reach(neighbours, i, shape, [&](const CropNeighbour& b) {
    if (!(std::abs(b.y - a.y) <= row)) return false;
    (b.x < a.x ? left : right) = true;
    return left && right;
  });
  return left && right;
}

bool syllable_beside(const std::vector<CropNeighbour>& neighbours, std::size_t i, const PageShape& shape) {
  bool found = false;
  // Unlike syllables_on_both_sides this does not compare rows, so a syllable of another verse
  // under the same staff is enough. The assignment both records the find and stops the search.
  for_syllables_in_reach(neighbours, i, shape, [&](const CropNeighbour&) { return found = true; });
  return found;
}

// Marks a candidate whose whole text is a speaker label and which has a sung candidate further
// right on the same staff. Without that syllable there is nothing for the speaker to introduce.
std::vector<std::uint8_t> speaker_label_facts(const std::vector<StaffToken>& crops,
                                              const std::vector<std::uint8_t>& candidates,
                                              const std::vector<StaffGeom>& staffs) {
  std::vector<std::uint8_t> out(crops.size(), 0);
  if (staffs.empty()) return out;
  struct Entry {
    std::uint64_t staff;
    double x;
  };
  std::vector<Entry> sung;
  for (std::size_t i = 0; i < crops.size(); ++i)
    if (mark_at(candidates, i) && is_syllable_text(crops[i].text)) sung.push_back({crops[i].staff, crops[i].x});
  if (sung.empty()) return out;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    if (!mark_at(candidates, i)) continue;
    const StaffToken& c = crops[i];
    const auto head = speaker_label_head(c.text);
    // The head must cover the whole text; a label with more text behind it in the same crop is not
    // marked.
    if (!head || *head != c.text.size()) continue;
    out[i] =
        flag(std::any_of(sung.begin(), sung.end(), [&](const Entry& e) { return e.staff == c.staff && e.x > c.x; }));
  }
  return out;
}

// The grouping passes depend on their order, because each one skips crops that an earlier pass
// took. The facts of single crops are filled in only after the last pass.
std::vector<CropFacts> crop_facts(const std::vector<StaffToken>& crops, const std::vector<std::uint8_t>& chord_marks,
                                  const PageShape& shape, const std::optional<std::vector<bool>>& slot_flags,
                                  const RoleSwitches& switches) {
  const std::size_t n = crops.size();
  const std::vector<StaffGeom>& staffs = shape.staffs;
  std::vector<std::uint8_t> candidates(n);
  for (std::size_t i = 0; i < n; ++i) candidates[i] = flag(!mark_at(chord_marks, i) && crops[i].role == Role::lyric);
  const std::vector<std::uint8_t> speaker = speaker_label_facts(crops, candidates, staffs);

  // `taken` closes a crop to the passes below, while `grouped` becomes the tempo_group fact.
  // Chords and speaker labels start out taken but not grouped, so they cannot be drawn in by the
  // searches that check `taken`.
  std::vector<std::uint8_t> taken(n), grouped(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    taken[i] = flag(mark_at(chord_marks, i) || speaker[i] != 0 || crops[i].role == Role::chord ||
                    crops[i].role == Role::speaker_label);
  const auto join = [&](std::size_t i) { taken[i] = grouped[i] = 1; };

  for (std::size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    if (metronome_number(crops[i].text)) {
      join(i);
    } else if (is_bare_metronome_sign(crops[i].text)) {
      // A metronome sign with no number after it proves nothing and stays free for later passes.
      if (const auto mark = metronome_number_after(crops, i, unit_at(crops[i].staff, staffs))) {
        join(i);
        for (const std::size_t k : mark->tokens) join(k);
      }
    }
  }
  // One line of tokens often serves every token on it; its group is found once.
  std::map<std::vector<std::size_t>, std::optional<std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    const double height = unit_at(crops[i].staff, staffs);
    // The line holds the free crops of this staff at most one staff unit above or below crop i,
    // and includes i itself.
    std::vector<std::size_t> line;
    for (std::size_t j = 0; j < n; ++j)
      if (!taken[j] && crops[j].staff == crops[i].staff && std::abs(crops[j].y - crops[i].y) <= height)
        line.push_back(j);
    // The key is the exact list of indexes. When a join takes some of the tokens, later lines have
    // a different key and are searched anew, so no stored answer goes out of date.
    auto found = groups.find(line);
    if (found == groups.end()) found = groups.emplace(line, parenthesised_group_of_line(crops, line)).first;
    if (found->second)
      for (const std::size_t k : *found->second) join(k);
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (taken[i - 1] || taken[i] || crops[i - 1].staff != crops[i].staff) continue;
    const std::string folded = fold_text(crops[i - 1].text + " " + crops[i].text);
    // The blank in the prefix makes it end at a word: "a tempo primo" passes, "a tempos" does not.
    if (folded == "a tempo" || folded.starts_with("a tempo ")) {
      join(i - 1);
      join(i);
    }
  }
  // The same words printed among the verses under a staff, whose crops stand
  // interleaved in x with the syllables of the rows beside them: "a" and the
  // next crop of its own row.
  for (std::size_t i = 0; i < n; ++i) {
    if (taken[i] || fold_text(crops[i].text) != "a") continue;
    const double unit = unit_at(crops[i].staff, staffs);
    std::optional<std::size_t> next;
    // Finds the nearest crop to the right by x, not by list order. Taken crops are included on
    // purpose of the test below: if the nearest one is taken, the search does not look past it for
    // another.
    for (std::size_t j = 0; j < n; ++j)
      if (crops[j].staff == crops[i].staff && crops[j].x > crops[i].x && std::abs(crops[j].y - crops[i].y) <= unit &&
          (!next || crops[j].x < crops[*next].x))
        next = j;
    if (!next || taken[*next]) continue;
    // x is the centre of a crop, so the gap runs from the right edge of "a" to the left edge of
    // the next crop. Centres 100 and 130 with widths 10 and 30 give 115 - 105 = 10, which passes
    // for a unit of 8 (limit 16) and fails for a unit of 4 (limit 8).
    const double gap = (crops[*next].x - crops[*next].w / 2.0) - (crops[i].x + crops[i].w / 2.0);
    const std::string folded = fold_text("a " + crops[*next].text);
    if (gap <= kTempoWordGapUnits * unit && (folded == "a tempo" || folded.starts_with("a tempo "))) {
      join(i);
      join(*next);
    }
  }
  // Two-crop tempo phrases are accepted only on staffs that sing nothing, since on a sung staff
  // the same words could be lyrics. Without slot flags this pass is skipped.
  if (slot_flags)
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (taken[i] || taken[i + 1] || crops[i].staff != crops[i + 1].staff) continue;
      if (slot_unsung(*slot_flags, crops[i].staff) && is_tempo_phrase(crops[i].text, crops[i + 1].text)) {
        join(i);
        join(i + 1);
      }
    }

  // Built from the chord marks and not from `taken`, so a crop grouped as tempo still counts as a
  // neighbour when its text reads as a syllable.
  const std::vector<CropNeighbour> neighbours = crop_neighbours(crops, chord_marks);
  const PartsThresholds& parts = parts_thresholds();
  std::vector<CropFacts> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const StaffToken& c = crops[i];
    CropFacts& f = out[i];
    f.given = c.role;
    f.chord_row = flag(mark_at(chord_marks, i));
    f.speaker = speaker[i];
    f.tempo_group = grouped[i];
    const auto dynamic = dynamic_of_text(c.text);
    if (dynamic) {
      const bool word = dynamic->kind == DynamicKind::dynamic_word;
      // The neighbours are searched only when the answer can matter: for a dynamic written as a
      // word, or for another dynamic when the hyphen switch is on.
      const bool both = (word || switches.hyphen_not_dynamic) && syllables_on_both_sides(neighbours, i, shape);
      const bool in_lyric = word && both;
      const bool cut_syllable = !word && both && switches.hyphen_not_dynamic && is_letters_then_hyphen(c.text);
      // A dynamic word between two syllables of its row is taken as sung text. Other dynamics lose
      // the fact only if they are letters ending in a hyphen, between syllables, with the switch
      // on.
      f.dynamic = flag(!in_lyric && !cut_syllable);
    }
    // A dynamic reading excludes a tempo reading even if the dynamic fact was just cleared,
    // because the test looks at `dynamic` and not at `f.dynamic`.
    f.tempo = flag(!dynamic && is_tempo_text(c.text) && !syllable_beside(neighbours, i, shape));
    const double x0 = c.x - c.w / 2.0, x1 = c.x + c.w / 2.0;
    const bool confident = c.conf >= parts.part_label_min_conf;
    f.head_label = flag(confident && reads_as_part_label(c.text) &&
                        head_label_staff(staffs, every_staff, x0, x1, c.y).has_value());
    f.entry_label = flag(!staffs.empty() && confident && !shape.entry_xs.empty() && reads_as_singer_label(c.text) &&
                         entry_label_staff(staffs, shape.entry_xs, every_staff, x0, x1, c.y).has_value());
    // A staff beyond the end of the flags also counts as unsung. With no flags at all the fact
    // stays 0.
    f.unsung = flag(slot_flags && slot_unsung(*slot_flags, c.staff));
  }
  return out;
}

// Works in two stages, because the header contest needs to know which lines are already chords or
// tempo marks. The ladder is passed in for that first decision.
std::vector<LineFacts> line_facts(const std::vector<OtherLine>& lines, const std::vector<std::uint8_t>& chord_marks,
                                  const PageShape& shape, double page_width, const RoleSwitches&,
                                  const RoleLadder& ladder) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  const PartsThresholds& parts = parts_thresholds();
  std::vector<LineFacts> out(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OtherLine& l = lines[i];
    LineFacts& f = out[i];
    f.given = l.role;
    f.chord_row = flag(mark_at(chord_marks, i));
    // A parenthesised tail alone is weak evidence, so it counts only for a line that stands over a
    // system.
    f.tempo = flag(is_tempo_text(l.text) || (has_parenthesised_tail(l.text) && over_a_system(l, shape)));
    // A staff's two singers in one label ("S. A.") name it as one singer does.
    const bool named = part_canon_of(l.text).has_value() || !staff_singer_pair(l.text).empty();
    // Position and name are enough here; the head and entry labels below also require the minimum
    // confidence.
    f.margin_label = flag(named && in_label_margin(staffs, l.x1, l.y));
    const bool confident = l.conf >= parts.part_label_min_conf;
    f.head_label = flag(named && confident && reads_as_part_label(l.text) &&
                        head_label_staff(staffs, every_staff, l.x0, l.x1, l.y).has_value());
    f.entry_label = flag(confident && !shape.entry_xs.empty() && reads_as_singer_label(l.text) &&
                         entry_label_staff(staffs, shape.entry_xs, every_staff, l.x0, l.x1, l.y).has_value());
    // Part names, chord names and capital abbreviations in the margin are ruled out first, since a
    // short text such as "F." could otherwise be read as a dynamic.
    f.dynamic = flag(!named && !is_chord_name(l.text) && !margin_abbreviation(l, staffs) &&
                     dynamic_of_text(l.text).has_value());
  }

  // A copy, so that the provisional roles reach the contest without changing the caller's lines or
  // the `given` facts. The header facts are still 0 at this point and cannot influence the
  // decisions.
  std::vector<OtherLine> preliminary = lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].role == Role::unknown && (out[i].chord_row || out[i].tempo))
      preliminary[i].role = decide_line_role(ladder, out[i]).role;
  const PageHeader header = header_contest(preliminary, staffs, page_width);

  // Keeps a line from being picked twice. If the title and the subtitle have the same text, the
  // second pick moves on to the next line that matches.
  std::vector<bool> picked(lines.size(), false);
  // The contest returns texts and not indexes, so the line is found again by exact text among the
  // lines still unknown above the first staff. When none matches, no fact is set.
  const auto pick = [&](const std::optional<std::string>& text, Role role) {
    if (!text) return;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (picked[i] || preliminary[i].role != Role::unknown || lines[i].text != *text ||
          !above_first_staff(lines[i], shape))
        continue;
      picked[i] = true;
      out[i].header = 1;
      out[i].header_role = role;
      return;
    }
  };
  // The calls run in order of precedence: where two picks would match the same line, the earlier
  // one gets it. The three kinds of title share one role.
  pick(header.title, Role::title);
  pick(header.movement_title, Role::title);
  pick(header.subtitle, Role::title);
  pick(header.creator, Role::creator);
  return out;
}

void mark_speaker_labels(std::vector<StaffToken>& crops, const PageShape& shape) {
  std::vector<std::uint8_t> candidates(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) candidates[i] = flag(crops[i].role == Role::lyric);
  // The labels are worked out for the whole list before any role changes, so one renamed crop
  // cannot affect the test of another. Only lyrics take part, and crop_facts later treats the
  // renamed ones as taken.
  const std::vector<std::uint8_t> speaker = speaker_label_facts(crops, candidates, shape.staffs);
  for (std::size_t i = 0; i < crops.size(); ++i)
    if (crops[i].role == Role::lyric && speaker[i]) crops[i].role = Role::speaker_label;
}

bool above_first_staff(const OtherLine& line, const PageShape& shape) {
  if (shape.staffs.empty()) return false;
  const StaffGeom& first = shape.staffs[0];
  // The line must clear the staff by half a unit: with the top at 200 and a unit of 10, y has to
  // be below 195. A page without staffs has no header area by this test, so line_facts picks no
  // header there.
  return line.y < first.top - 0.5 * first.unit;
}

}  // namespace kyv::pipeline::page_text
