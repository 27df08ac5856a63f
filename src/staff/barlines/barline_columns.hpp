#pragma once
// What the bar-line readings ask of a system at one column: where its staff
// bands lie, how much of a band a set of vertical intervals covers, what
// share of a band's or a gap's rows is ink, and how dark its paper and lines
// are. Ink is a grey value below 128; pixels outside the page are paper.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// A vertical interval of page rows: a box's span, a band or a gap.
struct Span {
  float top = 0.0f, bottom = 0.0f;
  bool operator==(const Span&) const = default;
};

// The greatest staff unit of the system's staves, at least 1.
float system_unit(const MultiStaff& system);

struct SystemFrame {
  float unit = 1.0f;
  float top = 0.0f, bottom = 0.0f;
  float height = 1.0f;       // at least 1
  float left_inner = 0.0f;   // least min_x plus edge_units units
  float right_inner = 0.0f;  // greatest max_x less edge_units units
  bool valid = false;        // false for a system without staves
};
SystemFrame system_frame(const MultiStaff& system);

// From each five-line staff's sample nearest x (the first of equals), one
// band per block of five lines whose fifth lies below its first.
std::vector<Span> staff_bands_at(const MultiStaff& system, float x);

// The length of the union of the intervals clipped to [a, b].
float covered_length(const std::vector<Span>& intervals, float a, float b);
// covered_length over the band divided by its height.
float band_cover(const std::vector<Span>& intervals, const Span& band);

// Per band, the share of ink among the column's rows strictly inside it.
std::vector<float> band_ink_shares(const Array3<std::uint8_t>& page, long long column, const std::vector<Span>& bands);
// Per gap between consecutive bands at x, the best share of the three columns around x.
std::vector<float> gap_ink_shares(const MultiStaff& system, const Array3<std::uint8_t>& page, float x);

// The upper medians of the system's space (paper) and line greys; none
// when either list is empty.
std::optional<std::pair<float, float>> paper_and_line_luminance(const MultiStaff& system,
                                                                const Array3<std::uint8_t>& page);

namespace detail {
// Grey below 128, pixels outside the page paper.
bool barline_ink(const Array3<std::uint8_t>& page, long long row, long long col);
// v rounded halves away from zero.
long long nearest_row(float v);
}  // namespace detail

}  // namespace kyv::staff
