/*
 * Finds neighbouring measures that are two pieces of one bar, then joins them or marks the second
 * implicit. Each part is first read into a table of lengths, divisions and time signatures; at
 * each page start or system break the parts vote with exact fractions, and a yes with no vote
 * against it decides for all parts. Decisions are all made on the unchanged score and carried out
 * afterwards, from the last pair back, because the child positions in the tables hold only while
 * nothing before them has been erased.
 */
#include "musicxml/merge/merge_bar_joins.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "core/rounding.hpp"
#include "musicxml/merge/merge_barlines.hpp"
#include "musicxml/merge/merge_numbers.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// A length in quarter notes, reduced.
struct Quarters {
  WideUnsigned num = 0;
  WideUnsigned den = 1;
  bool operator==(const Quarters&) const = default;
};

// Euclid's algorithm; with b = 0 it returns a, so the result is 0 only when both are 0.
WideUnsigned gcd_of(WideUnsigned a, WideUnsigned b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

// Needs den above 0, which both callers check first. Lowest terms let equal lengths compare equal
// field by field: 8/2 and 16/4 both become 4/1.
Quarters reduced(WideUnsigned num, WideUnsigned den) {
  const WideUnsigned g = gcd_of(num, den);
  return {num / g, den / g};
}

// What the votes read of one part, measure by measure, taken once before any
// join: the joins only change bars after the pair they join.
struct PartBars {
  // The four vectors run in parallel, one entry per measure, so an index into them is the
  // measure's position in the part.
  std::vector<std::size_t> positions;                  // of the measures among the part's children
  std::vector<std::optional<std::int64_t>> lengths;    // measure_length
  std::vector<std::optional<std::int64_t>> divisions;  // in force
  std::vector<std::optional<Quarters>> times;          // the bar the time signature in force asks for
  std::optional<Quarters> commonest;                   // the bar the part prints most often
};

// A time's bar when both its numbers read and are at least 1.
std::optional<Quarters> bar_of(const Element& time) {
  const std::optional<TimeBeats> b = time_beats(time);
  if (!b) return std::nullopt;
  // In quarters a bar is beats x 4 / beat type: 6/8 gives 24/8, reduced to 3/1.
  return reduced(WideUnsigned(b->beats) * 4, WideUnsigned(b->beat_type));
}

// Walks the part once, carrying divisions and time signature forward from measure to measure, and
// tallies the bar lengths for the parts that show no time signature.
PartBars read_bars(const Element& part) {
  PartBars bars;
  std::optional<std::int64_t> divisions;
  std::optional<Quarters> time;
  std::vector<std::pair<Quarters, std::size_t>> counts;  // in the order first met
  for (std::size_t i = 0; i < part.children.size(); ++i) {
    const Node& n = part.children[i];
    if (!n.is_element() || n.element.name != "measure") continue;
    const Element& m = n.element;
    // Both values in force are updated before the measure is recorded, so a change written in a
    // measure already governs that measure. A time that does not read leaves the earlier one in
    // force.
    if (const auto d = divisions_of(m.children)) divisions = d;
    for (const auto& attributes : xml::children_named(m, "attributes"))
      if (const Element* t = xml::first_child(attributes.get(), "time"))
        if (const auto bar = bar_of(*t)) time = bar;
    const std::optional<std::int64_t> length = measure_length(m.children);
    bars.positions.push_back(i);
    bars.lengths.push_back(length);
    bars.divisions.push_back(divisions);
    bars.times.push_back(time);
    // Such a measure keeps its entry in the vectors, which holds the indexes in step; it only
    // stays out of the tally.
    if (!divisions || !length || *divisions < 1 || *length < 1) continue;
    const Quarters q = reduced(WideUnsigned(*length), WideUnsigned(*divisions));
    const auto known = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == q; });
    if (known != counts.end())
      ++known->second;
    else
      counts.emplace_back(q, 1);
  }
  // max_element returns the first of equal maxima, so on a tie the length met first in the part
  // wins.
  if (!counts.empty())
    bars.commonest = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                       return a.second < b.second;
                     })->first;
  return bars;
}

// Whether L1/D1 + L2/D2 = E: den(E) x (D1 x L2 + D2 x L1) = num(E) x D1 x D2,
// all positive; none when a product leaves 128 bits.
std::optional<bool> halves_make(const Quarters& e, std::int64_t l1, std::int64_t d1, std::int64_t l2, std::int64_t d2) {
  // Two products of positive 64-bit values add up to less than 2^127, so only the later products
  // need an overflow check. For a 4/1 bar with halves 2 at divisions 2 and 12 at divisions 4, the
  // sum is 2 x 12 + 4 x 2 = 32.
  const WideUnsigned sum = WideUnsigned(d1) * WideUnsigned(l2) + WideUnsigned(d2) * WideUnsigned(l1);
  WideUnsigned left = 0, right = 0;
  if (__builtin_mul_overflow(e.den, sum, &left)) return std::nullopt;
  if (__builtin_mul_overflow(e.num, WideUnsigned(d1), &right)) return std::nullopt;
  if (__builtin_mul_overflow(right, WideUnsigned(d2), &right)) return std::nullopt;
  // In the same example the right side is 4 x 2 x 4 = 32, so one quarter and three quarters make
  // the bar. Cross-multiplying avoids any division and so any rounding.
  return left == right;
}

bool opens_new_system(const Element& measure) {
  for (const auto& print : xml::children_named(measure, "print")) {
    const std::string* value = xml::attribute(print.get(), "new-system");
    if (value != nullptr && *value == "yes") return true;
  }
  return false;
}

// The part's vote on bars p and c as one bar: true, false, or none (abstains).
std::optional<bool> vote(const PartBars& bars, std::size_t p, std::size_t c) {
  // A part abstains when a length or divisions value is absent for either bar, or when nothing
  // tells how long a full bar is.
  const auto l1 = bars.lengths[p], l2 = bars.lengths[c];
  const auto d1 = bars.divisions[p], d2 = bars.divisions[c];
  if (!l1 || !l2 || !d1 || !d2) return std::nullopt;
  // The time in force at the first half is the measure, even if the second half brings a new
  // signature. The commonest length stands in only where no time has been read up to that bar.
  const std::optional<Quarters> expected = bars.times[p] ? bars.times[p] : bars.commonest;
  if (!expected) return std::nullopt;
  return halves_make(*expected, *l1, *d1, *l2, *d2);
}

// Accepts a null element, so the result of first_child can be passed straight in. A fraction is
// truncated.
std::optional<std::int64_t> number_of(const Element* e) {
  const std::string* text = e == nullptr ? nullptr : xml::first_text(*e);
  double v = 0;
  if (text == nullptr || !parse_number(xml::trim(*text), v)) return std::nullopt;
  return trunc_to<std::int64_t>(v);
}

void set_text(Element& e, std::string text) {
  e.children.clear();
  e.children.push_back(Node::of_text(std::move(text)));
}

// Both halves whole-bar rests: one rest of their summed length. False when a
// duration does not read or the sum does not fit.
bool join_rests(Element& first, const Element& second, std::optional<std::int64_t> d1_div,
                std::optional<std::int64_t> d2_div) {
  if (!is_whole_measure_rest(first.children) || !is_whole_measure_rest(second.children)) return false;
  Element* note = xml::first_child(first, "note");
  const Element* other = xml::first_child(second, "note");
  // Nothing is written until every value is known, so a false leaves the first measure as it was
  // and join_measures can go on with the general join.
  const std::optional<std::int64_t> d1 = duration_of(*note);
  std::optional<std::int64_t> d2 = number_of(xml::first_child(*other, "duration"));
  if (!d1 || !d2) return false;
  // The first half's divisions stay in force, so the second duration is converted to them: 4 at
  // divisions 2 and 8 at divisions 4 become 4 + 4 = 8. If either divisions value is unknown, the
  // durations are added as they are.
  if (d1_div && d2_div && *d1_div != *d2_div) d2 = converted_duration(*d2, *d2_div, *d1_div);
  const std::optional<std::int64_t> sum = d2 ? checked_add(*d1, *d2) : std::nullopt;
  if (!sum) return false;
  set_text(*xml::first_child(*note, "duration"), std::to_string(*sum));
  return true;
}

// Takes the second measure by value because the caller has already cut it out of the part;
// whatever is to survive must be moved into the first.
void join_measures(Element& first, Element second, std::optional<std::int64_t> d1, std::optional<std::int64_t> d2) {
  const std::string* w1 = xml::attribute(first, "width");
  const std::string* w2 = xml::attribute(second, "width");
  double a = 0, b = 0;
  // The joined bar is as wide as both halves. When either width is missing or unreadable, or the
  // sum is not finite, the attribute goes, since the first half's width alone would be too small
  // for the whole bar.
  if (w1 != nullptr && w2 != nullptr && parse_number(xml::trim(*w1), a) && parse_number(xml::trim(*w2), b) &&
      std::isfinite(a) && std::isfinite(b) && std::isfinite(a + b))
    xml::set_attribute(first, "width", number_text(a + b));
  else
    xml::remove_attribute(first, "width");

  if (join_rests(first, second, d1, d2)) return;

  // The break stood between the halves; kept, it would start a new system in the middle of the
  // joined bar.
  std::erase_if(second.children, [](const Node& n) { return n.is_element() && n.element.name == "print"; });
  // With equal divisions the durations already share a unit, and with an unknown one there is
  // nothing to convert by, so the second half's content simply follows the first's.
  if (!d1 || !d2 || *d1 == *d2) {
    for (Node& n : second.children) first.children.push_back(std::move(n));
    return;
  }
  // The first half in the second half's divisions, which then govern the bar.
  for (Node& n : first.children) {
    // Every direct child with a duration is converted, not only notes, so that moves in time keep
    // matching the notes around them: a duration of 2 at divisions 2 becomes 4 at divisions 4.
    if (!n.is_element()) continue;
    Element* duration = xml::first_child(n.element, "duration");
    const std::optional<std::int64_t> d = number_of(duration);
    if (!d) continue;
    if (const auto c = converted_duration(*d, *d1, *d2)) set_text(*duration, std::to_string(*c));
  }
  // The old divisions would contradict the converted durations. An attributes element that held
  // nothing else is then empty and is dropped as well.
  for (Node& n : first.children)
    if (n.is_element() && n.element.name == "attributes")
      std::erase_if(n.element.children, [](const Node& c) { return c.is_element() && c.element.name == "divisions"; });
  std::erase_if(first.children, [](const Node& n) {
    return n.is_element() && n.element.name == "attributes" && n.element.children.empty();
  });
  // Divisions differ here only because the second measure sets its own, so its attributes must
  // come before the first half's converted notes; everything else keeps its order behind them.
  std::vector<Node> front, back;
  for (Node& n : second.children)
    (n.is_element() && n.element.name == "attributes" ? front : back).push_back(std::move(n));
  first.children.insert(first.children.begin(), std::make_move_iterator(front.begin()),
                        std::make_move_iterator(front.end()));
  for (Node& n : back) first.children.push_back(std::move(n));
}

}  // namespace

std::vector<std::uint64_t> join_cut_bars(Element& score, const std::vector<std::uint64_t>& page_starts,
                                         std::vector<std::string>& merge_notes) {
  std::vector<std::reference_wrapper<Element>> parts = xml::children_named(score, "part");
  std::vector<PartBars> bars;
  std::size_t count = 0;
  for (const Element& part : parts) {
    bars.push_back(read_bars(part));
    // The longest part sets the range; a shorter part has no vote on pairs it does not hold.
    count = std::max(count, bars.back().positions.size());
  }
  if (count < 2) return {};
  const std::set<std::uint64_t> starts(page_starts.begin(), page_starts.end());

  std::vector<std::uint64_t> joined, halves;
  for (std::size_t p = 0, c = 1; c < count; c = p + 1) {
    // Only a page start, or a new-system mark in at least one part, makes a pair worth voting on;
    // bars that fit together in mid-system are left alone.
    bool candidate = starts.contains(c);
    for (std::size_t k = 0; k < parts.size() && !candidate; ++k)
      candidate =
          c < bars[k].positions.size() && opens_new_system(parts[k].get().children[bars[k].positions[c]].element);
    if (!candidate) {
      p = c;
      continue;
    }
    // Abstentions count for neither side: if all parts abstain the bars stay apart, and a single
    // no outweighs any number of yes votes.
    bool agrees = false, disagrees = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (c >= bars[k].positions.size()) continue;
      if (const std::optional<bool> v = vote(bars[k], p, c)) (*v ? agrees : disagrees) = true;
    }
    if (agrees && !disagrees) {
      // A repeat between them is a bar line printed inside the bar: the two
      // stay halves of one bar, the second implicit, as notation programs
      // write them.
      bool repeat = false;
      // One part showing the repeat is enough, because the pair must be treated alike in all parts
      // to keep them in step.
      for (std::size_t k = 0; k < parts.size() && !repeat; ++k) {
        const std::vector<Node>& children = parts[k].get().children;
        repeat = c < bars[k].positions.size() &&
                 (has_repeat_barline(children[bars[k].positions[p]].element.children, "right", "backward") ||
                  has_repeat_barline(children[bars[k].positions[c]].element.children, "left", "forward"));
      }
      (repeat ? halves : joined).push_back(p);
      // Steps past both bars so that none belongs to two pairs: after a pair at 0 and 1, the next
      // one looked at is 2 and 3.
      p += 2;
    } else {
      p = c;
    }
  }

  // Notes count measures from 1 and before any join: p = 3 reads "measures 4 and 5".
  for (const std::uint64_t p : joined)
    merge_notes.push_back("measures " + std::to_string(p + 1) + " and " + std::to_string(p + 2) +
                          " are one bar the recognizer cut at a system break; joined");

  for (const std::uint64_t p : halves)
    merge_notes.push_back("measures " + std::to_string(p + 1) + " and " + std::to_string(p + 2) +
                          " are the halves of one bar split by a repeat; the second is written implicit");

  for (std::size_t k = 0; k < parts.size(); ++k) {
    Element& part = parts[k];
    const PartBars& b = bars[k];
    // Done before this part's joins, while the stored positions still hold; setting an attribute
    // moves nothing.
    for (const std::uint64_t p : halves)
      if (p + 1 < b.positions.size()) xml::set_attribute(part.children[b.positions[p + 1]].element, "implicit", "yes");
    // Back to front, because each erase shifts only what follows it. With joins at 1 and 5,
    // removing bar 6 first leaves the positions of bars 1 and 2 valid.
    for (auto it = joined.rbegin(); it != joined.rend(); ++it) {
      const std::size_t p = *it, c = p + 1;
      if (c >= b.positions.size()) continue;
      // Moved out before the erase, which would otherwise destroy it. The first half lies earlier
      // among the children, so its position is unaffected.
      Element second = std::move(part.children[b.positions[c]].element);
      part.children.erase(part.children.begin() + static_cast<std::ptrdiff_t>(b.positions[c]));
      join_measures(part.children[b.positions[p]].element, std::move(second), b.divisions[p], b.divisions[c]);
    }
  }
  // Split halves are not returned: both measures stay, so no later position shifts on their
  // account.
  return joined;
}

}  // namespace kyv::musicxml::merge
