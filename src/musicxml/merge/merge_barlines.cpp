/*
 * Reads repeats and endings off bar lines into records, and writes records back without
 * overwriting signs already there. To align the parts it first shifts forward repeats from right
 * to left bar lines, then draws one agreed record per measure position and side from all parts and
 * gives it to each. The shift has to come first, or the same repeat would be counted at the end of
 * a measure in one part and at its start in another. Repeats are settled by majority, endings only
 * when the parts showing one do not differ.
 */
#include "musicxml/merge/merge_barlines.hpp"

#include <algorithm>

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

using xml::named;

// One body serves mutable and const measures, and the pointer returned is const or not to match.
// It searches from the end, so the last match wins.
template <class NodeT>
auto* last_barline(std::span<NodeT> measure, std::string_view location) {
  for (std::size_t i = measure.size(); i-- > 0;) {
    auto& n = measure[i];
    if (!named(n, "barline")) continue;
    const std::string* at = xml::attribute(n.element, "location");
    if (at != nullptr && *at == location) return &n.element;
  }
  // The cast gives this return the same pointer type as the one in the loop, as auto deduction
  // requires. front() sits inside decltype and is never evaluated, so an empty span is fine.
  return static_cast<decltype(&measure.front().element)>(nullptr);
}

// Null passes through as none, which lets read_barline chain it onto first_child without a check.
std::optional<std::string> attribute_value(const Element* e, std::string_view name) {
  if (e == nullptr) return std::nullopt;
  const std::string* v = xml::attribute(*e, name);
  if (v == nullptr) return std::nullopt;
  return *v;
}

// Needs ending_type to be present, since it is dereferenced; a missing number is written as "1".
Element ending_element(const BarlineRecord& record) {
  Element ending;
  ending.name = "ending";
  ending.attributes = {{"type", *record.ending_type}, {"number", record.ending_number.value_or("1")}};
  return ending;
}

// Needs repeat_direction to be present.
Element repeat_element(const BarlineRecord& record) {
  Element repeat;
  repeat.name = "repeat";
  repeat.attributes = {{"direction", *record.repeat_direction}};
  return repeat;
}

bool is_forward_repeat(const Node& n) {
  if (!named(n, "repeat")) return false;
  const std::string* d = xml::attribute(n.element, "direction");
  return d != nullptr && *d == "forward";
}

// The pointers aim into part.children and stay valid only until that vector changes; edits inside
// a measure do not disturb them.
std::vector<Element*> measures_of(Element& part) {
  std::vector<Element*> out;
  for (Node& n : part.children)
    if (named(n, "measure")) out.push_back(&n.element);
  return out;
}

void move_forward_repeats(Element& measure) {
  const BarlineRecord right = read_barline(find_barline(std::span<Node>(measure.children), "right"));
  // An absent direction also compares unequal to "forward", so a measure with no right bar line or
  // no repeat there leaves here.
  if (right.repeat_direction != "forward") return;
  BarlineRecord forward;
  forward.repeat_direction = "forward";
  // A left bar line that already has a repeat keeps it; the right one gives up its forward repeat
  // all the same.
  put_barline(measure, "left", forward);
  // Looked up again because put_barline may have inserted a child, which can move the whole vector
  // and leave older pointers dangling.
  Element* bar = find_barline(std::span<Node>(measure.children), "right");
  if (bar == nullptr || std::none_of(bar->children.begin(), bar->children.end(), is_forward_repeat)) return;
  std::erase_if(bar->children, is_forward_repeat);
  // A bar line that still shows a style, an ending or another element stays; one left with no
  // element is removed whole.
  if (std::any_of(bar->children.begin(), bar->children.end(), [](const Node& n) { return n.is_element(); })) return;
  for (std::size_t i = measure.children.size(); i-- > 0;)
    if (&measure.children[i].element == bar) {
      measure.children.erase(measure.children.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
}

// The default "1" makes an unnumbered ending agree with one numbered 1 in another part.
std::optional<EndingKey> ending_key(const BarlineRecord& r) {
  if (!r.ending_type) return std::nullopt;
  return EndingKey{*r.ending_type, r.ending_number.value_or("1")};
}

// Bar style is left unset, so the alignment never spreads one part's style to the others.
BarlineRecord agreed(const std::vector<std::optional<std::string>>& directions,
                     const std::vector<std::optional<EndingKey>>& endings) {
  BarlineRecord r;
  r.repeat_direction = majority_value(directions);
  if (const auto key = unanimous_ending(endings)) {
    r.ending_type = key->first;
    r.ending_number = key->second;
  }
  return r;
}

}  // namespace

BarlineRecord read_barline(const Element* barline) {
  BarlineRecord r;
  // Null gives an empty record, so the result of find_barline can be passed in directly.
  if (barline == nullptr) return r;
  r.repeat_direction = attribute_value(xml::first_child(*barline, "repeat"), "direction");
  const Element* ending = xml::first_child(*barline, "ending");
  r.ending_type = attribute_value(ending, "type");
  r.ending_number = attribute_value(ending, "number");
  if (const Element* style = xml::first_child(*barline, "bar-style"))
    if (const std::string* text = xml::first_text(*style)) r.bar_style = *text;
  return r;
}

Element* find_barline(std::span<Node> measure, std::string_view location) { return last_barline(measure, location); }
const Element* find_barline(std::span<const Node> measure, std::string_view location) {
  return last_barline(measure, location);
}

std::optional<std::string> starting_ending_number(std::span<const Node> measure) {
  const BarlineRecord left = read_barline(find_barline(measure, "left"));
  if (left.ending_type != "start") return std::nullopt;
  return left.ending_number.value_or("1");
}

Element barline_element(std::string_view location, const BarlineRecord& record) {
  Element bar;
  bar.name = "barline";
  bar.attributes = {{"location", std::string(location)}};
  if (record.bar_style) {
    Element style;
    style.name = "bar-style";
    style.children.push_back(Node::of_text(*record.bar_style));
    bar.children.push_back(Node::of_element(std::move(style)));
  }
  if (record.ending_type) bar.children.push_back(Node::of_element(ending_element(record)));
  if (record.repeat_direction) bar.children.push_back(Node::of_element(repeat_element(record)));
  return bar;
}

void insert_barline(Element& measure, Element barline) {
  const std::string* location = xml::attribute(barline, "location");
  auto& c = measure.children;
  std::size_t at = 0;
  if (location != nullptr && *location == "left") {
    // Text between elements is skipped, and the first element other than attributes ends the
    // search. With attributes, attributes, note the place is 2; with no leading attributes it is
    // 0.
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i].is_text()) continue;
      if (c[i].element.name != "attributes") break;
      at = i + 1;
    }
  } else {
    at = c.size();
    // The same search from the back: with note, print the place is 1, ahead of the print. A bar
    // line without a location is placed this way too.
    for (std::size_t i = c.size(); i-- > 0;) {
      if (c[i].is_text()) continue;
      if (c[i].element.name != "print") break;
      at = i;
    }
  }
  xml::insert_child(measure, at, Node::of_element(std::move(barline)));
}

void order_barline_children(Element& barline) {
  std::vector<Node> rest;
  std::optional<Node> style, ending, repeat;
  // Only the first of each kind is singled out; a second ending or repeat counts as any other
  // child and keeps its order among the rest.
  for (Node& n : barline.children) {
    if (!style && named(n, "bar-style"))
      style = std::move(n);
    else if (!ending && named(n, "ending"))
      ending = std::move(n);
    else if (!repeat && named(n, "repeat"))
      repeat = std::move(n);
    else
      rest.push_back(std::move(n));
  }
  // By now each child has been moved into a holder, so the cleared list can be refilled in the new
  // order.
  barline.children.clear();
  if (style) barline.children.push_back(std::move(*style));
  for (Node& n : rest) barline.children.push_back(std::move(n));
  if (ending) barline.children.push_back(std::move(*ending));
  if (repeat) barline.children.push_back(std::move(*repeat));
}

void put_barline(Element& measure, std::string_view location, const BarlineRecord& record) {
  // The usual case in align_barlines, where most measures have no agreed sign; without this return
  // each would gain a bare bar line.
  if (!record.repeat_direction && !record.ending_type) return;
  Element* bar = find_barline(std::span<Node>(measure.children), location);
  if (bar == nullptr) {
    insert_barline(measure, barline_element(location, record));
    return;
  }
  if (record.ending_type && xml::first_child(*bar, "ending") == nullptr)
    bar->children.push_back(Node::of_element(ending_element(record)));
  if (record.repeat_direction && xml::first_child(*bar, "repeat") == nullptr)
    bar->children.push_back(Node::of_element(repeat_element(record)));
  // An ending may just have been appended behind an existing repeat, so the order is restored each
  // time.
  order_barline_children(*bar);
}

// Looks at every bar line at the location and every repeat in it, whereas read_barline sees just
// the first repeat of one bar line.
bool has_repeat_barline(std::span<const Node> measure, std::string_view location, std::string_view direction) {
  for (const Node& n : measure) {
    if (!named(n, "barline")) continue;
    const std::string* at = xml::attribute(n.element, "location");
    if (at == nullptr || *at != location) continue;
    for (const auto& repeat : xml::children_named(n.element, "repeat")) {
      const std::string* d = xml::attribute(repeat.get(), "direction");
      if (d != nullptr && *d == direction) return true;
    }
  }
  return false;
}

std::optional<std::string> majority_value(const std::vector<std::optional<std::string>>& values) {
  std::vector<std::pair<std::optional<std::string>, std::size_t>> tally;
  for (const auto& v : values) {
    // An absent value is tallied like any other, so parts without a sign vote against it.
    const auto known = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == v; });
    if (known != tally.end())
      ++known->second;
    else
      tally.emplace_back(v, 1);
  }
  if (tally.empty()) return std::nullopt;
  std::stable_sort(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const auto& [best, count] = tally.front();
  // After the sort a tie for first place shows in the second entry. Forward, forward, none gives
  // forward; forward, forward, none, none gives nothing; a sign in a single part never carries.
  if (!best || count < 2 || (tally.size() > 1 && tally[1].second == count)) return std::nullopt;
  return best;
}

std::optional<EndingKey> unanimous_ending(const std::vector<std::optional<EndingKey>>& values) {
  std::optional<EndingKey> agreed;
  for (const auto& v : values) {
    // Parts without an ending have no say here, unlike in majority_value: one part's "start 1"
    // among blanks is adopted, while "start 1" and "start 2" together give none.
    if (!v) continue;
    if (agreed && *agreed != *v) return std::nullopt;
    agreed = v;
  }
  return agreed;
}

// The measure pointers stay valid throughout, because from here on only the children of measures
// change, never those of a part.
void align_barlines(std::vector<std::reference_wrapper<Element>> parts) {
  std::vector<std::vector<Element*>> measures;
  for (Element& part : parts) {
    for (Element* m : measures_of(part)) move_forward_repeats(*m);
    measures.push_back(measures_of(part));
  }
  std::size_t n = 0;
  for (const auto& m : measures) n = std::max(n, m.size());
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::optional<std::string>> left_directions, right_directions;
    std::vector<std::optional<EndingKey>> left_endings, right_endings;
    for (const auto& m : measures) {
      // A part that has ended neither votes at this position nor receives anything.
      if (k >= m.size()) continue;
      const std::span<const Node> children(m[k]->children);
      const BarlineRecord left = read_barline(find_barline(children, "left"));
      const BarlineRecord right = read_barline(find_barline(children, "right"));
      left_directions.push_back(left.repeat_direction);
      right_directions.push_back(right.repeat_direction);
      left_endings.push_back(ending_key(left));
      right_endings.push_back(ending_key(right));
    }
    // Both records are settled from all parts before any is written, so the result does not depend
    // on the order of the parts.
    const BarlineRecord left = agreed(left_directions, left_endings);
    const BarlineRecord right = agreed(right_directions, right_endings);
    for (const auto& m : measures) {
      if (k >= m.size()) continue;
      put_barline(*m[k], "left", left);
      put_barline(*m[k], "right", right);
    }
  }
}

}  // namespace kyv::musicxml::merge
