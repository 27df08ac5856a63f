#pragma once
// What the page merge reads off the parsed pages before it changes anything:
// the printed name of every page part and page staff with the source of that
// name, the braces and brackets that join them, the title elements of page 1,
// and each page's layout and scale against page 1.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/part_names.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

struct PartNames {
  std::string name;          // the printed part name, trimmed
  std::string abbreviation;  // likewise
  std::string source;        // the page's part-basis word for the part ("label", "role", ...), or empty

  friend bool operator==(const PartNames&, const PartNames&) = default;
};

// Per page, in page order, twice over: by page part (document order of the
// page's <part> elements; names by score-part of its first <part-list>) and
// by page staff (the staves of each part in turn).
struct PageInventory {
  std::vector<std::vector<PartNames>> part_names;
  std::vector<std::vector<PartNames>> staff_names;
  std::vector<PageConnectors> part_connectors;
  std::vector<PageConnectors> staff_connectors;
};

// The staves a page part counts as: its declared staves when they are two or
// more and its notes name their staff, else one.
std::size_t counted_staves(const xml::Element& part);

PageInventory take_page_inventory(const std::vector<xml::Element>& pages);

// Copies of page 1's first <work>, <movement-title> and <identification>.
struct HeaderSources {
  std::optional<xml::Element> work;
  std::optional<xml::Element> movement_title;
  std::optional<xml::Element> identification;
};

HeaderSources read_header_sources(const xml::Element& first_page);

struct PageLayout {
  std::optional<std::string> millimeters;  // defaults / scaling / millimeters, trimmed
  std::vector<xml::Element> layouts;       // the system, staff and page layouts of its first <defaults>
};

std::vector<PageLayout> read_page_layouts(const std::vector<xml::Element>& pages);

// Each page's scale against page 1.
std::vector<ScalingRatio> page_scales(const std::vector<PageLayout>& layouts);

}  // namespace kyv::musicxml::merge
