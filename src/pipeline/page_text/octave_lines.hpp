#pragma once
// Octave lines: an "8va" or "8vb" word (or a short "8" followed by dashes)
// paired with the "loco" that ends it. The notes of its staff in the bars
// between move by the octave, and an octave-shift start and stop is written.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/part_map.hpp"
#include "pipeline/page_text/placement.hpp"
#include "pipeline/page_text/records.hpp"
#include "pipeline/page_text/shape.hpp"
#include "score/directions.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {

struct OctaveWord {
  bool loco = false;
  std::int64_t shift = 0;  // +1 raises the notes, -1 lowers them, 0 for a loco
  bool operator==(const OctaveWord&) const = default;
};

struct OctaveMark {
  std::size_t staff = 0;  // page staff
  double x = 0.0;         // centre of the text's box
  OctaveWord word;
  bool operator==(const OctaveMark&) const = default;
};

// White space dropped, ASCII folded to lower case, trailing dots dropped;
// with `fold`, accented Latin-1 vowels read as bare ones.
std::optional<OctaveWord> octave_word(std::string_view text, bool fold);
// The spelled octave words and locos of the staff tokens, sorted by staff, then x.
std::vector<OctaveMark> octave_line_words(const PageTextResult& result, bool fold);

// One to three of 8, 0, a, b, v, B, V, led by 8 or 0.
bool is_dash_octave_word(std::string_view text);
// The dashes at the start of an ink row (true = ink), after a short paper lead.
std::uint64_t count_dashes(const std::vector<bool>& row, double unit);
// The lines read from dashes right of short 8-like words, in token order.
std::vector<OctaveMark> octave_line_dashes(const PageTextResult& result, const Array3<std::uint8_t>& image,
                                           const PageShape& shape);
// Both lists as one, sorted by staff, then x; a spelled mark first at a tie.
std::vector<OctaveMark> merge_octave_spans(std::vector<OctaveMark> spelled, const std::vector<OctaveMark>& dashes);

// The same staff in the next system, when that system has as many staves.
std::optional<std::size_t> same_staff_next_system(std::size_t staff, const std::vector<std::uint64_t>& counts);
score::musicxml_model::DirectionMark octave_shift_spec(std::string_view placement, std::string_view type,
                                                       std::uint64_t staff_number);

// A line that cannot be placed is dropped; the others are still written.
void write_octave_shifts(score::musicxml_model::Document& document, const PageShape& shape, const PageBars& bars,
                         const std::vector<OctaveMark>& marks, const std::vector<std::vector<double>>& columns,
                         const std::optional<std::vector<PartOrigin>>& origins, bool next_system);

}  // namespace kyv::pipeline::page_text
