#pragma once
// Small pages for the page merge's tests, written by the Step 11 writer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::testing {

struct PagePlan {
  std::vector<std::string> names = {"Soprano", "Alto", "Tenor", "Bass"};  // one one-staff part each
  std::size_t measures = 2;
  std::int64_t first_number = 1;  // the printed numbers count up from here
  std::int64_t divisions = 1;
  std::string beats = "4";
  std::string beat_type = "4";
  std::optional<double> millimeters = 7;
  std::optional<double> width;  // of every measure
  // Per part, the opening clef: "G2" (the default), "G2-8" or "F4".
  std::vector<std::string> clefs;
};

// Each part opens with divisions, key, time and clef, and each bar holds one
// note of the bar's length (C5 in a treble clef, C3 in a bass clef).
Score page_score(const PagePlan& plan);
std::string page_text(const PagePlan& plan);

// The page's text with "kyv:part-basis:" fields (score-part id to source
// word), as the page text writes them.
std::string with_part_basis(const std::string& page, const std::map<std::string, std::string>& sources);

// The merge with the file merge's defaults, without provenance, page breaks
// or tracks.
std::string merge_texts(const std::vector<std::string>& pages, std::vector<std::string>* messages = nullptr,
                        const std::vector<std::int32_t>& provenance = {});

// The parts of a merged text, and their measures' "number" attributes.
std::vector<std::vector<std::string>> bar_numbers_of(const xml::Element& root);

}  // namespace kyv::musicxml::testing
