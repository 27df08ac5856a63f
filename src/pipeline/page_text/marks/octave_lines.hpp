#pragma once
// Octave lines: an "8va" or "8vb" word (or a short "8" followed by dashes)
// paired with the "loco" that ends it. The notes of its staff in the bars
// between move by the octave, and an octave-shift start and stop is written.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"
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
  // Where a dashed line's last dash ends, when its dashes were followed. It
  // says how far the line reaches, not which mark it is: == leaves it out.
  std::optional<double> end = std::nullopt;
  bool operator==(const OctaveMark& o) const { return staff == o.staff && x == o.x && word == o.word; }
};

// White space dropped, ASCII folded to lower case, trailing dots dropped;
// with `fold`, accented Latin-1 vowels read as bare ones.
std::optional<OctaveWord> octave_word(std::string_view text, bool fold);
// The spelled octave words and locos of the staff tokens, sorted by staff, then x.
std::vector<OctaveMark> octave_line_words(const PageTextResult& result, bool fold);

// One to three of 8, 0, a, b, v, B, V, led by 8 or 0.
bool is_dash_octave_word(std::string_view text);
// The hyphens after such a word when the recogniser read the line's dashes
// as hyphens ("8-------"); 0 for any other text.
std::uint64_t dash_word_hyphens(std::string_view text);

struct DashWalk {
  std::uint64_t dashes = 0;
  std::size_t end = 0;  // one past the last dash counted; 0 without one
};
// The dashes at the start of an ink row (true = ink), after a short paper lead.
DashWalk walk_dashes(const std::vector<bool>& row, double unit);
std::uint64_t count_dashes(const std::vector<bool>& row, double unit);

// The page's texts as the octave readers take them: its staff tokens, then
// the page lines that stand beside a staff, as tokens of the staff whose
// middle is nearest. The filing keeps only rows under a staff, so a line
// printed over an inner staff is a page line.
std::vector<StaffToken> octave_line_tokens(const PageTextResult& result, const std::vector<StaffGeom>& staffs);

// The lines read from dashes right of short 8-like words, in token order;
// a word read with its dashes as hyphens is a line of its own. Each mark
// carries where its dashes end.
std::vector<OctaveMark> octave_line_dashes(const PageTextResult& result, const Array3<std::uint8_t>& image,
                                           const PageShape& shape);
// Both lists as one, sorted by staff, then x; a spelled mark first at a tie.
std::vector<OctaveMark> merge_octave_spans(std::vector<OctaveMark> spelled, const std::vector<OctaveMark>& dashes);

// The same staff in the next system, when that system has as many staves.
std::optional<std::size_t> same_staff_next_system(std::size_t staff, const std::vector<std::uint64_t>& counts);
score::musicxml_model::DirectionMark octave_shift_spec(std::string_view placement, std::string_view type,
                                                       std::uint64_t staff_number);

// A line that cannot be placed is dropped; the others are still written. A
// dashed line with no loco to end it ends where its dashes end.
void write_octave_shifts(score::musicxml_model::Document& document, const PageShape& shape, const PageBars& bars,
                         const std::vector<OctaveMark>& marks, const std::vector<std::vector<double>>& columns,
                         const std::optional<std::vector<PartOrigin>>& origins, bool next_system);

}  // namespace kyv::pipeline::page_text
