/*
 * Settles what the <attributes> of the merged parts declare, in separate passes that edit the tree
 * in place. The passes that fill openings and unify staff counts add children through
 * insert_attribute_child, which keeps the schema order. The passes that remove times, clefs and
 * keys rebuild each child list and then drop the <attributes> they emptied themselves, leaving
 * alone those that were empty before. Flags handed in from outside are matched to parts and
 * measures by position.
 */
#include "musicxml/merge/merge_signatures.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The children of <attributes> in the order the schema gives them.
constexpr std::array<std::string_view, 14> kAttributesOrder = {
    "footnote",    "level", "divisions",     "key",       "time",     "staves",    "part-symbol",
    "instruments", "clef",  "staff-details", "transpose", "for-part", "directive", "measure-style"};

// No rank is distinct from rank 0, which belongs to the first name in the table.
std::optional<std::size_t> attributes_rank(std::string_view name) {
  const auto it = std::find(kAttributesOrder.begin(), kAttributesOrder.end(), name);
  if (it == kAttributesOrder.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kAttributesOrder.begin());
}

Element element_with_text(std::string name, std::string text) {
  Element e;
  e.name = std::move(name);
  e.children.push_back(Node::of_text(std::move(text)));
  return e;
}

Element* first_measure(Element& part) { return xml::first_child(part, "measure"); }

// All or nothing: a single key, time, clef or staff-details anywhere in the first measure stops
// the copying of all four. Divisions are not copied here.
void hoist_signatures(Element& part) {
  const std::vector<Element*> measures = walk::elements_named(part, "measure");
  if (measures.empty()) return;
  Element& first = *measures.front();
  for (Element* attributes : walk::elements_named(first, "attributes"))
    for (const char* name : {"key", "time", "clef", "staff-details"})
      if (xml::first_child(*attributes, name) != nullptr) return;
  if (measures.size() < 2) return;
  // Leading whole-measure rests are passed over. When nothing but such rests follows the first
  // measure, the part stays as it is.
  const auto source = std::find_if(measures.begin() + 1, measures.end(),
                                   [](const Element* m) { return !is_whole_measure_rest(m->children); });
  if (source == measures.end()) return;
  std::vector<const Element*> source_attributes;
  for (const Node& n : (*source)->children) {
    // Attributes after the first note are changes within the measure and do not describe how it
    // opens.
    if (walk::is_named(n, "note")) break;
    if (walk::is_named(n, "attributes")) source_attributes.push_back(&n.element);
  }
  std::vector<Element> copies;
  for (const char* name : {"key", "time", "clef", "staff-details"})
    for (const Element* attributes : source_attributes)
      for (const Element& e : xml::children_named(*attributes, name)) copies.push_back(e);
  if (copies.empty()) return;
  if (xml::first_child(first, "attributes") == nullptr) {
    Element attributes;
    attributes.name = "attributes";
    xml::insert_child(first, 0, Node::of_element(std::move(attributes)));
  }
  // Looked up only after the insertion above, which may have just created the element and shifted
  // the children of `first`.
  Element& target = *xml::first_child(first, "attributes");
  for (Element& copy : copies) insert_attribute_child(target, std::move(copy));
}

// A missing <staves> and one whose text is no integer both give nothing.
std::optional<std::int64_t> staves_value(const Element& attributes) {
  const Element* staves = xml::first_child(attributes, "staves");
  const std::string* text = staves == nullptr ? nullptr : xml::first_text(*staves);
  return text == nullptr ? std::nullopt : parse_integer(*text);
}

std::string values_text(const std::vector<std::int64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

// Works on the part's <attributes> in document order, and changes nothing unless at least two
// different counts are found.
void reconcile_staves(Element& part, std::vector<std::string>& messages) {
  std::vector<Element*> all;
  for (Element* measure : walk::elements_named(part, "measure"))
    for (Element* attributes : walk::elements_named(*measure, "attributes")) all.push_back(attributes);
  std::vector<std::int64_t> values;
  for (const Element* attributes : all)
    if (!attributes->children.empty())
      if (const auto v = staves_value(*attributes)) values.push_back(*v);
  if (values.empty()) return;
  // A first <attributes> that states no count stands for one staff. If it is silent and a later
  // page says 2, the values become [1, 2] and 2 is hoisted. A part that never states a count has
  // already returned above.
  if (!staves_value(*all.front())) values.push_back(1);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.size() < 2) return;
  const std::int64_t n = values.back();
  messages.push_back("part " + walk::part_label(part) + ": pages disagree on <staves> " + values_text(values) +
                     "; hoisting " + std::to_string(n) + " into the first <attributes> and dropping the later ones");
  // The first element loses its own <staves> as well, since otherwise the insertion below would
  // leave it with two.
  for (Element* attributes : all)
    walk::remove_children_if(*attributes, [](const Node& c) { return walk::is_named(c, "staves"); });
  insert_attribute_child(*all.front(), element_with_text("staves", std::to_string(n)));
}

// A time without the attribute counts as visible.
bool is_hidden(const Element& time) {
  const std::string* shown = xml::attribute(time, "print-object");
  return shown != nullptr && *shown == "no";
}

bool is_clef_or_key(const Node& n) { return walk::is_named(n, "clef") || walk::is_named(n, "key"); }

}  // namespace

// Inserting a key among divisions, time, clef gives index 1: divisions ranks before key, the other
// two after it. A child of equal rank also counts as standing before, so several clefs inserted in
// turn keep their order. Text and unranked children do not move the place, and a child without a
// rank itself goes to the end.
void insert_attribute_child(Element& attributes, Element child) {
  const std::optional<std::size_t> rank = attributes_rank(child.name);
  std::size_t at = attributes.children.size();
  if (rank) {
    at = 0;
    for (std::size_t i = 0; i < attributes.children.size(); ++i) {
      const Node& n = attributes.children[i];
      if (!n.is_element()) continue;
      const std::optional<std::size_t> r = attributes_rank(n.element.name);
      if (r && *r <= *rank) at = i + 1;
    }
  }
  xml::insert_child(attributes, at, Node::of_element(std::move(child)));
}

void open_part_attributes(Element& merged, const std::vector<std::optional<std::int64_t>>& first_divisions,
                          const std::vector<bool>& starts_with_padding) {
  const std::vector<Element*> parts = walk::elements_named(merged, "part");
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Element& part = *parts[k];
    Element* first = first_measure(part);
    // A part beyond the end of either vector counts as not padded. A first measure that already
    // has an <attributes> gets no divisions here.
    if (k < starts_with_padding.size() && starts_with_padding[k] && k < first_divisions.size() && first_divisions[k] &&
        first != nullptr && xml::first_child(*first, "attributes") == nullptr) {
      Element attributes;
      attributes.name = "attributes";
      attributes.children.push_back(
          Node::of_element(element_with_text("divisions", std::to_string(*first_divisions[k]))));
      xml::insert_child(*first, 0, Node::of_element(std::move(attributes)));
    }
    // Comes after the divisions are placed, so that the copied signatures join that same
    // <attributes> instead of getting one of their own.
    hoist_signatures(part);
  }
}

void reconcile_part_staves(Element& merged, std::vector<std::string>& messages) {
  for (Element* part : walk::elements_named(merged, "part")) reconcile_staves(*part, messages);
}

// Only the edges of a run are written: flags 0, 1, 1, 0 put "no" on the second measure and "yes"
// on the fourth. A run that reaches the end of the part gets no "yes". Measures past the end of
// the flags count as not padded.
void hide_padding_staves(Element& merged, const std::vector<std::vector<bool>>& padding) {
  const std::vector<Element*> parts = walk::elements_named(merged, "part");
  for (std::size_t k = 0; k < parts.size() && k < padding.size(); ++k) {
    bool previous = false;
    const std::vector<Element*> measures = walk::elements_named(*parts[k], "measure");
    for (std::size_t i = 0; i < measures.size(); ++i) {
      const bool padded = i < padding[k].size() && padding[k][i];
      if (padded && !previous) set_staff_print_object(*measures[i], "no");
      if (!padded && previous) set_staff_print_object(*measures[i], "yes");
      previous = padded;
    }
  }
}

void drop_hidden_time_restatements(Element& merged) {
  for (Element* part : walk::elements_named(merged, "part")) {
    // Carried across measures but reset for each part, because the senza-misura time may stand
    // several measures before the time that ends it.
    bool after_senza = false;
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    for (std::size_t i = 0; i < measures.size(); ++i) {
      std::vector<const Element*> emptied;
      for (Element* attributes : walk::elements_named(*measures[i], "attributes")) {
        if (attributes->children.empty()) continue;
        std::vector<Node> kept;
        bool lost = false;
        for (Node& n : attributes->children) {
          if (!walk::is_named(n, "time")) {
            kept.push_back(std::move(n));
            continue;
          }
          // Decided from the time before this one, then the state is updated from this one, even
          // if it is removed. After a senza-misura a hidden 4/4 is kept, as it brings the metre
          // back, while a second hidden 4/4 after it goes. The update has to read the node before
          // it is moved into `kept`.
          const bool remove = i > 0 && is_hidden(n.element) && !after_senza;
          after_senza = xml::first_child(n.element, "senza-misura") != nullptr;
          if (remove)
            lost = true;
          else
            kept.push_back(std::move(n));
        }
        attributes->children = std::move(kept);
        if (lost) {
          // Whitespace between children would otherwise keep an element that has lost its last
          // child from counting as empty.
          xml::drop_text_nodes(*attributes);
          if (attributes->children.empty()) emptied.push_back(attributes);
        }
      }
      walk::remove_emptied(*measures[i], emptied);
    }
  }
}

// Two walks over the same nodes: the first lists every clef and key of the part, the second takes
// one flag for each. Both must visit measures, attributes and children in the same order, or the
// flags would hit the wrong elements.
void drop_restated_clefs_and_keys(Element& merged) {
  for (Element* part : walk::elements_named(merged, "part")) {
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    std::vector<ClefKeyEntry> entries;
    for (Element* measure : measures)
      for (Element* attributes : walk::elements_named(*measure, "attributes"))
        for (const Node& n : attributes->children)
          if (is_clef_or_key(n)) entries.push_back(clef_key_entry(n.element));
    const std::vector<bool> flags = restated_clef_key_flags(entries);
    if (std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) continue;
    std::size_t next = 0;
    for (Element* measure : measures) {
      std::vector<const Element*> emptied;
      for (Element* attributes : walk::elements_named(*measure, "attributes")) {
        std::vector<Node> kept;
        bool lost = false;
        for (Node& n : attributes->children) {
          // `next` moves on only for a clef or key, because the && skips the increment for other
          // nodes.
          if (is_clef_or_key(n) && flags[next++]) {
            lost = true;
            continue;
          }
          kept.push_back(std::move(n));
        }
        attributes->children = std::move(kept);
        if (lost) {
          xml::drop_text_nodes(*attributes);
          if (attributes->children.empty()) emptied.push_back(attributes);
        }
      }
      // Done once per measure after the inner loop, since erasing children earlier would disturb
      // the pointers still being walked and those held in `emptied`.
      walk::remove_emptied(*measure, emptied);
    }
  }
}

}  // namespace kyv::musicxml::merge
