/*
 * Brings the parts to the same system breaks, marks where later pages begin, and adds a first
 * ending where a backward repeat runs straight into a later one. System breaks are settled by a
 * vote on how many there are and then on where each one falls. Page marking takes positions
 * counted before the bar joins and shifts them to fit the joined score; it replaces the print
 * elements of a page's first measure, including a system mark set there earlier. The ending repair
 * works part by part between two alignments of the bar lines.
 */
#include "musicxml/merge/merge_breaks.hpp"

#include <algorithm>
#include <map>
#include <ostream>
#include <span>

#include "musicxml/merge/merge_barlines.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

bool is_system_break(const Node& n) {
  if (!walk::is_named(n, "print")) return false;
  const std::string* v = xml::attribute(n.element, "new-system");
  return v != nullptr && *v == "yes";
}

bool holds_system_break(const Element& measure) {
  return std::any_of(measure.children.begin(), measure.children.end(), is_system_break);
}

// The value seen most often; the smallest on a tie.
std::size_t most_frequent(const std::map<std::size_t, std::size_t>& tally) {
  // The tally must hold an entry, since begin() is dereferenced. The map runs in ascending order
  // and only a higher count replaces the best, which is what makes the smallest value win a tie.
  std::size_t best = tally.begin()->first, best_count = 0;
  for (const auto& [value, count] : tally)
    if (count > best_count) {
      best = value;
      best_count = count;
    }
  return best;
}

Element print_mark(const std::string& attribute) {
  Element print;
  print.name = "print";
  print.attributes = {{attribute, "yes"}};
  return print;
}

// The number is fixed at 1 because only first endings are ever made here.
Element ending(const char* type) {
  Element e;
  e.name = "ending";
  e.attributes = {{"type", type}, {"number", "1"}};
  return e;
}

// Volta 1 opened or closed on the measure's bar line at `location`.
void put_first_ending(Element& measure, const char* location, const char* type) {
  if (Element* bar = find_barline(std::span<Node>(measure.children), location)) {
    // An ending of whatever type or number already on the bar line is left as it is.
    if (xml::first_child(*bar, "ending") != nullptr) return;
    bar->children.push_back(Node::of_element(ending(type)));
    order_barline_children(*bar);
    return;
  }
  BarlineRecord record;
  record.ending_type = type;
  record.ending_number = "1";
  insert_barline(measure, barline_element(location, record));
}

// Checks each left bar line of the measure, not just the last one that find_barline would return.
bool opens_forward_repeat(const Element& measure) {
  for (const Node& n : measure.children) {
    if (!walk::is_named(n, "barline")) continue;
    const std::string* at = xml::attribute(n.element, "location");
    if (at != nullptr && *at == "left" && read_barline(&n.element).repeat_direction == "forward") return true;
  }
  return false;
}

// Looks at each pair of neighbours for a backward repeat followed by the start of an ending when
// no first ending came before. If measure 4 repeats back and measure 5 starts an ending, measure 4
// becomes volta 1 and measure 5 volta 2.
void repair_part_voltas(Element& part, std::ostream* trace) {
  std::vector<Element*> measures = walk::elements_named(part, "measure");
  for (std::size_t k = 1; k < measures.size(); ++k) {
    Element& before = *measures[k - 1];
    Element& after = *measures[k];
    const BarlineRecord right = read_barline(find_barline(std::span<const Node>(before.children), "right"));
    if (right.repeat_direction != "backward") continue;
    // An ending already closes at this repeat, so there is no gap to fill.
    if (right.ending_type == "stop" || right.ending_type == "discontinue") continue;
    // A forward repeat opens a new section, so the ending there does not belong to the repeat
    // before it.
    if (opens_forward_repeat(after)) continue;
    const std::optional<std::string> number = starting_ending_number(after.children);
    if (!number) continue;
    bool first_exists = false;
    // Searches from the start of the part up to the measure with the repeat, so a volta 1 added by
    // this loop counts for later pairs. The following measure is left out: its own ending may read
    // "1" and is renumbered below.
    for (std::size_t i = 0; i < k && !first_exists; ++i)
      first_exists = starting_ending_number(measures[i]->children) == "1";
    if (first_exists) continue;
    if (trace != nullptr)
      *trace << "volta-repair: " << walk::part_label(part) << " m" << k << " backward + m" << k + 1 << " volta start "
             << *number << " \u2192 synthesise volta 1 on m" << k << ", renumber m" << k + 1 << " to 2\n";
    put_first_ending(before, "left", "start");
    put_first_ending(before, "right", "stop");
    // Looked up afresh in the following measure; only an ending of type start is renumbered, one
    // that closes keeps its number.
    if (Element* bar = find_barline(std::span<Node>(after.children), "left"))
      if (Element* e = xml::first_child(*bar, "ending")) {
        const std::string* type = xml::attribute(*e, "type");
        if (type != nullptr && *type == "start") xml::set_attribute(*e, "number", "2");
      }
  }
}

std::vector<std::reference_wrapper<Element>> part_refs(Element& merged) { return xml::children_named(merged, "part"); }

}  // namespace

void settle_system_breaks(Element& merged) {
  const std::vector<Element*> parts = walk::elements_named(merged, "part");
  // A single part has nothing to be compared with, so its marks stand.
  if (parts.size() < 2) return;
  std::vector<std::vector<std::size_t>> marks;
  for (Element* part : parts) {
    std::vector<std::size_t>& list = marks.emplace_back();
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    for (std::size_t u = 0; u < measures.size(); ++u)
      if (holds_system_break(*measures[u])) list.push_back(u);
  }
  std::map<std::size_t, std::size_t> counts;
  // Parts without any mark do not vote, or a few marked parts could be outvoted into having no
  // breaks at all.
  for (const auto& list : marks)
    if (!list.empty()) ++counts[list.size()];
  if (counts.empty()) return;
  const std::size_t c = most_frequent(counts);
  std::vector<std::size_t> consensus;
  // Only parts with exactly c marks vote on places, so the m-th mark means the same break in each.
  // Marks at 4,8 / 4,9 / 4,8 / 4 give c = 2 and the places 4 and 8. At least one list has c marks,
  // so the tally is never empty.
  for (std::size_t m = 0; m < c; ++m) {
    std::map<std::size_t, std::size_t> at;
    for (const auto& list : marks)
      if (list.size() == c) ++at[list[m]];
    consensus.push_back(most_frequent(at));
  }
  for (Element* part : parts) {
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    for (std::size_t u = 0; u < measures.size(); ++u) {
      Element& measure = *measures[u];
      const bool wanted = std::find(consensus.begin(), consensus.end(), u) != consensus.end();
      const bool marked = holds_system_break(measure);
      // The whole print element goes, with whatever else it holds.
      if (!wanted && marked) walk::remove_children_if(measure, is_system_break);
      if (wanted && !marked) xml::insert_child(measure, 0, Node::of_element(print_mark("new-system")));
    }
  }
}

void mark_page_starts(Element& merged, const std::vector<PageStart>& page_starts,
                      const std::vector<std::uint64_t>& joined, const std::vector<bool>& page_breaks,
                      const std::vector<PageLayout>& layouts, const std::vector<ScalingRatio>& scales) {
  std::vector<std::vector<Element>> page_layouts;
  // Every page gets a list, even an empty one, so that the index stays the page number. Kind 0
  // drops the page's layouts, kind 2 rescales them, and any other kind takes them unchanged.
  for (std::size_t p = 0; p < layouts.size(); ++p) {
    std::vector<Element>& list = page_layouts.emplace_back();
    const ScalingRatio scale = p < scales.size() ? scales[p] : ScalingRatio{};
    if (scale.kind == 0) continue;
    list = layouts[p].layouts;
    if (scale.kind == 2)
      for (Element& e : list) scale_numbers(e, scale.factor);
  }
  std::vector<PageStart> starts;
  for (PageStart start : page_starts) {
    // The page's first measure was joined to the bar before it, so the page now begins inside a
    // bar and gets no mark.
    if (std::any_of(joined.begin(), joined.end(), [&](std::uint64_t j) { return j + 1 == start.first_measure; }))
      continue;
    // Each join wholly before the page removed one measure: with joins at 3 and 9, a page starting
    // at 8 moves to 7, and one starting at 10 has already been dropped above.
    start.first_measure -= static_cast<std::uint64_t>(
        std::count_if(joined.begin(), joined.end(), [&](std::uint64_t j) { return j + 1 < start.first_measure; }));
    starts.push_back(start);
  }
  if (starts.size() < 2) return;
  const std::vector<Element*> parts = walk::elements_named(merged, "part");
  // Starts at 1 because the first remaining page opens the score and needs no break.
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const std::uint64_t p = starts[i].page;
    // A page beyond the end of page_breaks counts as a new page.
    const bool new_page = p >= page_breaks.size() || page_breaks[p];
    for (Element* part : parts) {
      const std::vector<Element*> measures = walk::elements_named(*part, "measure");
      if (starts[i].first_measure >= measures.size()) continue;
      Element& measure = *measures[starts[i].first_measure];
      // Earlier prints are cleared first, so that the measure ends up with one print carrying both
      // the break and the layouts.
      walk::remove_children_if(measure, [](const Node& n) { return walk::is_named(n, "print"); });
      Element print = print_mark(break_word(new_page));
      if (p < page_layouts.size())
        for (const Element& layout : page_layouts[p]) print.children.push_back(Node::of_element(layout));
      xml::insert_child(measure, 0, Node::of_element(std::move(print)));
    }
  }
}

void repair_voltas(Element& merged, std::ostream* trace) {
  if (xml::first_child(merged, "part") == nullptr) return;
  // The first pass gives the parts common repeats and endings for the repair to judge by; the
  // second carries the added voltas to parts where the repair did not apply.
  align_barlines(part_refs(merged));
  for (Element* part : walk::elements_named(merged, "part")) repair_part_voltas(*part, trace);
  align_barlines(part_refs(merged));
}

}  // namespace kyv::musicxml::merge
