#pragma once
// The parts of the merged document: which merged part each page part
// belongs to, the skeleton made of page 1 without its measures, the parts
// that only later pages print, and the names the pages print most often.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/run_options.hpp"
#include "musicxml/merge/merge_inventory.hpp"
#include "musicxml/merge/merge_matching.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The merged part of index `index` of page `page`.
std::uint64_t canonical_index(const CanonicalMap& map, std::size_t page, std::uint64_t index);

struct CanonicalParts {
  CanonicalMap map;
  bool parts_reconciled = false;  // part matching rewrote the pages
  // The inventory in the index space the map uses: by staff when the pages
  // were reconciled to one-staff parts, else by part.
  std::vector<std::vector<PartNames>> names;
  std::vector<PageConnectors> connectors;
};

// With accepted tracks their map stands; otherwise the part matching runs,
// and when it leaves the pages as they were, the unpitched parts are placed.
CanonicalParts settle_canonical_parts(std::vector<xml::Element>& pages, const PageInventory& inventory,
                                      bool tracks_accepted, const CanonicalMap& tracks_map,
                                      const config::MergeOptions& options, std::vector<std::string>& messages);

// A percussion part that some page labels keeps the label as its only name:
// the names of the same merged part from other sources are emptied.
void clear_unlabelled_percussion_names(const std::vector<xml::Element>& pages, const CanonicalMap& map,
                                       std::vector<std::vector<PartNames>>& names);

// A copy of page 1's root whose parts hold everything but their measures.
xml::Element merged_skeleton(const xml::Element& first_page);

// A part (with a score-part, when one can be copied) for every position that
// a later page prints beyond page 1's parts.
void add_missing_parts(xml::Element& merged, const std::vector<xml::Element>& pages);

// (score-part id, name source word), in score-part order.
using NameSources = std::vector<std::pair<std::string, std::string>>;

// Every merged score-part takes the name and abbreviation its pages print
// most often; returns where each name came from.
NameSources name_parts_by_majority(xml::Element& merged, const std::vector<std::vector<PartNames>>& names,
                                   const CanonicalMap& map);

// Braced keyboard parts that no page names are named "Piano".
void name_keyboard_parts(xml::Element& merged, const std::vector<PageConnectors>& connectors, const CanonicalMap& map,
                         NameSources& sources);

// A part that holds no sounding note in any measure of any page is left out
// of the merged document with its score-part, its name source and a part
// group it leaves empty; a line per part goes to `messages`. Parts without
// an id, and a document whose parts are all silent, are kept.
void drop_silent_parts(xml::Element& merged, NameSources& sources, std::vector<std::string>& messages);

// One flag per merged score-part: named "Tenor" by a role or a label.
std::vector<bool> tenor_flags(const xml::Element& merged, const NameSources& sources);

}  // namespace kyv::musicxml::merge
