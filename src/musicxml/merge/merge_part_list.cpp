/*
 * Turns the flat run of <part-group> marks in a part list into spans of score-part indices and
 * back, and keeps ids consistent when parts are added or renumbered. rebuild_part_list reads the
 * page's spans through read_part_list, adjusts them for every inserted score-part, adds the
 * reference groups and then writes the whole list anew. renumber_parts assigns ids by position and
 * passes each score-part with its part to renumber_instruments, which must see the old instrument
 * ids to map the references.
 */
#include "musicxml/merge/merge_part_list.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

using xml::named;

// A start still waiting for its stop: `first` is the number of score-parts seen before it, `order`
// its rank among the starts.
struct OpenGroup {
  std::string number;
  Element start;
  std::uint64_t first = 0;
  std::size_t order = 0;
};

// Groups are collected in the order of their stops; `order` lets read_part_list sort them back
// into the order of their starts.
struct Ordered {
  std::size_t order;
  PartGroupSpan span;
};

// A group as it stands in the rebuilt list.
void set_number(Element& group, std::size_t number) { xml::set_attribute(group, "number", std::to_string(number)); }

}  // namespace

bool is_percussion_part(const Element& part) {
  for (const Node& m : part.children) {
    if (!named(m, "measure")) continue;
    for (const Node& a : m.element.children) {
      if (!named(a, "attributes")) continue;
      const Element* clef = xml::first_child(a.element, "clef");
      if (clef == nullptr) continue;
      const Element* sign = xml::first_child(*clef, "sign");
      const std::string* text = sign == nullptr ? nullptr : xml::first_text(*sign);
      // The first clef decides either way, so a later percussion clef does not change the answer;
      // a first clef without a sign gives false.
      return text != nullptr && xml::trim(*text) == "percussion";
    }
  }
  return false;
}

std::vector<std::size_t> percussion_part_indices(const Element& root) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  for (const Node& n : root.children) {
    if (!named(n, "part")) continue;
    if (is_percussion_part(n.element)) out.push_back(i);
    // Counts <part> children only, so the index is a part position and not a position among all
    // children.
    ++i;
  }
  return out;
}

std::vector<PartGroupSpan> read_part_list(const Element& part_list) {
  std::uint64_t score_parts = 0;
  std::size_t starts = 0;
  std::vector<OpenGroup> open;
  std::vector<Ordered> closed;
  for (const Node& n : part_list.children) {
    if (named(n, "score-part")) {
      ++score_parts;
      continue;
    }
    if (!named(n, "part-group")) continue;
    const Element& group = n.element;
    const std::string* type = xml::attribute(group, "type");
    if (type == nullptr) continue;
    const std::string* number_attribute = xml::attribute(group, "number");
    const std::string number = number_attribute == nullptr ? "1" : *number_attribute;
    if (*type == "start") {
      open.push_back({number, group, score_parts, starts++});
    } else if (*type == "stop") {
      // Searched from the back so that, of nested groups sharing a number, the innermost is closed
      // first.
      const auto match =
          std::find_if(open.rbegin(), open.rend(), [&](const OpenGroup& g) { return g.number == number; });
      if (match == open.rend()) continue;
      OpenGroup g = std::move(*match);
      // A reverse iterator's base() lies one element further on, so next() is needed to erase the
      // matched element itself.
      open.erase(std::next(match).base());
      // A group around no score-part is discarded, though its start is still used up. The test
      // also ensures score_parts is at least 1 before the subtraction. A start before the first
      // score-part and a stop after the third give the span 0 to 2.
      if (g.first < score_parts) closed.push_back({g.order, {g.first, score_parts - 1, std::move(g.start), group}});
    }
  }
  std::stable_sort(closed.begin(), closed.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
  std::vector<PartGroupSpan> out;
  out.reserve(closed.size());
  for (Ordered& c : closed) out.push_back(std::move(c.span));
  return out;
}

void rebuild_part_list(Element& part_list, const std::vector<InsertedScorePart>& inserted,
                       const std::vector<PartGroupSpan>& reference_groups, const std::vector<std::uint64_t>& kept) {
  std::vector<Element> score_parts;
  for (const Node& n : part_list.children)
    if (named(n, "score-part")) score_parts.push_back(n.element);
  std::vector<PartGroupSpan> spans = read_part_list(part_list);

  std::map<std::uint64_t, std::uint64_t> placed;  // reference position -> index in the page
  for (const auto& [position, score_part] : inserted) {
    // A position past the end is clamped, which appends the score-part. Positions must ascend: an
    // insertion further down leaves the indices already in `placed` valid.
    const std::uint64_t l = std::min<std::uint64_t>(position, score_parts.size());
    score_parts.insert(score_parts.begin() + static_cast<std::ptrdiff_t>(l), score_part);
    placed[position] = l;
    std::vector<PartGroupSpan> moved;
    for (PartGroupSpan& s : spans) {
      if (s.last < l) {
        moved.push_back(std::move(s));
      } else if (s.first >= l) {
        ++s.first;
        ++s.last;
        moved.push_back(std::move(s));
      } else {
        // The insertion falls inside the group, which is split around it; a half with fewer than
        // two score-parts is dropped. Span 0 to 3 with l = 2 becomes 0 to 1 and 3 to 4; with l = 1
        // only 2 to 4 remains. Start and stop are copied because both halves may need them.
        if (l - s.first >= 2) moved.push_back({s.first, l - 1, s.start, s.stop});
        if (s.last - l + 1 >= 2) moved.push_back({l + 1, s.last + 1, s.start, s.stop});
      }
    }
    spans = std::move(moved);
  }

  // Maps a reference position to an index in the rebuilt list. A kept position is returned
  // unchanged; one neither inserted nor kept has no index, and a group ending there is not added.
  const auto translate = [&](std::uint64_t position) -> std::optional<std::uint64_t> {
    if (const auto at = placed.find(position); at != placed.end()) return at->second;
    if (std::find(kept.begin(), kept.end(), position) != kept.end()) return position;
    return std::nullopt;
  };
  for (const PartGroupSpan& group : reference_groups) {
    const std::optional<std::uint64_t> first = translate(group.first);
    const std::optional<std::uint64_t> last = translate(group.last);
    // A group whose ends fall out of order or past the list could not be
    // written as a start before its stop.
    if (!first || !last || *first > *last || *last >= score_parts.size()) continue;
    // Only the ends are compared, so a group of the page wins over a reference group with the same
    // extent, whatever their symbols.
    const bool known = std::any_of(spans.begin(), spans.end(),
                                   [&](const PartGroupSpan& s) { return s.first == *first && s.last == *last; });
    if (!known) spans.push_back({*first, *last, group.start, group.stop});
  }

  // With equal starts the wider group comes first, so the outer group opens before the inner one
  // and gets the lower number.
  std::stable_sort(spans.begin(), spans.end(), [](const PartGroupSpan& a, const PartGroupSpan& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.last > b.last;
  });
  // Built from score-parts and groups alone; other children of the old list are not carried over.
  std::vector<Node> children;
  for (std::size_t i = 0; i < score_parts.size(); ++i) {
    for (std::size_t k = 0; k < spans.size(); ++k)
      if (spans[k].first == i) {
        Element start = spans[k].start;
        set_number(start, k + 1);
        children.push_back(Node::of_element(std::move(start)));
      }
    children.push_back(Node::of_element(std::move(score_parts[i])));
    // Stops run in reverse number order so that inner groups close first. Spans 0 to 3 and 2 to 3
    // get numbers 1 and 2, and after the last score-part stop 2 precedes stop 1.
    for (std::size_t k = spans.size(); k-- > 0;)
      if (spans[k].last == i) {
        Element stop = spans[k].stop;
        set_number(stop, k + 1);
        children.push_back(Node::of_element(std::move(stop)));
      }
  }
  part_list.children = std::move(children);
}

void renumber_instruments(Element& score_part, const std::string& part_id, Element* part) {
  std::map<std::string, std::string> renamed;
  std::size_t count = 0;
  for (Node& n : score_part.children) {
    if (!named(n, "score-instrument") || xml::attribute(n.element, "id") == nullptr) continue;
    const std::string fresh = part_id + "-I" + std::to_string(++count);
    // On a duplicate old id the first instrument keeps the mapping. An instrument without an id is
    // skipped and uses up no number.
    renamed.try_emplace(*xml::attribute(n.element, "id"), fresh);
    xml::set_attribute(n.element, "id", fresh);
  }
  const std::string first = part_id + "-I1";
  const auto refer = [&](Element& e) {
    const std::string* id = xml::attribute(e, "id");
    if (id == nullptr) return;
    const auto at = renamed.find(*id);
    xml::set_attribute(e, "id", at != renamed.end() ? at->second : first);
  };
  for (Node& child : score_part.children) {
    // The instruments already carry new ids; looking those up among the old ones could send
    // "P2-I2" to the fallback "P2-I1".
    if (!child.is_element() || child.element.name == "score-instrument" || child.element.name == "player") continue;
    refer(child.element);
    for (Node& grandchild : child.element.children)
      if (grandchild.is_element()) refer(grandchild.element);
  }
  if (part == nullptr) return;
  const auto refer_sound = [&](Element& sound) {
    for (Node& c : sound.children)
      if (c.is_element()) refer(c.element);
  };
  for (Node& m : part->children) {
    if (!named(m, "measure")) continue;
    for (Node& e : m.element.children) {
      if (named(e, "note")) {
        for (auto& instrument : xml::children_named(e.element, "instrument")) refer(instrument.get());
      } else if (named(e, "sound")) {
        refer_sound(e.element);
      } else if (named(e, "direction")) {
        for (auto& sound : xml::children_named(e.element, "sound")) refer_sound(sound.get());
      }
    }
  }
}

void renumber_parts(Element& root) {
  std::vector<std::pair<std::string, Element*>> parts;  // old id, part
  for (Node& n : root.children) {
    if (!named(n, "part")) continue;
    const std::string* id = xml::attribute(n.element, "id");
    // The old id is saved before it is overwritten, because the score-parts below are matched to
    // their parts by it.
    parts.emplace_back(id == nullptr ? std::string() : *id, &n.element);
    xml::set_attribute(n.element, "id", "P" + std::to_string(parts.size()));
  }
  Element* part_list = xml::first_child(root, "part-list");
  if (part_list == nullptr) return;
  std::size_t m = 0;
  for (Node& n : part_list->children) {
    if (!named(n, "score-part")) continue;
    ++m;
    const std::string* old = xml::attribute(n.element, "id");
    Element* part = nullptr;
    if (old != nullptr) {
      const auto match = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == *old; });
      if (match != parts.end()) part = match->second;
    }
    // Without a match by id, the part at the same position is taken, if there is one.
    if (part == nullptr && m <= parts.size()) part = parts[m - 1].second;
    const std::string id = "P" + std::to_string(m);
    xml::set_attribute(n.element, "id", id);
    renumber_instruments(n.element, id, part);
  }
}

std::size_t insert_empty_part(Element& root, std::size_t index) {
  std::size_t count = 0, at = root.children.size();
  for (std::size_t i = 0; i < root.children.size(); ++i)
    if (named(root.children[i], "part")) {
      if (count == index) at = i;
      ++count;
    }
  root.children.insert(root.children.begin() + static_cast<std::ptrdiff_t>(at),
                       Node::of_element(Element{"part", {}, {}}));
  // With three parts, index 1 returns 1, while index 5 inserts at the end and returns 3.
  return std::min(count, index);
}

std::string note_part_symbol(const Element* part_symbol) {
  if (part_symbol == nullptr) return {};
  // Held in a local because `word` is a view into it.
  const std::string text = xml::text_of(*part_symbol);
  const std::string_view word = xml::trim(text);
  return word == "brace" || word == "bracket" ? std::string(word) : std::string();
}

}  // namespace kyv::musicxml::merge
