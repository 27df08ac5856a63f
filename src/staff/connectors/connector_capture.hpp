#pragma once
// What the connector reading saw, kept for diagnosis: per staff group a crop
// of the page round the group's left edge, its candidate boxes and staves in
// the crop's coordinates, and the connector kind each staff read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// One staff of a connector capture, in the crop's coordinates.
struct CapturedStaff {
  std::vector<float> lines;  // line ys of the staff's first sample
  float unit = 0.0f;
  float start_x = 0.0f, end_x = 0.0f;
  float top = 0.0f, bottom = 0.0f;
  std::string read;  // the connector kind name the staff read
};

// A crop of the page around one group's left edge with its candidate boxes
// (left, right, top, bottom) and staves in the crop's coordinates.
struct ConnectorCapture {
  std::size_t group = 0;
  std::size_t origin_x = 0, origin_y = 0;
  Array3<std::uint8_t> crop;  // three channels; white where the page has nothing
  float unit = 0.0f;
  std::vector<std::array<float, 4>> boxes;
  std::vector<CapturedStaff> staffs;
};

// One capture per group that has staves, candidate boxes and a positive unit,
// in group order (so a record's group index can differ from its place).
std::vector<ConnectorCapture> connector_captures(const Array3<std::uint8_t>& page,
                                                 const std::vector<MultiStaff>& systems);

}  // namespace kyv::staff
