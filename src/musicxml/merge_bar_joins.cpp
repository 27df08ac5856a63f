/*
 * Rejoins bars that were split in two at a page or system break. For each adjacent pair of
 * measures at such a break, the parts vote on whether the two lengths add up to the expected bar;
 * a pair is joined with at least one yes and no vote against. All pairs are chosen before the tree
 * is touched, so the stored child positions and the returned indices refer to the score as it came
 * in. The joins then run from the back, matching divisions where the halves differ.
 */
#include "musicxml/merge_bar_joins.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "core/rounding.hpp"
#include "musicxml/merge_numbers.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The __extension__ mark keeps pedantic builds from warning about the 128-bit type.
__extension__ typedef unsigned __int128 WideUnsigned;

// A length in quarter notes, reduced.
struct Quarters {
  // Kept in lowest terms so that the memberwise comparison compares lengths: 8/2 and 4/1 both
  // become 4 over 1.
  WideUnsigned num = 0;
  WideUnsigned den = 1;
  bool operator==(const Quarters&) const = default;
};

WideUnsigned gcd_of(WideUnsigned a, WideUnsigned b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

// Both arguments zero would divide by zero; the callers pass values of at least 1.
Quarters reduced(WideUnsigned num, WideUnsigned den) {
  const WideUnsigned g = gcd_of(num, den);
  return {num / g, den / g};
}

// These are indices among all children, text and other elements included; elsewhere a bar is
// counted by its place in this list.
std::vector<std::size_t> measure_positions(const Element& part) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < part.children.size(); ++i)
    if (part.children[i].is_element() && part.children[i].element.name == "measure") out.push_back(i);
  return out;
}

// Does not check k, so the caller must keep it below the number of positions.
const Element& measure_at(const Element& part, const std::vector<std::size_t>& positions, std::size_t k) {
  return part.children[positions[k]].element;
}

// The bar length a part prints most often, the first met on a tie.
std::optional<Quarters> commonest_bar(const Element& part) {
  // A list in order of first meeting, because the tie rule depends on that order.
  std::vector<std::pair<Quarters, std::size_t>> counts;
  std::optional<std::int64_t> divisions;
  for (const auto& m : xml::children_named(part, "measure")) {
    // Divisions stay in force until changed, so they carry over bars that state none; bars before
    // the first statement are not counted.
    if (const auto d = divisions_of(m.get().children)) divisions = d;
    const std::optional<std::int64_t> length = measure_length(m.get().children);
    if (!divisions || !length || *divisions < 1 || *length < 1) continue;
    const Quarters q = reduced(WideUnsigned(*length), WideUnsigned(*divisions));
    const auto known = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == q; });
    if (known != counts.end())
      ++known->second;
    else
      counts.emplace_back(q, 1);
  }
  if (counts.empty()) return std::nullopt;
  // max_element returns the first of equal maxima, which gives the tie to the length met first.
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// The bar the time signature in force at measure `p` asks for.
std::optional<Quarters> time_in_force(const Element& part, const std::vector<std::size_t>& positions, std::size_t p) {
  // A later signature replaces an earlier one, and one that does not read leaves the earlier one
  // standing.
  std::optional<Quarters> bar;
  for (std::size_t k = 0; k <= p && k < positions.size(); ++k)
    for (const auto& attributes : xml::children_named(measure_at(part, positions, k), "attributes")) {
      const Element* time = xml::first_child(attributes.get(), "time");
      if (time == nullptr) continue;
      const auto value = [&](std::string_view name) -> std::optional<std::int64_t> {
        const Element* e = xml::first_child(*time, name);
        const std::string* text = e == nullptr ? nullptr : xml::first_text(*e);
        return text == nullptr ? std::nullopt : parse_integer(*text);
      };
      const auto beats = value("beats"), beat_type = value("beat-type");
      // The factor 4 turns beats into quarters: 6/8 becomes 24/8, reduced to 3/1.
      if (beats && beat_type && *beats >= 1 && *beat_type >= 1)
        bar = reduced(WideUnsigned(*beats) * 4, WideUnsigned(*beat_type));
    }
  return bar;
}

// Whether L1/D1 + L2/D2 = E: den(E) x (D1 x L2 + D2 x L1) = num(E) x D1 x D2,
// all positive; none when a product leaves 128 bits.
std::optional<bool> halves_make(const Quarters& e, std::int64_t l1, std::int64_t d1, std::int64_t l2, std::int64_t d2) {
  // Cannot overflow: each factor is below 2^63, so the sum stays below 2^127. The products after
  // it can, and are checked. For a 4/1 bar with halves 4 at 2 divisions and 8 at 4, the sum is 2 x
  // 8 + 4 x 4 = 32, and so is 4 x 2 x 4.
  const WideUnsigned sum = WideUnsigned(d1) * WideUnsigned(l2) + WideUnsigned(d2) * WideUnsigned(l1);
  WideUnsigned left = 0, right = 0;
  if (__builtin_mul_overflow(e.den, sum, &left)) return std::nullopt;
  if (__builtin_mul_overflow(e.num, WideUnsigned(d1), &right)) return std::nullopt;
  if (__builtin_mul_overflow(right, WideUnsigned(d2), &right)) return std::nullopt;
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
std::optional<bool> vote(const Element& part, const std::vector<std::size_t>& positions,
                         const std::optional<Quarters>& commonest, std::size_t p, std::size_t c) {
  const auto l1 = measure_length(measure_at(part, positions, p).children);
  const auto l2 = measure_length(measure_at(part, positions, c).children);
  // Read for each half on its own, since the second may state new divisions.
  const auto d1 = divisions_at(part.children, p), d2 = divisions_at(part.children, c);
  if (!l1 || !l2 || !d1 || !d2) return std::nullopt;
  // The signature comes before the commonest bar, which serves only where no readable signature
  // has been met; with neither, the part abstains.
  std::optional<Quarters> expected = time_in_force(part, positions, p);
  if (!expected) expected = commonest;
  if (!expected) return std::nullopt;
  return halves_make(*expected, *l1, *d1, *l2, *d2);
}

// Takes a null element, so a failed child lookup can be passed straight in. A fraction is cut off,
// 2.7 to 2.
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
  // Nothing is written until the sum is known, so on false the first bar is unchanged and the
  // caller can append the second instead.
  if (!is_whole_measure_rest(first.children) || !is_whole_measure_rest(second.children)) return false;
  Element* note = xml::first_child(first, "note");
  const Element* other = xml::first_child(second, "note");
  const std::optional<std::int64_t> d1 = duration_of(*note);
  std::optional<std::int64_t> d2 = number_of(xml::first_child(*other, "duration"));
  if (!d1 || !d2) return false;
  // The sum is in the first half's divisions: with 2 and 4 divisions, rests of 4 and 8 become 4 +
  // 4 = 8.
  if (d1_div && d2_div && *d1_div != *d2_div) d2 = converted_duration(*d2, *d2_div, *d1_div);
  const std::optional<std::int64_t> sum = d2 ? checked_add(*d1, *d2) : std::nullopt;
  if (!sum) return false;
  set_text(*xml::first_child(*note, "duration"), std::to_string(*sum));
  return true;
}

// The second half comes by value because its children are moved out. The division arguments are
// those in force at each half, or none if unknown.
void join_measures(Element& first, Element second, std::optional<std::int64_t> d1, std::optional<std::int64_t> d2) {
  const std::string* w1 = xml::attribute(first, "width");
  const std::string* w2 = xml::attribute(second, "width");
  double a = 0, b = 0;
  // A joined bar is as wide as both halves; if either width is missing or unusable, the attribute
  // goes, as the first half's width alone would be wrong.
  if (w1 != nullptr && w2 != nullptr && parse_number(xml::trim(*w1), a) && parse_number(xml::trim(*w2), b) &&
      std::isfinite(a) && std::isfinite(b) && std::isfinite(a + b))
    xml::set_attribute(first, "width", number_text(a + b));
  else
    xml::remove_attribute(first, "width");

  if (join_rests(first, second, d1, d2)) return;

  // The break would otherwise end up in the middle of the joined bar.
  std::erase_if(second.children, [](const Node& n) { return n.is_element() && n.element.name == "print"; });
  // With equal or unknown divisions there is nothing to convert, so the contents are simply
  // appended.
  if (!d1 || !d2 || *d1 == *d2) {
    for (Node& n : second.children) first.children.push_back(std::move(n));
    return;
  }
  // The first half in the second half's divisions, which then govern the bar.
  for (Node& n : first.children) {
    if (!n.is_element()) continue;
    // Covers any child with a direct duration, notes as well as backup and forward; going from 2
    // to 4 divisions, a duration of 2 becomes 4.
    Element* duration = xml::first_child(n.element, "duration");
    const std::optional<std::int64_t> d = number_of(duration);
    if (!d) continue;
    if (const auto c = converted_duration(*d, *d1, *d2)) set_text(*duration, std::to_string(*c));
  }
  for (Node& n : first.children)
    if (n.is_element() && n.element.name == "attributes")
      std::erase_if(n.element.children, [](const Node& c) { return c.is_element() && c.element.name == "divisions"; });
  // Attributes that held nothing but the divisions just removed are dropped.
  std::erase_if(first.children, [](const Node& n) {
    return n.is_element() && n.element.name == "attributes" && n.element.children.empty();
  });
  // The second half's attributes move to the start of the bar, because the first half's durations
  // are now counted in its divisions.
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
  std::vector<std::vector<std::size_t>> positions;
  std::size_t count = 0;
  for (const Element& part : parts) {
    positions.push_back(measure_positions(part));
    // Parts may differ in length; the longest sets the range, and shorter ones are skipped where
    // they have no bar c.
    count = std::max(count, positions.back().size());
  }
  if (count < 2) return {};
  std::vector<std::optional<Quarters>> commonest;
  for (const Element& part : parts) commonest.push_back(commonest_bar(part));

  std::vector<std::uint64_t> joined;
  for (std::size_t p = 0, c = 1; c < count; c = p + 1) {
    bool candidate = std::find(page_starts.begin(), page_starts.end(), c) != page_starts.end();
    // One part's new-system mark is enough to make the pair a candidate.
    for (std::size_t k = 0; k < parts.size() && !candidate; ++k)
      candidate = c < positions[k].size() && opens_new_system(measure_at(parts[k], positions[k], c));
    if (!candidate) {
      p = c;
      continue;
    }
    bool agrees = false, disagrees = false;
    // Abstaining parts set neither flag, so a pair on which every part abstains stays apart.
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (c >= positions[k].size()) continue;
      if (const std::optional<bool> v = vote(parts[k], positions[k], commonest[k], p, c))
        (*v ? agrees : disagrees) = true;
    }
    if (agrees && !disagrees) {
      joined.push_back(p);
      // Steps past both halves, so a joined bar is not joined again: after bars 3 and 4 the next
      // pair is 5 and 6.
      p += 2;
    } else {
      p = c;
    }
  }

  for (const std::uint64_t p : joined)
    merge_notes.push_back("measures " + std::to_string(p + 1) + " and " + std::to_string(p + 2) +
                          " are one bar the recognizer cut at a system break; joined");

  for (std::size_t k = 0; k < parts.size(); ++k) {
    Element& part = parts[k];
    const std::vector<std::size_t>& at = positions[k];
    // From the back, since erasing a measure shifts the children after it while the earlier
    // positions stay valid.
    for (auto it = joined.rbegin(); it != joined.rend(); ++it) {
      const std::size_t p = *it, c = p + 1;
      if (c >= at.size()) continue;
      // Must come before the erase, while both measures still stand at their counted places.
      const std::optional<std::int64_t> d1 = divisions_at(part.children, p), d2 = divisions_at(part.children, c);
      // Moved out first because the erase destroys the node; at[p] lies before at[c] and still
      // points to the first half.
      Element second = std::move(part.children[at[c]].element);
      part.children.erase(part.children.begin() + static_cast<std::ptrdiff_t>(at[c]));
      join_measures(part.children[at[p]].element, std::move(second), d1, d2);
    }
  }
  return joined;
}

}  // namespace kyv::musicxml::merge
