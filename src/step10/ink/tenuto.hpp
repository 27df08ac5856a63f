#pragma once
// Tenuto dashes read from the page. The ink rule gives a chord the tenuto the
// decoder left unread when a short dash stands straight above its top head or
// below its bottom head; the gap rule moves a tenuto that the decoder gave
// the upper chord of a braced pair to the lower chord when its dash stands in
// the gap between the two chords' stems.
//
// A page pixel is ink when 0.299 b0 + 0.587 b1 + 0.114 b2 is below the
// table's `ink_threshold` (the page comes red first).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/base/mark_tokens.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/ink/sign_rules.hpp"
#include "step10/ink/tenuto_enums.hpp"

namespace kyv::step10 {

// Moves a tenuto printed in the gap of a braced pair, or of two neighbouring
// staves, from the upper chord to the lower chord ("tenutoAbove").
StreamsAndLines tenuto_gap_rule(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

namespace tenuto {

// The `tenuto_gap` table of the ink domain document; the `ink_` rows serve
// the ink rule, the others the gap rule. Lengths are in the staff unit.
struct TenutoConstants {
  float ink_threshold = 0.0f;
  float dash_half_width_units = 0.0f;
  float dash_min_w_units = 0.0f;
  float dash_max_w_units = 0.0f;
  float dash_max_h_units = 0.0f;
  float dash_centre_units = 0.0f;
  float tip_slack_units = 0.0f;
  float dash_clear_units = 0.0f;
  float column_units = 0.0f;
  float head_units = 0.0f;
  float ink_half_width_units = 0.0f;
  float ink_from_units = 0.0f;
  float ink_reach_units = 0.0f;
  float ink_near_units = 0.0f;
  float ink_slur_reach_units = 0.0f;
  float ink_tip_gap_units = 0.0f;
  float ink_dash_min_w_units = 0.0f;
  float ink_dash_max_w_units = 0.0f;
  float ink_dash_max_h_units = 0.0f;
  float ink_dash_centre_units = 0.0f;
  float ink_line_frac = 0.0f;
  float ink_alone_units = 0.0f;
  float ink_clear_units = 0.0f;
  float ink_staff_line_units = 0.0f;
};
const TenutoConstants& tenuto_constants();

// One page row of a window: its longest run of ink.
struct Row {
  float width = 0.0f;         // pixels; 0 without ink
  float centre = 0.0f;        // the run's middle, from the window's left edge
  bool touches_side = false;  // the run begins at the left column or ends at the last
};

struct RowProfile {
  std::size_t top = 0;   // page row of rows[0]
  std::size_t left = 0;  // page column of the window's left edge
  std::vector<Row> rows;
};

// The window's rows from y0 (up to a whole row) to y1 (exclusive), over the
// columns x0 to x1 (exclusive), clipped to the page; NaN and negative bounds
// count as 0.
RowProfile row_profile(const PageImage& page, float x0, float x1, float y0, float y1);

// Chord groups (`chord_groups`) and `with_mark` are in mark_tokens.hpp.
// Each group cut down to its members of one voice position; empty parts dropped.
std::vector<ChordGroup> groups_at_position(const music::SymbolStream& stream, const std::vector<ChordGroup>& groups,
                                           std::string_view position);

// Articulation tokens are marks joined by '_' (music::articulation_parts).
// The token without any part equal to `mark`; "_" when nothing is left.
std::string without_mark(std::string_view token, std::string_view mark);
// The rules measure in the sign rules' unit of a staff (rule_unit with
// `lower` false) and find heads with their nearest_head.

// A dash found in a profile read from the head outward.
struct Dash {
  float centre = 0.0f;   // profile rows from the head
  float height = 0.0f;   // rows
  bool clear = false;    // white (or a line) past it
  bool crossed = false;  // a band that is no dash lies between the head and it
  bool tip_gap = false;  // it starts just past a stem's tip
};

// `lines`: staff lines in profile rows; `column`: the head's column from the
// window's left edge; `width`: the window's width in pixels.
std::optional<Dash> find_ink_dash(const std::vector<Row>& rows, const std::vector<float>& lines, float column,
                                  float width, float u);

struct InkRecord {
  float distance = 0.0f;  // u from the head's centre
  bool found = false;
  bool text = false;
  bool clear = false;
  bool crossed = false;
  bool tip_gap = false;
  bool below_with_staff_below = false;
  bool decoded = false;
};
InkVerdict ink_verdict(const InkRecord& record);
bool ink_accepts(InkVerdict verdict);

// Adds the tenuto of a dash above the top head or below the bottom head of
// each chord whose printed heads are linked and that carries none yet.
StreamsAndLines tenuto_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

// --- The gap rule's pieces ----------------------------------------------------

// The middle row of the first band of the profile that is a dash in a gap.
std::optional<float> find_gap_dash(const std::vector<Row>& rows, float column, float u);

struct GapRecord {
  float upper_tip = 0.0f;  // page y
  float lower_top = 0.0f;  // page y
  bool lower_found = false;
  float dash_row = 0.0f;  // page y
  bool dash_found = false;
  float u = 0.0f;
  bool upper_tenuto = false;
};
GapVerdict gap_verdict(const GapRecord& record);

// One pair: `upper` and `lower` are chord groups of `stream`, `heads` the
// printed heads of both staves. Edits the stream and appends its log lines.
void tenuto_gap(std::vector<std::string>& log, music::SymbolStream& stream, const std::vector<ChordGroup>& upper,
                const std::vector<ChordGroup>& lower, const std::vector<pitch_geometry::Head>& heads,
                const PageImage& page, float u);

}  // namespace tenuto
}  // namespace kyv::step10
