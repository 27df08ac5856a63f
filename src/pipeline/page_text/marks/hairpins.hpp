#pragma once
// Crescendo and diminuendo hairpins read off the ink between two staves of
// a system and written as wedge directions.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {

enum class WedgeKind : std::uint8_t { crescendo = 0, diminuendo = 1 };

using Polyline = std::vector<std::pair<double, double>>;  // (x, y), sorted by x
struct StaffLines {
  Polyline top, bottom;
};

struct Hairpin {
  std::size_t staff = 0;  // the upper staff of the gap
  std::size_t part = 0;   // index into the part ids
  WedgeKind kind = WedgeKind::crescendo;
  double x0 = 0.0, x1 = 0.0;
  bool operator==(const Hairpin&) const = default;
};

struct HairpinComponent {
  WedgeKind kind = WedgeKind::crescendo;
  std::int64_t x0 = 0, x1 = 0;  // matrix columns
  bool operator==(const HairpinComponent&) const = default;
};

struct WedgeAt {
  std::string measure;
  double x = 0.0, left = 0.0, right = 0.0;
  std::vector<double> columns;
  std::vector<std::int64_t> onsets;
  std::int64_t length = 0;
};

inline constexpr std::uint32_t kHairpinTwoParts = 1u << 0;
inline constexpr std::uint32_t kHairpinByLines = 1u << 8;

// Per page staff its top and bottom lines; empty unless every staff has them.
std::vector<StaffLines> staff_lines(const PageShape& shape);
std::optional<double> polyline_height(const Polyline& line, double x);

// The 8-connected components of the ink (row-major, width columns) that
// read as hairpins.
std::vector<HairpinComponent> hairpin_components(const std::vector<std::uint8_t>& ink, std::size_t width,
                                                 std::size_t height, bool two, double unit);

// The hairpins in the gaps of the page's staves; a band past the image reads nothing.
std::vector<Hairpin> read_hairpins(const Array3<std::uint8_t>& image, const PageShape& shape, const StaffParts& parts,
                                   std::uint32_t flags);

std::optional<WedgeAt> wedge_at(const score::musicxml_model::Document& document, const PageShape& shape,
                                const PageBars& bars, const std::vector<std::vector<double>>& columns,
                                std::uint64_t staffs_per_system, std::size_t staff, const std::string& part_id,
                                double x);
std::int64_t wedge_offset(const WedgeAt& at, bool end);

// Where a hairpin lies in its part, from its start to its stop: the
// measure's element in the document and the offset in it.
struct HairpinSpan {
  std::string part;
  std::pair<std::uint64_t, std::int64_t> from, to;
};
inline constexpr std::uint32_t kWedgeNumbers = 16;  // MusicXML's numbers for spanners that overlap

// The wedge number of each hairpin: hairpins of one part that overlap or
// touch in time take different numbers, the lowest free, in their order. A
// notation program pairs a wedge's start with the next stop of its number,
// so two hairpins read at one place under one number leave a start unpaired
// and a stop with none open. 0 where all the numbers are taken (the hairpin
// is not written).
std::vector<std::uint32_t> wedge_numbers(const std::vector<HairpinSpan>& spans);

void write_hairpins(score::musicxml_model::Document& document, const Array3<std::uint8_t>& image,
                    const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const PageBars& bars,
                    const std::optional<std::vector<PartOrigin>>& origins, std::uint32_t flags);

}  // namespace kyv::pipeline::page_text
