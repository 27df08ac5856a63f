#pragma once
// The bar lines printed through each system, read from the page's bar-line
// boxes (clustered into columns and accepted by one of seven readings) and
// rescued from the page ink where the boxes miss them, then written onto
// every staff of the system with the dashed ones and the weaker witnesses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/barlines/barline_columns.hpp"
#include "staff/barlines/printed_barlines_enums.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// The facts of one candidate column that the verdict weighs.
struct BarlineFacts {
  float span = 0.0f;            // vertical extent of the members inside the frame
  float height = 0.0f;          // the frame's height
  float min_band_cover = 0.0f;  // least band cover of the members
  std::size_t bands = 0;
  bool dashed = false;
  std::size_t boxes = 0;
  float stem_band_cover = 0.0f;  // least band cover with the set-aside boxes near it
  float ink_cover = 0.0f;        // an ink-column run's best least band ink share
  float lost_band_ink = 0.0f;    // best ink share of the one lost band near the column
  float gap_ink = 1.0f;          // least ink share of the masked inter-staff gaps
  bool lone_staff_system = false;
  bool lone_among_one_line = false;
};

struct BarlineReject {
  float x = 0.0f;
  float span_share = 0.0f;     // span / height
  float covered_share = 0.0f;  // union of the members inside the frame / height
  float height = 0.0f;
  std::size_t boxes = 0;
  std::size_t bands = 0;
  float min_band_cover = 0.0f;
  bool one_segment_lost = false;
};

// The reading of one system; page x positions, in pixels.
struct PrintedBarlines {
  std::vector<float> printed;  // ascending
  std::vector<float> one_segment_lost;
  std::vector<BarlineReject> rejects;
  std::vector<float> dashed;
  bool closing_dashed = false;
  std::vector<float> under_stems;
  std::vector<float> ink_column;
  std::vector<float> lost_segment_ink;
  std::vector<float> lone_staff;
  std::vector<float> faint_column;  // never printed
};

struct InkColumnRun {
  float x = 0.0f;
  float cover = 0.0f;
  std::size_t bands = 0;
};

// One bar-line box as the reading takes it: centre x and vertical span.
struct BarlineCandidate {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
};

// The accepting reading, or none when refused.
std::optional<BarlineReading> barline_verdict(const BarlineFacts& facts, bool set_aside_present, bool ink_column_mode);

// Candidates stable-sorted by x, each joining the last cluster when within
// tolerance (inclusive) of the mean x of its members so far.
std::vector<std::vector<BarlineCandidate>> cluster_barline_boxes(std::vector<BarlineCandidate> candidates,
                                                                 float tolerance);

// The least band cover of the intervals; the float maximum without bands.
float least_band_cover(const std::vector<BarlineCandidate>& members, const std::vector<Span>& bands);
// At least two covers reach staff_span_frac and exactly one does not.
bool one_segment_lost(const std::vector<float>& band_covers);
bool faint_column_admits(std::size_t bands, float cover, float head_distance_units, bool near_known);
// One five-line staff of kind 0.
bool is_lone_staff_system(const std::vector<Staff>& staves);
// Several staves, exactly one not a one-line staff, and that one a five-line staff.
bool is_lone_among_one_line(const std::vector<Staff>& staves);

// The reading of one system. page may be null: the dashed test and the ink
// readings are then skipped. Of the switches it reads dashed_barline and the
// bar_line_ rules (under_stems: whether set_aside counts); gap_mask masks the
// gaps between printed bars out of the ink column's reading.
PrintedBarlines printed_barlines_of_system(const MultiStaff& system, const std::vector<RotatedBoundingBox>& boxes,
                                           const Array3<std::uint8_t>* page,
                                           const std::vector<RotatedBoundingBox>& set_aside,
                                           const StaffSwitches& switches, bool gap_mask);
// The printed list read from the boxes alone.
std::vector<float> printed_barlines_from_boxes(const MultiStaff& system, const std::vector<RotatedBoundingBox>& boxes);
// The diagnostic lines of one system, to standard error.
void print_barline_verdicts(const PrintedBarlines& result);

// boxes: Step 7's bar lines; set_aside: those refused only because a note
// head's stem touched them. page may be null.
void read_printed_barlines(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                           const StaffSwitches& switches, const Array3<std::uint8_t>* page,
                           const std::vector<RotatedBoundingBox>& set_aside);

}  // namespace kyv::staff
