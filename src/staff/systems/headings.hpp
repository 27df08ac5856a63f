#pragma once
// Number headings: the centred heading (a number, a title) that opens the
// next numbered piece between two systems of a page, found from the page's
// ink in the gap above each system, and the page's systems cut into the runs
// that each such heading opens.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/array.hpp"

namespace kyv::staff {

// One system's rows, systems from top to bottom.
struct SystemExtent {
  float top = 0.0f;
  float bottom = 0.0f;
};

// The detector's settings; the page run passes the values given here.
struct HeadingParams {
  float gap_margin_units = 4.0f;
  float min_height_units = 2.6f;
  float max_width_frac = 0.6f;
  float min_width_frac = 0.03f;
  float max_offset_frac = 0.08f;
  float max_join_gap_units = 3.0f;
  float row_ink_share = 0.005f;
  float min_run_height_units = 0.3f;
  float column_gap_units = 1.0f;
  float side_share = 0.08f;
  float max_inner_gap_units = 4.0f;
  std::uint64_t min_clearance_rows = 1;
};

// One run of consecutive ink rows.
struct InkRun {
  std::size_t y0 = 0, y1 = 0;  // first and last row
  std::size_t x0 = 0, x1 = 0;  // first and last column of the kept ink
  float height_units = 0.0f;
  float width_frac = 0.0f;
  float centre_offset = 0.0f;  // distance of the run's centre from the page's, as a share of the width
  float max_gap_units = 0.0f;  // largest blank between kept segments
};

struct HeadingBand {
  float y0 = 0.0f, y1 = 0.0f;
  std::size_t gap = 0;  // the system the band stands above
  float confidence = 0.0f;
  float x0 = 0.0f, x1 = 0.0f;
};

struct HeadingPartition {
  std::size_t first_system = 0, last_system = 0;
  std::optional<HeadingBand> heading;
  std::vector<HeadingBand> empty_headings;  // further bands that head no music of their own
};

// page: grey page (ink at most 97); mask: the staff mask, whose ink does not
// count (ignored unless it has the page's size); gap_marks: per gap, a mark
// that raises the confidence of the gap below it. Trace lines go to standard
// error at trace level 1 (verdicts) and 2 (runs).
std::vector<HeadingBand> detect_number_headings(const std::vector<SystemExtent>& systems,
                                                const Array2<std::uint8_t>& page, const Array2<std::uint8_t>& mask,
                                                float unit, const std::vector<std::uint8_t>& gap_marks,
                                                const HeadingParams& params, std::size_t trace_level);
// The ink runs of rows [first_row, end_row), top to bottom.
std::vector<InkRun> gap_ink_runs(const Array2<std::uint8_t>& page, const Array2<std::uint8_t>& mask, float unit,
                                 std::size_t first_row, std::size_t end_row, const HeadingParams& params);
bool is_centred_short(const InkRun& run, const HeadingParams& params);
// The systems cut at the gaps that hold bands; each partition takes its gap's
// last band as its heading.
std::vector<HeadingPartition> partitions_from_heading_bands(std::size_t systems, const std::vector<HeadingBand>& bands);

}  // namespace kyv::staff
