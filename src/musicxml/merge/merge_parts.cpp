/*
 * Settles which parts the merged score has, what they are called and which are left out.
 * settle_canonical_parts picks the map from a page's part positions to canonical indices, and the
 * naming functions read page entries through that map with canonical_index. merged_skeleton and
 * add_missing_parts supply the score-parts, which must exist before naming, since
 * name_parts_by_majority passes over indices beyond the list. The origin of each chosen name
 * travels in NameSources, keyed by score-part id, from the naming functions to tenor_flags and
 * drop_silent_parts. The last of these needs the measures in place, because a part without any
 * counts as silent.
 */
#include "musicxml/merge/merge_parts.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/merge/merge_unpitched.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The references point into the part list's children, so they hold only while no child is added to
// or removed from that list.
std::vector<std::reference_wrapper<Element>> merged_score_parts(Element& merged) {
  Element* list = xml::first_child(merged, "part-list");
  if (list == nullptr) return {};
  return xml::children_named(*list, "score-part");
}

// The first text of the score-part's first <part-name>, trimmed; none when
// there is no such text.
std::optional<std::string> part_name_text(const Element& score_part) {
  const Element* name = xml::first_child(score_part, "part-name");
  const std::string* text = name == nullptr ? nullptr : xml::first_text(*name);
  if (text == nullptr) return std::nullopt;
  return std::string(xml::trim(*text));
}

// Where a new <part-name> goes: after the score-part's <identification> and
// <part-link> elements, which the schema puts first.
std::size_t part_name_position(const Element& score_part) {
  // The position after the last such element, or 0 when there is none.
  std::size_t at = 0;
  for (std::size_t i = 0; i < score_part.children.size(); ++i) {
    const Node& n = score_part.children[i];
    if (n.is_element() && (n.element.name == "identification" || n.element.name == "part-link")) at = i + 1;
  }
  return at;
}

std::size_t part_count(const Element& root) { return xml::children_named(root, "part").size(); }

}  // namespace

// A page or index the map does not cover stands for itself, so an empty map is the identity. With
// the map {{0, 2}}, index 1 of page 0 becomes 2, and index 1 of page 1 stays 1.
std::uint64_t canonical_index(const CanonicalMap& map, std::size_t page, std::uint64_t index) {
  if (page < map.size() && index < map[page].size()) return map[page][index];
  return index;
}

// The map and the names must come from the same inventory: a staff map goes with the staff names
// and connectors, while the other maps go with the part names and connectors. Mixing them would
// attach names to the wrong canonical index.
CanonicalParts settle_canonical_parts(std::vector<Element>& pages, const PageInventory& inventory, bool tracks_accepted,
                                      const CanonicalMap& tracks_map, const config::MergeOptions& options,
                                      std::vector<std::string>& messages) {
  CanonicalParts out;
  if (!tracks_accepted) {
    CanonicalMap staff_map;
    out.parts_reconciled = match_canonical_parts(pages, messages, staff_map, options.name_fold, options.by_printed_name,
                                                 options.choir_voices);
    // An empty map falls through to the part inventory, yet parts_reconciled keeps the result of
    // the match.
    if (out.parts_reconciled && !staff_map.empty()) {
      out.map = std::move(staff_map);
      out.names = inventory.staff_names;
      out.connectors = inventory.staff_connectors;
      return out;
    }
  }
  out.names = inventory.part_names;
  out.connectors = inventory.part_connectors;
  out.map = tracks_accepted ? tracks_map : insert_unpitched_parts(pages, messages);
  // Runs once the map is settled, since it finds the canonical position of each name through it.
  clear_unlabelled_percussion_names(pages, out.map, out.names);
  return out;
}

// Works in two passes, because a label on a late page also affects entries on earlier ones. The
// first collects the canonical positions where a percussion part has a name from a label; the
// second empties name and abbreviation of the other percussion entries at those positions. Their
// `source` stays as it was.
void clear_unlabelled_percussion_names(const std::vector<Element>& pages, const CanonicalMap& map,
                                       std::vector<std::vector<PartNames>>& names) {
  // Whether page p's part at position c is a percussion part.
  std::vector<std::vector<bool>> percussion;
  for (const Element& page : pages) {
    std::vector<bool>& flags = percussion.emplace_back();
    for (const Element& part : xml::children_named(page, "part")) flags.push_back(is_percussion_part(part));
  }
  // Flags are looked up by canonical position, whereas names[p] is indexed by the page's own j;
  // hence the translation before each call. A position the page does not have counts as not
  // percussion.
  const auto percussion_at = [&](std::size_t p, std::uint64_t c) {
    return p < percussion.size() && c < percussion[p].size() && percussion[p][c];
  };
  std::set<std::uint64_t> labelled;
  for (std::size_t p = 0; p < names.size(); ++p)
    for (std::size_t j = 0; j < names[p].size(); ++j) {
      const std::uint64_t c = canonical_index(map, p, j);
      if (names[p][j].source == "label" && percussion_at(p, c)) labelled.insert(c);
    }
  if (labelled.empty()) return;
  for (std::size_t p = 0; p < names.size(); ++p)
    for (std::size_t j = 0; j < names[p].size(); ++j) {
      PartNames& entry = names[p][j];
      const std::uint64_t c = canonical_index(map, p, j);
      if (entry.source == "label" || !labelled.contains(c) || !percussion_at(p, c)) continue;
      entry.name.clear();
      entry.abbreviation.clear();
    }
}

// A copy of the first page with its part list and parts but no measures; other children of the
// parts stay. The page itself is not changed.
Element merged_skeleton(const Element& first_page) {
  Element merged = first_page;
  for (Node& n : merged.children)
    if (walk::is_named(n, "part"))
      std::erase_if(n.element.children, [](const Node& c) { return walk::is_named(c, "measure"); });
  return merged;
}

// Widens the merged score to the part count of the widest page. Each new position k takes the
// score-part of the first page whose list reaches that far, else a copy of the merged list's last
// one; with neither, only the <part> is added. Two merged parts against a widest page of four add
// P3 and P4. The ids stay unique only if the existing parts do not already use those numbers.
void add_missing_parts(Element& merged, const std::vector<Element>& pages) {
  std::size_t widest = 0;
  for (const Element& page : pages) widest = std::max(widest, part_count(page));
  const std::size_t first = part_count(merged);
  if (first >= widest) return;

  // Taken as a copy, so it does not depend on the list's storage when score-parts are appended
  // later.
  std::optional<Element> fallback;  // the merged list's last score-part
  if (const Element* list = xml::first_child(merged, "part-list"))
    for (auto it = list->children.rbegin(); it != list->children.rend(); ++it)
      if (walk::is_named(*it, "score-part")) {
        fallback = it->element;
        break;
      }

  std::vector<std::vector<std::reference_wrapper<const Element>>> page_score_parts;
  for (const Element& page : pages) {
    const Element* list = xml::first_child(page, "part-list");
    page_score_parts.push_back(list == nullptr ? std::vector<std::reference_wrapper<const Element>>{}
                                               : xml::children_named(*list, "score-part"));
  }
  std::vector<Element> score_parts;
  std::vector<Element> parts;
  for (std::size_t k = first; k < widest; ++k) {
    const std::string id = "P" + std::to_string(k + 1);
    const Element* source = nullptr;
    for (const auto& found : page_score_parts)
      if (found.size() > k) {
        source = &found[k].get();
        break;
      }
    if (source == nullptr && fallback) source = &*fallback;
    if (source != nullptr) {
      Element copy = *source;
      xml::set_attribute(copy, "id", id);
      // The copy still has the instrument ids of its source, which would occur twice in the merged
      // list. There is no part to update, as the new one is empty.
      renumber_instruments(copy, id, nullptr);
      score_parts.push_back(std::move(copy));
    }
    Element part;
    part.name = "part";
    part.attributes.emplace_back("id", id);
    parts.push_back(std::move(part));
  }
  if (Element* list = xml::first_child(merged, "part-list"))
    for (Element& sp : score_parts) list->children.push_back(Node::of_element(std::move(sp)));
  for (Element& part : parts) merged.children.push_back(Node::of_element(std::move(part)));
}

// Every page entry votes at its canonical index. Name and abbreviation are voted on separately, so
// they may come from different pages. The returned sources cover only score-parts that have an id
// and a chosen name with a recognised source.
NameSources name_parts_by_majority(Element& merged, const std::vector<std::vector<PartNames>>& names,
                                   const CanonicalMap& map) {
  const std::vector<std::reference_wrapper<Element>> score_parts = merged_score_parts(merged);
  const std::size_t n = score_parts.size();
  std::vector<std::vector<std::string>> printed(n), abbreviations(n);
  std::vector<std::vector<std::pair<std::string, std::string>>> sourced(n);  // (stripped name, source)
  for (std::size_t p = 0; p < names.size(); ++p)
    for (std::size_t j = 0; j < names[p].size(); ++j) {
      const std::uint64_t w = canonical_index(map, p, j);
      // An entry beyond the merged list has no score-part to name.
      if (w >= n) continue;
      const PartNames& entry = names[p][j];
      printed[w].push_back(entry.name);
      abbreviations[w].push_back(entry.abbreviation);
      sourced[w].emplace_back(std::string(xml::trim(entry.name)), entry.source);
    }

  NameSources sources;
  for (std::size_t w = 0; w < n; ++w) {
    Element& score_part = score_parts[w];
    if (const std::optional<std::string> name = most_common_text(printed[w])) {
      xml::set_child_text(score_part, "part-name", *name);
      std::string chosen;
      // Only entries that agree with the winning name tell its source, and the strongest counts:
      // "role" ends the search, "label" replaces "inferred", and "inferred" fills only an empty
      // choice. The sources inferred, label, inferred give "label".
      for (const auto& [stripped, source] : sourced[w]) {
        if (stripped != *name) continue;
        if (source == "role") {
          chosen = source;
          break;
        }
        if (source == "label" || (source == "inferred" && chosen.empty())) chosen = source;
      }
      if (const std::string* id = xml::attribute(score_part, "id"); id != nullptr && !chosen.empty())
        sources.emplace_back(*id, chosen);
    }
    if (const std::optional<std::string> abbreviation = most_common_text(abbreviations[w]))
      xml::set_child_text(score_part, "part-abbreviation", *abbreviation);
  }
  return sources;
}

// Must follow the majority naming, because the inference starts from the names now in the list and
// a source recorded earlier takes precedence over an inferred one.
void name_keyboard_parts(Element& merged, const std::vector<PageConnectors>& connectors, const CanonicalMap& map,
                         NameSources& sources) {
  const std::vector<std::reference_wrapper<Element>> score_parts = merged_score_parts(merged);
  if (score_parts.empty()) return;
  std::vector<std::string> names;
  // A missing name becomes an empty string so that the list stays aligned with the score-part
  // positions.
  for (const Element& score_part : score_parts) names.push_back(part_name_text(score_part).value_or(""));
  std::vector<PageConnectors> merged_connectors;
  // Connector indices are page positions; they are translated so that they refer to the same
  // positions as `names`.
  for (std::size_t p = 0; p < connectors.size(); ++p) {
    PageConnectors& m = merged_connectors.emplace_back();
    for (const auto& [a, b] : connectors[p].brace_spans)
      m.brace_spans.emplace_back(canonical_index(map, p, a), canonical_index(map, p, b));
    for (const std::uint64_t i : connectors[p].bracketed) m.bracketed.push_back(canonical_index(map, p, i));
  }
  const std::vector<InferredName> inferred = infer_keyboard_names(names, merged_connectors);
  for (const InferredName& result : inferred) {
    // The index is used unchecked, so it has to be a position in `names`.
    Element& score_part = score_parts[result.index];
    if (xml::first_child(score_part, "part-name") != nullptr) {
      xml::set_child_text(score_part, "part-name", result.name);
    } else {
      Element name;
      name.name = "part-name";
      name.children.push_back(Node::of_text(result.name));
      xml::insert_child(score_part, part_name_position(score_part), Node::of_element(std::move(name)));
    }
  }
  // With nothing inferred the sources stay untouched. Otherwise they are rebuilt in score-part
  // order: a known source is kept, an inferred one fills a gap, and entries whose id is not in the
  // list drop out.
  if (inferred.empty()) return;
  NameSources rebuilt;
  for (std::size_t i = 0; i < score_parts.size(); ++i) {
    const std::string* id = xml::attribute(score_parts[i], "id");
    if (id == nullptr) continue;
    const auto old = std::find_if(sources.begin(), sources.end(), [&](const auto& e) { return e.first == *id; });
    if (old != sources.end()) {
      rebuilt.push_back(*old);
      continue;
    }
    for (const InferredName& result : inferred)
      if (result.index == i) rebuilt.emplace_back(*id, result.source);
  }
  sources = std::move(rebuilt);
}

// Gives one flag per score-part position, the form reconcile_clef_octaves takes. The name alone is
// not enough: its source must be "role" or "label", so an inferred Tenor stays false. Without a
// part list the result is empty, which reads as false throughout.
std::vector<bool> tenor_flags(const Element& merged, const NameSources& sources) {
  std::vector<bool> flags;
  const Element* list = xml::first_child(merged, "part-list");
  if (list == nullptr) return flags;
  for (const Element& score_part : xml::children_named(*list, "score-part")) {
    const std::optional<std::string> name = part_name_text(score_part);
    const std::string* id = xml::attribute(score_part, "id");
    bool flag = name && bare_part_name(*name) == "Tenor" && id != nullptr;
    if (flag) {
      // Searched from the back, so the last entry for an id decides.
      const auto last = std::find_if(sources.rbegin(), sources.rend(), [&](const auto& e) { return e.first == *id; });
      const std::string_view source = last == sources.rend() ? std::string_view() : xml::trim(last->second);
      flag = source == "role" || source == "label";
    }
    flags.push_back(flag);
  }
  return flags;
}

namespace {

// A part without measures is silent too, as no measure contradicts it.
bool part_is_silent(const Element& part) {
  for (const Element& m : xml::children_named(part, "measure"))
    if (has_sounding_note(m)) return false;
  return true;
}

// A mark without a number counts as number "1", the same rule read_part_list follows.
bool is_group_mark(const Node& n, std::string_view type, const std::string& number) {
  if (!n.is_element() || n.element.name != "part-group") return false;
  const std::string* t = xml::attribute(n.element, "type");
  const std::string* k = xml::attribute(n.element, "number");
  return t != nullptr && *t == type && (k == nullptr ? std::string("1") : *k) == number;
}

// A group start whose stop follows with no score-part between them goes, with
// its stop.
void drop_empty_groups(Element& list) {
  for (std::size_t i = 0; i < list.children.size(); ++i) {
    const Node& start = list.children[i];
    if (!start.is_element() || start.element.name != "part-group") continue;
    const std::string* type = xml::attribute(start.element, "type");
    if (type == nullptr || *type != "start") continue;
    const std::string* number = xml::attribute(start.element, "number");
    const std::string key = number == nullptr ? "1" : *number;
    for (std::size_t j = i + 1; j < list.children.size(); ++j) {
      const Node& n = list.children[j];
      // A score-part before the stop means the group is not empty, so it stays.
      if (walk::is_named(n, "score-part")) break;
      if (!is_group_mark(n, "stop", key)) continue;
      // The stop goes first: it lies behind the start, and removing the start first would shift
      // its index.
      xml::remove_child(list, j);
      xml::remove_child(list, i);
      // Makes the loop look again at this position, where the next child has moved in. At i = 0
      // the unsigned value wraps and the loop's increment brings it back to 0. Nested empty groups
      // go one after the other this way.
      --i;
      break;
    }
  }
}

}  // namespace

// Works by id throughout: `silent` holds copies of the ids, so the tests still work after elements
// are removed. A part without an id is counted but not dropped.
void drop_silent_parts(Element& merged, NameSources& sources, std::vector<std::string>& messages) {
  std::vector<std::string> silent;
  std::size_t parts = 0;
  for (const Element& part : xml::children_named(merged, "part")) {
    ++parts;
    const std::string* id = xml::attribute(part, "id");
    if (id != nullptr && part_is_silent(part)) silent.push_back(*id);
  }
  // If all parts are silent none is dropped, as the score would otherwise end up without parts.
  if (silent.empty() || silent.size() == parts) return;
  const auto listed = [&](const Node& n, std::string_view name) {
    if (!walk::is_named(n, name)) return false;
    const std::string* id = xml::attribute(n.element, "id");
    return id != nullptr && std::find(silent.begin(), silent.end(), *id) != silent.end();
  };
  if (Element* list = xml::first_child(merged, "part-list")) {
    // The messages quote the part names, so they are written before the score-parts are removed.
    for (const Node& n : list->children)
      if (listed(n, "score-part")) {
        const Element* name = xml::first_child(n.element, "part-name");
        const std::string* text = name == nullptr ? nullptr : xml::first_text(*name);
        messages.push_back("part " + *xml::attribute(n.element, "id") + " (\"" +
                           (text == nullptr ? std::string() : std::string(xml::trim(*text))) +
                           "\") holds no note on any page and is left out");
      }
    walk::remove_children_if(*list, [&](const Node& n) { return listed(n, "score-part"); });
    // Only after the score-parts are gone does it show which groups have become empty.
    drop_empty_groups(*list);
  }
  walk::remove_children_if(merged, [&](const Node& n) { return listed(n, "part"); });
  // Entries of dropped parts leave the sources too, which keeps them in step with the part list.
  std::erase_if(sources,
                [&](const auto& s) { return std::find(silent.begin(), silent.end(), s.first) != silent.end(); });
}

}  // namespace kyv::musicxml::merge
