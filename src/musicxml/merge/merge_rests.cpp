/*
 * Rewrites measures that hold one lone rest as whole-measure rests of the length their part is
 * silent for. Two surveys read the parts first: the longest opening measure and, when asked, the
 * longest sounding length in each measure, with a mark for those beside repeat signs. A second
 * walk then carries divisions and time from measure to measure and rewrites the rests. The surveys
 * must finish first, since a rewrite changes durations they measure. Parts may count in different
 * divisions, so lengths are compared by cross-multiplying in wide integers.
 */
#include "musicxml/merge/merge_rests.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "musicxml/merge/merge_barlines.hpp"
#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// Every value is below 2^63, so a product of two and a factor 4 fits.

WideUnsigned wide(std::int64_t v) { return static_cast<WideUnsigned>(static_cast<std::uint64_t>(v)); }

// A measure length (L, D): L divisions at D divisions per quarter.
struct Length {
  std::int64_t length = 0;
  std::int64_t divisions = 0;
};

// 6 at 4 divisions against 10 at 8 gives 48 > 40, so the first is longer. Equal lengths are not,
// so on a tie the candidate found first stays.
bool longer(const Length& a, const Length& b) {
  return wide(a.length) * wide(b.divisions) > wide(b.length) * wide(a.divisions);
}

// The length in `divisions`, truncated, when it is shorter than `bar` and not
// nothing.
std::optional<std::int64_t> shorter_share(const Length& at, std::int64_t divisions, std::int64_t bar) {
  if (at.divisions <= 0 || at.length <= 0) return std::nullopt;
  // Tested before the division, so truncation cannot pass off a longer length as a shorter one.
  // With 8 divisions, a bar of 32 and a length of 2 at 2, 16 < 64 holds and the share is 16 / 2 =
  // 8.
  if (wide(divisions) * wide(at.length) >= wide(bar) * wide(at.divisions)) return std::nullopt;
  const WideUnsigned share = wide(divisions) * wide(at.length) / wide(at.divisions);
  // 1 at 4 divisions is 2 * 1 / 4 = 0 for a part with 2 divisions, and a rest of no duration must
  // not be written.
  if (share == 0) return std::nullopt;
  return static_cast<std::int64_t>(share);  // below bar
}

// The full bar 4 x D x B / T in divisions, when it comes out whole and fits.
std::optional<std::int64_t> full_bar(const DivisionsAndTime& t) {
  if (t.divisions <= 0 || t.beats <= 0 || t.beat_type <= 0) return std::nullopt;
  // 3/8 at 2 divisions gives 24 / 8 = 3. At 1 division 12 is no multiple of 8, so there is no bar
  // and the measure is left alone.
  const WideUnsigned quarters = wide(t.divisions) * wide(t.beats) * 4u;
  if (quarters % wide(t.beat_type) != 0) return std::nullopt;
  const WideUnsigned bar = quarters / wide(t.beat_type);
  if (bar > static_cast<WideUnsigned>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(bar);
}

std::optional<Length> opening_reference(const std::vector<Element*>& parts) {
  std::optional<Length> reference;
  for (const Element* part : parts) {
    const Element* first = xml::first_child(*part, "measure");
    if (first == nullptr) continue;
    DivisionsAndTime t;
    read_divisions_and_time(t, first->children);
    const std::optional<std::int64_t> length = measure_length(first->children);
    if (t.divisions <= 0 || !length) continue;
    const Length candidate{*length, t.divisions};
    if (!reference || longer(candidate, *reference)) reference = candidate;
  }
  return reference;
}

// Both are indexed by measure position. `sibling` ends at the last position where a part has
// usable content, so it can be shorter than `beside`.
struct RepeatSides {
  std::vector<bool> beside;
  std::vector<std::optional<Length>> sibling;
};

RepeatSides repeat_sides(const std::vector<Element*>& parts) {
  std::vector<bool> forward, backward;
  RepeatSides sides;
  for (const Element* part : parts) {
    const auto measures = xml::children_named(*part, "measure");
    if (measures.size() > forward.size()) {
      forward.resize(measures.size(), false);
      backward.resize(measures.size(), false);
    }
    for (std::size_t j = 0; j < measures.size(); ++j) {
      const auto& children = measures[j].get().children;
      if (has_repeat_barline(children, "left", "forward")) forward[j] = true;
      if (has_repeat_barline(children, "right", "backward")) backward[j] = true;
    }
  }
  sides.beside.resize(forward.size(), false);
  // A sign in one part counts for all parts. A backward repeat closing index 3 marks 3 and 4, and
  // a forward repeat opening index 4 marks the same two.
  for (std::size_t j = 0; j < forward.size(); ++j)
    sides.beside[j] =
        forward[j] || (j + 1 < forward.size() && forward[j + 1]) || backward[j] || (j > 0 && backward[j - 1]);
  for (const Element* part : parts) {
    DivisionsAndTime t;
    const auto measures = xml::children_named(*part, "measure");
    for (std::size_t j = 0; j < measures.size(); ++j) {
      const auto& children = measures[j].get().children;
      // Read before the skip below, so that divisions declared in a skipped measure still hold for
      // the later ones.
      read_divisions_and_time(t, children);
      const std::optional<std::int64_t> length = measure_length(children);
      if (t.divisions <= 0 || is_single_rest(children) || !length) continue;
      if (j >= sides.sibling.size()) sides.sibling.resize(j + 1);
      const Length candidate{*length, t.divisions};
      if (!sides.sibling[j] || longer(candidate, *sides.sibling[j])) sides.sibling[j] = candidate;
    }
  }
  return sides;
}

// Needs a measure with a note in it, which the caller's is_single_rest test has to establish
// first.
void rewrite_rest(Element& measure, std::int64_t duration) {
  Element* note = xml::first_child(measure, "note");
  if (Element* rest = xml::first_child(*note, "rest")) xml::set_attribute(*rest, "measure", "yes");
  if (Element* d = xml::first_child(*note, "duration")) {
    d->children.clear();
    d->children.push_back(Node::of_text(std::to_string(duration)));
  }
  walk::remove_children_if(*note, [](const Node& n) {
    return walk::is_named(n, "dot") || walk::is_named(n, "type") || walk::is_named(n, "time-modification");
  });
}

}  // namespace

void fill_bar_rests(Element& merged, bool at_repeat, std::ostream* trace) {
  const std::vector<Element*> parts = walk::elements_named(merged, "part");
  const std::optional<Length> reference = opening_reference(parts);
  const RepeatSides sides = at_repeat ? repeat_sides(parts) : RepeatSides{};
  for (Element* part : parts) {
    DivisionsAndTime t;
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    for (std::size_t j = 0; j < measures.size(); ++j) {
      Element& measure = *measures[j];
      read_divisions_and_time(t, measure.children);
      const std::optional<std::int64_t> bar = full_bar(t);
      if (!bar || !is_single_rest(measure.children)) continue;
      std::int64_t duration = *bar;
      // The opening measure never falls through to the repeat rule once a reference exists: if the
      // reference is no shorter than the bar, the full bar stands.
      if (j == 0 && reference) {
        if (const auto p = shorter_share(*reference, t.divisions, *bar)) duration = *p;
      } else if (j < sides.beside.size() && sides.beside[j] && j < sides.sibling.size() && sides.sibling[j]) {
        if (const auto q = shorter_share(*sides.sibling[j], t.divisions, *bar)) duration = *q;
      }
      rewrite_rest(measure, duration);
      if (trace != nullptr)
        *trace << "bar-rest: " << walk::part_label(*part) << " m" << j + 1 << " duration \u2192 " << duration << "\n";
    }
  }
}

}  // namespace kyv::musicxml::merge
