/*
 * Brings the repeat and ending marks of all parts into agreement measure by measure, then looks in
 * each part for a volta that starts just after a backward repeat with no first ending before it.
 * Such a volta becomes the second ending, and the measure closing with the repeat is given the
 * first. Agreement runs before the search, so that it sees the shared repeats, and again after it,
 * so that the new endings reach the other parts.
 */
#include "musicxml/repairs/repair_voltas.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

template <typename M, typename B>
B* last_barline(M& measure, const std::string& location) {
  // Searching from the back makes the last match win when a measure holds several barlines at one
  // location.
  for (auto it = measure.elements.rbegin(); it != measure.elements.rend(); ++it)
    if (B* b = std::get_if<Barline>(&*it); b != nullptr && b->location == location) return b;
  return nullptr;
}

// A missing barline yields no repeat, which still counts as a vote in `agreed_repeat`.
std::optional<std::string> repeat_of(const Barline* barline) { return barline_marks_of(barline).repeat; }

std::optional<Ending> ending_of(const Barline* barline) {
  if (barline == nullptr) return std::nullopt;
  return barline->ending;
}

BarlineMarks target_of(const std::vector<std::optional<std::string>>& repeats,
                       const std::vector<std::optional<Ending>>& endings) {
  BarlineMarks marks;
  marks.repeat = agreed_repeat(repeats);
  if (const std::optional<Ending> e = agreed_ending(endings)) {
    marks.ending_type = e->type;
    marks.ending_number = e->number;
  }
  return marks;
}

// Barlines carrying the marks of a first ending the decoder missed.
void add_first_ending(Measure& measure, const std::string& location, const std::string& type) {
  if (Barline* b = barline_at_location(measure, location)) {
    // An ending already on the barline is kept, and its repeat and style are left alone.
    if (!b->ending) b->ending = Ending{type, "1"};
    return;
  }
  Barline made;
  made.location = location;
  made.ending = Ending{type, "1"};
  insert_barline(measure, std::move(made));
}

// `b_index` must be at least 1, since the measure before it is read. `volta` is written only when
// the result is true.
bool repairs_late_volta(const std::vector<Measure>& measures, std::size_t b_index, std::string& volta) {
  const Measure& a = measures[b_index - 1];
  const Measure& b = measures[b_index];
  const Barline* closing = barline_at_location(a, "right");
  if (closing == nullptr || closing->repeat != "backward") return false;
  // An ending that already closes at the repeat means the first volta was read, so nothing is
  // missing.
  if (closing->ending && (closing->ending->type == "stop" || closing->ending->type == "discontinue")) return false;
  for (const MeasureElement& e : b.elements)
    if (const Barline* l = std::get_if<Barline>(&e); l != nullptr && l->location == "left" && l->repeat == "forward")
      return false;
  const std::optional<std::string> v = volta_start_number(b);
  if (!v) return false;
  // A volta 1 anywhere earlier in the part rules the repair out. This also means that once a
  // repair has put a start numbered 1 in a part, no later measure of that part qualifies.
  for (std::size_t k = 0; k < b_index; ++k)
    if (volta_start_number(measures[k]) == "1") return false;
  volta = *v;
  return true;
}

}  // namespace

Barline* barline_at_location(Measure& measure, const std::string& location) {
  return last_barline<Measure, Barline>(measure, location);
}

const Barline* barline_at_location(const Measure& measure, const std::string& location) {
  return last_barline<const Measure, const Barline>(measure, location);
}

BarlineMarks barline_marks_of(const Barline* barline) {
  BarlineMarks marks;
  if (barline == nullptr) return marks;
  marks.repeat = barline->repeat;
  if (barline->ending) {
    marks.ending_type = barline->ending->type;
    marks.ending_number = barline->ending->number;
  }
  return marks;
}

// Votes of backward, backward, none give backward; backward, none is a tie and gives nothing. A
// single part can never reach the two votes needed, so its repeats are not spread by this.
std::optional<std::string> agreed_repeat(const std::vector<std::optional<std::string>>& repeats) {
  if (repeats.empty()) return std::nullopt;
  std::map<std::optional<std::string>, std::size_t> counts;
  for (const std::optional<std::string>& r : repeats) ++counts[r];
  std::vector<std::pair<std::optional<std::string>, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  // Only a tie for first place matters, and the sort has put the two highest counts in front.
  if (ranked.size() > 1 && ranked[0].second == ranked[1].second) return std::nullopt;
  if (!ranked[0].first || ranked[0].second < 2) return std::nullopt;
  return ranked[0].first;
}

// Unlike repeats, absent endings do not vote: none, start 1, none gives start 1, so one part's
// reading is enough. Start 1 beside start 2 gives nothing.
std::optional<Ending> agreed_ending(const std::vector<std::optional<Ending>>& endings) {
  std::optional<Ending> common;
  for (const std::optional<Ending>& e : endings) {
    if (!e) continue;
    if (!common)
      common = e;
    else if (common->type != e->type || common->number != e->number)
      return std::nullopt;
  }
  return common;
}

void add_barline_marks(Measure& measure, const std::string& location, const BarlineMarks& summary) {
  if (!summary.repeat && !summary.ending_type) return;
  if (Barline* b = barline_at_location(measure, location)) {
    if (!b->ending && summary.ending_type) b->ending = Ending{*summary.ending_type, summary.ending_number.value_or("")};
    if (!b->repeat && summary.repeat) b->repeat = summary.repeat;
    return;
  }
  Barline made;
  made.location = location;
  made.repeat = summary.repeat;
  if (summary.ending_type) made.ending = Ending{*summary.ending_type, summary.ending_number.value_or("")};
  insert_barline(measure, std::move(made));
}

// Inserting can shift or reallocate the measure's elements, so barline pointers taken earlier must
// be looked up again afterwards.
void insert_barline(Measure& measure, Barline barline) {
  auto& elements = measure.elements;
  if (barline.location == "left") {
    const auto at = std::find_if(elements.begin(), elements.end(),
                                 [](const MeasureElement& e) { return !std::holds_alternative<Attributes>(e); });
    elements.insert(at, MeasureElement{std::move(barline)});
    return;
  }
  // Stepping back over trailing prints stops at the beginning, so an empty measure or one of
  // prints alone also works.
  auto at = elements.end();
  while (at != elements.begin() && std::holds_alternative<Print>(*(at - 1))) --at;
  elements.insert(at, MeasureElement{std::move(barline)});
}

std::optional<std::string> volta_start_number(const Measure& measure) {
  const Barline* left = barline_at_location(measure, "left");
  if (left == nullptr || !left->ending || left->ending->type != "start") return std::nullopt;
  return left->ending->number;
}

void align_barline_marks(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures) {
      Barline* right = barline_at_location(m, "right");
      if (right == nullptr || right->repeat != "forward") continue;
      // A left barline that already has a repeat keeps it; otherwise it gains the forward one.
      add_barline_marks(m, "left", BarlineMarks{std::string("forward"), std::nullopt, std::nullopt});
      // The left barline may have been inserted before it: find it again.
      right = barline_at_location(m, "right");
      right->repeat.reset();
      // A right barline left with neither style nor ending has nothing more to say and is removed;
      // one with either stays.
      if (!right->bar_style && !right->ending) {
        // Erasing needs an iterator, so the same last right barline is searched for again from the
        // back. The loop must end at once, as the erase invalidates `it`.
        for (auto it = m.elements.end(); it != m.elements.begin();) {
          --it;
          if (const Barline* b = std::get_if<Barline>(&*it); b != nullptr && b->location == "right") {
            m.elements.erase(it);
            break;
          }
        }
      }
    }

  std::size_t longest = 0;
  for (const Part& part : parts) longest = std::max(longest, part.measures.size());
  for (std::size_t k = 0; k < longest; ++k) {
    std::vector<std::optional<std::string>> left_repeats, right_repeats;
    std::vector<std::optional<Ending>> left_endings, right_endings;
    for (const Part& part : parts) {
      // Parts may differ in length; a part without measure k neither votes nor receives marks.
      if (k >= part.measures.size()) continue;
      const Barline* left = barline_at_location(part.measures[k], "left");
      const Barline* right = barline_at_location(part.measures[k], "right");
      left_repeats.push_back(repeat_of(left));
      right_repeats.push_back(repeat_of(right));
      left_endings.push_back(ending_of(left));
      right_endings.push_back(ending_of(right));
    }
    // Both targets are settled from the marks as read before any part is written to, so marks
    // added to one part cannot sway the vote for this measure.
    const BarlineMarks left_target = target_of(left_repeats, left_endings);
    const BarlineMarks right_target = target_of(right_repeats, right_endings);
    for (Part& part : parts) {
      if (k >= part.measures.size()) continue;
      add_barline_marks(part.measures[k], "left", left_target);
      add_barline_marks(part.measures[k], "right", right_target);
    }
  }
}

void repair_voltas(std::vector<Part>& parts, bool trace) {
  if (parts.empty()) return;
  align_barline_marks(parts);
  for (Part& part : parts)
    for (std::size_t i = 1; i < part.measures.size(); ++i) {
      std::string volta;
      if (!repairs_late_volta(part.measures, i, volta)) continue;
      // The trace counts measures from 1 by position. With i = 4, the backward repeat closes m4
      // and the volta starts on m5: m4 gets start and stop of ending 1, and the start on m5 is
      // renumbered to 2.
      if (trace)
        std::fprintf(stderr,
                     "volta-repair: %s m%zu backward + m%zu volta start %s \xE2\x86\x92 synthesise volta 1 on m%zu, "
                     "renumber m%zu to 2\n",
                     part.id.c_str(), i, i + 1, volta.c_str(), i, i + 1);
      add_first_ending(part.measures[i - 1], "left", "start");
      add_first_ending(part.measures[i - 1], "right", "stop");
      // This barline exists, because the check above read the volta's number from it, and the two
      // insertions touched only the measure before.
      Barline* b_left = barline_at_location(part.measures[i], "left");
      if (b_left->ending && b_left->ending->type == "start") b_left->ending->number = std::string("2");
    }
  // Spreads the endings just made to parts where the repair did not apply; a part with an ending
  // of its own at that barline keeps it.
  align_barline_marks(parts);
}

}  // namespace kyv::musicxml
