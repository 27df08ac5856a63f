#pragma once
// Small inline walks over the merged tree that the finishing passes share:
// the parts of a root, the measures of a part, and a part's label in report
// lines and traces.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge::walk {

inline bool is_named(const xml::Node& n, std::string_view name) { return n.is_element() && n.element.name == name; }

inline std::vector<xml::Element*> elements_named(xml::Element& parent, std::string_view name) {
  std::vector<xml::Element*> out;
  for (xml::Node& n : parent.children)
    if (is_named(n, name)) out.push_back(&n.element);
  return out;
}

// The part's first "id", or "?".
inline std::string part_label(const xml::Element& part) {
  const std::string* id = xml::attribute(part, "id");
  return id != nullptr ? *id : "?";
}

// Removes every child the test picks. Removing a node may take the blank
// text before it, so the index is checked against the shrinking list.
template <class Test>
std::size_t remove_children_if(xml::Element& parent, Test test) {
  std::size_t removed = 0;
  for (std::size_t i = parent.children.size(); i-- > 0;)
    if (i < parent.children.size() && test(parent.children[i])) {
      xml::remove_child(parent, i);
      ++removed;
    }
  return removed;
}

// Removes the listed children that were left without children.
inline void remove_emptied(xml::Element& parent, const std::vector<const xml::Element*>& emptied) {
  if (emptied.empty()) return;
  remove_children_if(parent, [&](const xml::Node& n) {
    return n.is_element() && n.element.children.empty() &&
           std::find(emptied.begin(), emptied.end(), &n.element) != emptied.end();
  });
}

}  // namespace kyv::musicxml::merge::walk
