/*
 * Turns the note-head mask into columns per staff: each connected blob is filed under its nearest
 * staff by its centre of mass, then the x positions of each staff are sorted and close neighbours
 * merged. The remaining functions extract those positions and convert a column's source to and
 * from its label.
 */
#include "pipeline/page_text/base/note_columns.hpp"

#include <algorithm>
#include <cmath>

#include "image/components.hpp"

namespace kyv::pipeline::page_text {

using image::connected_components;
using image::MaskComponent;

std::vector<std::vector<NoteColumn>> notehead_columns_by_staff(const Array2<std::uint8_t>& mask,
                                                               const std::vector<StaffGeom>& staves) {
  std::vector<std::vector<NoteColumn>> out(staves.size());
  if (staves.empty() || mask.rows == 0 || mask.cols == 0) return out;
  const double u0 = staves.front().unit;
  // Specks below this area are dropped. The first staff's unit serves the whole page: a unit of 10
  // asks for 15 pixels, a unit of 4 for the floor of 4.
  const double least_area = std::max(0.15 * u0 * u0, 4.0);
  std::vector<std::vector<double>> xs(staves.size());
  for (const MaskComponent& c : connected_components(mask)) {
    if (c.area < 1 || c.area < least_area) continue;
    const double cx = static_cast<double>(c.sum_x) / c.area;
    const double cy = static_cast<double>(c.sum_y) / c.area;
    // The staff count stands for "no staff in reach".
    std::size_t best = staves.size();
    double best_d = 0.0;
    for (std::size_t s = 0; s < staves.size(); ++s) {
      const StaffGeom& g = staves[s];
      const double d = std::abs(cy - (g.top + g.bottom) / 2);
      // A head may lie up to 6 units beyond the outer lines: with lines from 100 to 140 and a unit
      // of 10, centres from 40 to 200 qualify.
      if (d > (g.bottom - g.top) / 2 + 6 * g.unit) continue;
      if (best == staves.size() || d < best_d) {
        best = s;
        best_d = d;
      }
    }
    if (best < staves.size()) xs[best].push_back(cx);
  }
  for (std::size_t s = 0; s < staves.size(); ++s) {
    std::vector<double>& v = xs[s];
    std::sort(v.begin(), v.end());
    const double join = 0.6 * staves[s].unit;
    for (std::size_t i = 0; i < v.size();) {
      double sum = v[i];
      std::size_t j = i + 1;
      // Each head is compared with its neighbour, not with the column's first head, so closeness
      // chains: with a unit of 10, heads at 100, 105 and 110 form one column at 105.
      for (; j < v.size() && v[j] - v[j - 1] < join; ++j) sum += v[j];
      out[s].push_back(NoteColumn{sum / static_cast<double>(j - i), kColumnFromMask, std::nullopt});
      i = j;
    }
  }
  return out;
}

std::vector<double> column_xs(const std::vector<NoteColumn>& columns) {
  std::vector<double> xs;
  xs.reserve(columns.size());
  for (const NoteColumn& c : columns) xs.push_back(c.x);
  return xs;
}

std::vector<std::vector<double>> column_xs_by_staff(const std::vector<std::vector<NoteColumn>>& columns) {
  std::vector<std::vector<double>> out;
  out.reserve(columns.size());
  for (const std::vector<NoteColumn>& c : columns) out.push_back(column_xs(c));
  return out;
}

std::string column_source_label(const NoteColumn& column) {
  if (column.source == kColumnSynthetic) return "Synthetic:" + column.label.value_or("");
  if (column.source == kColumnFromInkMap) return "InkMap";
  return "Mask";
}

std::uint8_t column_source_of(std::string_view label) {
  if (label == "InkMap") return kColumnFromInkMap;
  // Matches the prefix only, since column_source_label() appends the column's own label.
  if (label.starts_with("Synthetic")) return kColumnSynthetic;
  return kColumnFromMask;
}

}  // namespace kyv::pipeline::page_text
