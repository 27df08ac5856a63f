#pragma once
// The note-head columns of every staff: the x positions, left to right, at
// which note heads stand over it, read once per page from the note-head mask.
// Heads closer than 0.6 staff units (a chord, a second) make one column.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

enum ColumnSource : std::uint8_t { kColumnFromMask = 0, kColumnSynthetic = 1, kColumnFromInkMap = 2 };

struct NoteColumn {
  double x = 0.0;  // mean x of the column's heads, px
  std::uint8_t source = kColumnFromMask;
  std::optional<std::string> label;  // a synthetic column's origin
  bool operator==(const NoteColumn&) const = default;
};

// One list per staff, in staff order, each sorted by x. Any non-zero byte
// of the mask is note-head ink.
std::vector<std::vector<NoteColumn>> notehead_columns_by_staff(const Array2<std::uint8_t>& mask,
                                                               const std::vector<StaffGeom>& staves);
std::vector<double> column_xs(const std::vector<NoteColumn>& columns);
std::vector<std::vector<double>> column_xs_by_staff(const std::vector<std::vector<NoteColumn>>& columns);
// "Mask", "Synthetic:" and the label, or "InkMap".
std::string column_source_label(const NoteColumn& column);
// The column source a label names: "InkMap", "Synthetic..." or else the mask.
std::uint8_t column_source_of(std::string_view label);

}  // namespace kyv::pipeline::page_text
