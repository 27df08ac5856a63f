#pragma once
// Step 11 inputs of small sung pages, for the tests of the Divisi Split's
// counts pooled over a document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../musicxml/fixtures.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"
#include "pipeline/document_pages.hpp"

namespace kyv::pipeline::testing {

// A page of one sung staff printing n columns of two heads on one stem.
inline Step11Page sung_page(std::size_t n, std::uint64_t slot) {
  std::string text = "clef_G2 timeSignature/4";
  for (std::size_t i = 0; i < n; ++i) {
    text += " note_4:C5 chord note_4:A4";
    if (i % 4 == 3) text += " barline";
  }
  Step11Page page;
  page.streams = {musicxml::testing::stream_of(text)};
  page.octave_shifts = {0};
  page.sung = std::vector<musicxml::SungFlags>{musicxml::SungFlags{true, false, false}};
  page.slots = {slot};
  return page;
}

// Whether a note of the score went to a second voice: the Divisi Split cut a staff.
inline bool divided(const musicxml::Score& s) {
  for (const musicxml::Part& p : s.parts)
    for (const musicxml::Measure& m : p.measures)
      for (const musicxml::MeasureElement& e : m.elements)
        if (const auto* n = std::get_if<musicxml::Note>(&e); n && n->voice == "2") return true;
  return false;
}

}  // namespace kyv::pipeline::testing
