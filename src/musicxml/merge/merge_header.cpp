/*
 * Puts the saved title elements back into the merged tree, strips the part-basis fields they
 * brought along and writes new ones from the given sources. The order matters: identification has
 * to be back in place before its old records can be removed, and the removal may delete the
 * element, so the writing step finds or creates it again.
 */
#include "musicxml/merge/merge_header.hpp"

#include <string_view>

#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// Matches by the prefix of the name attribute, so miscellaneous fields of other kinds are kept.
bool is_part_basis(const Node& n) {
  if (!walk::is_named(n, "miscellaneous-field")) return false;
  const std::string* name = xml::attribute(n.element, "name");
  return name != nullptr && std::string_view(*name).starts_with(kPartBasisPrefix);
}

bool has_element_child(const Element& e) {
  for (const Node& n : e.children)
    if (n.is_element()) return true;
  return false;
}

// Compares addresses, not contents, so child must point into parent.children itself. Returns the
// child count when it does not.
std::size_t index_of(const Element& parent, const Element* child) {
  for (std::size_t i = 0; i < parent.children.size(); ++i)
    if (&parent.children[i].element == child) return i;
  return parent.children.size();
}

void remove_old_records(Element& root) {
  Element* identification = xml::first_child(root, "identification");
  if (identification == nullptr) return;
  Element* miscellaneous = xml::first_child(*identification, "miscellaneous");
  if (miscellaneous == nullptr || miscellaneous->children.empty()) return;
  // With no record removed, the function stops here, so a header that never held any keeps its
  // elements as they were.
  if (walk::remove_children_if(*miscellaneous, is_part_basis) == 0) return;
  if (xml::first_child(*miscellaneous, "miscellaneous-field") == nullptr)
    xml::remove_child(*identification, index_of(*identification, miscellaneous));
  // Only element children count, so an identification left with nothing but whitespace text goes
  // too.
  if (!has_element_child(*identification)) xml::remove_child(root, index_of(root, identification));
}

// A new element goes in front of the first child named in `before`, or at the end when there is
// none: with children work, defaults, part-list, a new identification lands at index 1. The
// reference points into parent.children, so a later insertion or removal there can invalidate it.
Element& first_or_inserted(Element& parent, const char* name, std::initializer_list<std::string_view> before) {
  if (Element* e = xml::first_child(parent, name)) return *e;
  std::size_t at = parent.children.size();
  for (std::size_t i = 0; i < parent.children.size() && at == parent.children.size(); ++i)
    for (std::string_view b : before)
      if (walk::is_named(parent.children[i], b)) at = i;
  Element e;
  e.name = name;
  xml::insert_child(parent, at, Node::of_element(std::move(e)));
  return parent.children[at].element;
}

}  // namespace

void finish_header(Element& merged, const HeaderSources& header, const NameSources& sources) {
  insert_header_element(merged, "work", header.work);
  insert_header_element(merged, "movement-title", header.movement_title);
  insert_header_element(merged, "identification", header.identification);
  remove_old_records(merged);
  if (sources.empty()) return;
  Element& identification = first_or_inserted(merged, "identification", {"part-list", "part", "defaults", "credit"});
  // Text is dropped before the miscellaneous reference is taken, since removing siblings
  // afterwards could move the element it refers to.
  xml::drop_text_nodes(identification);
  Element& miscellaneous = first_or_inserted(identification, "miscellaneous", {});
  xml::drop_text_nodes(miscellaneous);
  for (const auto& [id, word] : sources) {
    Element field;
    field.name = "miscellaneous-field";
    field.attributes = {{"name", std::string(kPartBasisPrefix) + id}};
    field.children.push_back(Node::of_text(word));
    miscellaneous.children.push_back(Node::of_element(std::move(field)));
  }
}

}  // namespace kyv::musicxml::merge
