/*
 * Reads names, connectors, title elements and layouts out of the parsed pages into plain
 * structures, without changing the pages. For each page, take_page first pairs parts with their
 * score-parts, then gives the staves one running number across all parts, and last translates part
 * symbols and part groups into connectors, once by staff and once by part. Each result list gets
 * one entry per page, so an index means the same page in all of them.
 */
#include "musicxml/merge/merge_inventory.hpp"

#include <map>

#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The first direct text child, trimmed; empty without one.
std::string trimmed_text(const Element* e) {
  if (e == nullptr) return {};
  const std::string* text = xml::first_text(*e);
  return text == nullptr ? std::string() : std::string(xml::trim(*text));
}

std::vector<std::reference_wrapper<const Element>> score_parts_of(const Element& page) {
  const Element* list = xml::first_child(page, "part-list");
  if (list == nullptr) return {};
  return xml::children_named(*list, "score-part");
}

// The source word is looked up by the score-part's id; without an id or a matching record it stays
// empty.
PartNames names_of(const Element& score_part, const std::map<std::string, std::string>& basis) {
  PartNames names;
  names.name = trimmed_text(xml::first_child(score_part, "part-name"));
  names.abbreviation = trimmed_text(xml::first_child(score_part, "part-abbreviation"));
  if (const std::string* id = xml::attribute(score_part, "id"))
    if (const auto at = basis.find(*id); at != basis.end()) names.source = at->second;
  return names;
}

std::string group_symbol(const PartGroupSpan& group) {
  return trimmed_text(xml::first_child(group.start, "group-symbol"));
}

void take_page(const Element& page, PageInventory& out) {
  const std::vector<std::reference_wrapper<const Element>> parts = xml::children_named(page, "part");
  const std::vector<std::reference_wrapper<const Element>> score_parts = score_parts_of(page);
  const Element* part_list = xml::first_child(page, "part-list");
  const std::map<std::string, std::string> basis = read_part_basis(page);
  const std::vector<PartGroupSpan> groups =
      part_list == nullptr ? std::vector<PartGroupSpan>{} : read_part_list(*part_list);

  // One entry is added to each of the four lists even when the page has no parts, which keeps them
  // in step. The references stay valid because each points into a different list and each list
  // grows once per call.
  std::vector<PartNames>& part_names = out.part_names.emplace_back();
  for (const Element& score_part : score_parts) part_names.push_back(names_of(score_part, basis));

  std::vector<PartNames>& staff_names = out.staff_names.emplace_back();
  PageConnectors& staves = out.staff_connectors.emplace_back();
  PageConnectors& by_part = out.part_connectors.emplace_back();
  // Maps a staff's running number to its part. Parts of 1, 2 and 1 staves give {0, 1, 1, 2}, so a
  // brace on the middle part becomes the staff span (1, 2).
  std::vector<std::uint64_t> part_of_staff;
  for (std::uint64_t i = 0; i < parts.size(); ++i) {
    const Element& part = parts[i];
    const std::uint64_t n = counted_staves(part);
    const std::uint64_t s = part_of_staff.size();
    // Parts and score-parts are paired by position, not by id; a part past the end of the list
    // gets empty names.
    const PartNames names = i < part_names.size() ? part_names[i] : PartNames{};
    for (std::uint64_t k = 0; k < n; ++k) {
      staff_names.push_back(names);
      part_of_staff.push_back(i);
    }
    const std::string symbol = read_part_symbols(part);
    if (symbol == "brace" && n == 2) staves.brace_spans.emplace_back(s, s + 1);
    if (symbol == "bracket")
      for (std::uint64_t k = 0; k < n; ++k) staves.bracketed.push_back(s + k);
    // The view by part goes by the declared count, the view by staff by the counted one. A braced
    // part that declares two staves but has no staff elements counts as one staff: it gets the
    // span (i, i) here and none among the staves.
    if (symbol == "brace" && declared_staves(part) == 2) by_part.brace_spans.emplace_back(i, i);
    if (symbol == "bracket") by_part.bracketed.push_back(i);
  }

  for (const PartGroupSpan& group : groups) {
    const std::string symbol = group_symbol(group);
    std::vector<std::uint64_t> members;
    // Scanning in staff order makes the members rise, so members[0] is the upper staff of a brace.
    for (std::uint64_t s = 0; s < part_of_staff.size(); ++s)
      if (part_of_staff[s] >= group.first && part_of_staff[s] <= group.last) members.push_back(s);
    // Two staves may come from two one-staff parts or from a single part of two; a brace over any
    // other number of staves is not recorded.
    if (symbol == "brace" && members.size() == 2) staves.brace_spans.emplace_back(members[0], members[1]);
    if (symbol == "bracket") staves.bracketed.insert(staves.bracketed.end(), members.begin(), members.end());

    if (symbol == "brace" && group.last == group.first + 1) by_part.brace_spans.emplace_back(group.first, group.last);
    // The group's range comes from the part list, which may name more parts than the page holds,
    // so the index is checked before parts is read.
    if (symbol == "brace" && group.last == group.first && group.first < parts.size() &&
        declared_staves(parts[group.first]) == 2)
      by_part.brace_spans.emplace_back(group.first, group.first);
    if (symbol == "bracket")
      for (std::uint64_t i = group.first; i <= group.last; ++i) by_part.bracketed.push_back(i);
  }
}

}  // namespace

// The test for two or more comes before the cast, so a zero or negative declaration gives 1 and
// never wraps to a huge unsigned count.
std::size_t counted_staves(const Element& part) {
  const std::int64_t n = declared_staves(part);
  return n >= 2 && has_staff_elements(part) ? static_cast<std::size_t>(n) : 1;
}

PageInventory take_page_inventory(const std::vector<Element>& pages) {
  PageInventory out;
  for (const Element& page : pages) take_page(page, out);
  return out;
}

HeaderSources read_header_sources(const Element& first_page) {
  // An absent element stays nullopt, which keeps it distinct from one that is present but empty.
  const auto copy = [&](std::string_view name) -> std::optional<Element> {
    if (const Element* e = xml::first_child(first_page, name)) return *e;
    return std::nullopt;
  };
  return {copy("work"), copy("movement-title"), copy("identification")};
}

std::vector<PageLayout> read_page_layouts(const std::vector<Element>& pages) {
  std::vector<PageLayout> out;
  out.reserve(pages.size());
  for (const Element& page : pages) {
    PageLayout& layout = out.emplace_back();
    const Element* defaults = xml::first_child(page, "defaults");
    // The entry is already added, so a page without defaults keeps an empty layout and later pages
    // keep their index.
    if (defaults == nullptr) continue;
    if (const Element* scaling = xml::first_child(*defaults, "scaling"))
      if (const Element* mm = xml::first_child(*scaling, "millimeters"))
        if (const std::string* text = xml::first_text(*mm)) layout.millimeters = std::string(xml::trim(*text));
    for (const Node& n : defaults->children)
      if (n.is_element() &&
          (n.element.name == "system-layout" || n.element.name == "staff-layout" || n.element.name == "page-layout"))
        layout.layouts.push_back(n.element);
  }
  return out;
}

std::vector<ScalingRatio> page_scales(const std::vector<PageLayout>& layouts) {
  std::vector<ScalingRatio> out;
  out.reserve(layouts.size());
  // front() is read only inside the loop, so an empty list is never dereferenced; the first entry
  // is page 1 compared with itself.
  for (const PageLayout& layout : layouts)
    out.push_back(scaling_ratio(layout.millimeters, layouts.front().millimeters));
  return out;
}

}  // namespace kyv::musicxml::merge
