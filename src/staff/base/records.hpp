#pragma once
// What the engine knows about the staves of a page: one measurement of a
// staff at one x (StaffPoint), a staff with its symbols and the facts later
// steps attach (Staff) and a system (MultiStaff). Plain values: copies copy
// every list.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/point.hpp"
#include "geometry/bounding_box.hpp"
#include "geometry/bounding_ellipse.hpp"
#include "geometry/rotated_box.hpp"
#include "staff/base/records_enums.hpp"

namespace kyv::staff {

using geometry::BoundingBox;
using geometry::BoundingEllipse;
using geometry::RotatedBoundingBox;

enum class StaffKind : std::int32_t { five_line = 0, one_line = 1 };
enum class StemDirection : std::int32_t { up = 0, down = 1 };
// A mapping of page points, as Step 10 uses to move a staff into its crop.
using PointMap = std::function<Point(Point)>;

// Where a staff's clef box stands against its outer lines, in units.
struct ClefExtent {
  float top_units = 0.0f;           // clef top minus top line; negative when it rises above
  float bottom_units = 0.0f;        // clef bottom minus bottom line
  std::optional<float> rise_units;  // the clef's ink over the top line; only with a page image
};

// The band under a clef where an octave eight is looked for.
struct EightBand {
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
};

struct StaffPoint {
  float x = 0.0f;
  std::vector<float> ys;  // line ys top to bottom, a multiple of five
  float angle = 0.0f;     // degrees
  float unit = 0.0f;      // mean gap between consecutive ys; from six lines on the widest is left out
  std::vector<double> exact_ys;

  // None unless the number of ys is a multiple of five (zero included).
  static std::optional<StaffPoint> create_f64(float x, std::vector<double> ys, float angle);
  static std::optional<StaffPoint> create(float x, const std::vector<float>& ys, float angle);

  // Staff position of p.y in half spaces: bottom line of five 1, top line 9.
  std::int32_t find_position_in_unit_sizes(Point p) const;
  // The zero-width upright box from the first to the last line.
  BoundingBox to_bounding_box() const;
  // Both points' lines at one x, sorted; none when the xs differ by more than 0.001.
  std::optional<StaffPoint> merge(const StaffPoint& other) const;
  StaffPoint transform_coordinates(const PointMap& map) const;
};

// x and the top and bottom of a stem, the least and greatest y of its corners.
struct StemSpan {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
};

struct Note {
  RotatedBoundingBox head;
  std::int32_t staff_position = 0;
  bool dot = false;
  std::optional<RotatedBoundingBox> stem;
  std::optional<StemDirection> stem_direction;
  std::optional<RotatedBoundingBox> second_stem;
  std::uint32_t head_value = 0;                   // filled by Step 8, carried unchanged here
  std::optional<std::uint8_t> beam_right;         // beams counted at the stem's tip
  std::optional<std::uint8_t> second_beam_right;  // the same at the second stem
  std::optional<std::int32_t> beam_stem;          // stem side read from ink for a head without a stem box
  bool brackets = false;                          // the head stands in round brackets
  std::vector<RotatedBoundingBox> boxes_a;
  std::vector<RotatedBoundingBox> boxes_b;

  std::optional<StemSpan> stem_box() const;
  std::optional<StemSpan> second_stem_box() const;
};

struct BarLine {
  RotatedBoundingBox box;
};
struct Clef {
  BoundingBox box;
};
struct Rest {
  BoundingBox box;
  bool marked = false;  // filled by Step 8
};
struct Accidental {
  BoundingBox box;
  float measure = 0.0f;  // filled by Step 8
};

// The tagged union of a staff's symbols; the alternative's index is part of
// the stored form (Note 0 ... Accidental 4).
struct Symbol : std::variant<Note, BarLine, Clef, Rest, Accidental> {
  using std::variant<Note, BarLine, Clef, Rest, Accidental>::variant;

  Note* note_mut();
  const Note* note() const;
  // The centre of the symbol's box.
  Point center() const;
  // A copy whose note head or bar-line box is centred at map(centre).
  Symbol transform_coordinates(const PointMap& map) const;
};

struct Staff {
  std::vector<StaffPoint> samples;   // ascending x
  float min_x = 0.0f, max_x = 0.0f;  // x of the first and of the last sample
  float min_y = 0.0f, max_y = 0.0f;  // least and greatest line y
  float unit = 0.0f;                 // median of the samples' units
  std::vector<Symbol> symbols;
  bool grand_staff = false;
  float height = 0.0f;  // 4 units; one_line_zone_units units for a one-line staff
  StaffKind kind = StaffKind::five_line;
  std::int32_t octave_shift = 0;
  bool octave_printed_eight = false;
  std::optional<ClefExtent> clef_extent;
  std::optional<EightBand> eight_band;
  ConnectorKind connector_kind = ConnectorKind::none;
  ConnectorKind inner_connector_kind = ConnectorKind::none;
  // Bar lines read by Step 9: printed across the system (engaged once read),
  // witnessed only (a lost segment or a faint column), dashed, and whether the
  // closing bar line is dashed.
  std::optional<std::vector<float>> printed_barlines;
  std::vector<float> barline_witness_xs;
  std::vector<float> editorial_bracket_xs;
  std::vector<float> dashed_barline_xs;
  bool closing_barline_dashed = false;

  Staff() = default;
  explicit Staff(std::vector<StaffPoint> points);

  // The sample nearest x (the first of equals); null past staff_position_tolerance.
  const StaffPoint* get_at(float x) const;
  // Distance to the nearest line at p.x (the printed line of a one-line staff); 1e10 without a sample.
  float y_distance_to(Point p) const;
  // Whether p lies within one height of the outer lines (of the printed line for a one-line staff).
  bool is_on_staff_zone(Point p) const;
  // The middle line of the first sample; min_y without one.
  float printed_line_y() const;
  std::vector<Note*> get_notes();
  std::vector<const Note*> get_notes() const;

  // This staff fused with the staff below it into a grand staff (no symbols).
  Staff merge(const Staff& lower) const;
  // A grand staff of ten-line samples split back into its upper and lower staff.
  std::optional<std::pair<Staff, Staff>> split_fused_halves() const;
  // The staff with its first and last sample repeated out to left and right (a negative bound is ignored).
  Staff extend_to_x_range(std::int32_t left, std::int32_t right) const;
  void mark_one_line_percussion();
  Staff transform_coordinates(const PointMap& map) const;
};

// One system: its staves top to bottom and the connector shapes Step 9 found.
struct MultiStaff {
  std::vector<Staff> staves;
  std::vector<RotatedBoundingBox> connectors;

  MultiStaff() = default;
  // Both constructors stable-sort the staves by min_y.
  MultiStaff(std::vector<Staff> staves, std::vector<RotatedBoundingBox>&& connectors);
  MultiStaff(std::vector<Staff> staves, const std::vector<RotatedBoundingBox>& connectors);

  // a's staves and connectors, then b's, each taken once (same min_x and min_y,
  // or the same connector centre, counts as taken).
  static MultiStaff merge(const MultiStaff& a, const MultiStaff& b);
  // The system's staves fused into one grand staff holding all their symbols.
  static MultiStaff create_grandstaffs(const MultiStaff& system);
  // One system per staff, without connectors.
  static std::vector<MultiStaff> break_apart(const MultiStaff& system);
};

std::size_t five_line_count(const MultiStaff& system);
// The systems without their one-line staves; systems left empty are dropped.
std::vector<MultiStaff> without_one_line_staffs(const std::vector<MultiStaff>& systems);

}  // namespace kyv::staff
