/*
 * Measures how dark the inside of each note head is against its own outline and the paper round
 * it, and turns that into a verdict on the page. Three nested squares about a head's centre are
 * counted into histograms, a rank is read from each, and shade_of places the fill between the
 * other two. The page walk collects these shades, has_grey_heads votes on them, and threshold_page
 * makes its copy without looking at any of them.
 */
#include "step10/crops/grey_heads.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/rounding.hpp"
#include "step10/base/ink_pixels.hpp"

namespace kyv::step10::grey_heads {
namespace {

// The numbers of the test; none of them is a table's.
constexpr double kFillRadius = 0.25;     // u
// The radii are half sides of squares. For u = 10 they round to 3, 7 and 16 pixels, which gives
// squares of 7, 15 and 33 pixels a side.
constexpr double kOutlineRadius = 0.7;   // u
constexpr double kPaperRadius = 1.6;     // u
constexpr double kOutlineRank = 0.05;    // of the outline patch, from its darkest
constexpr double kPaperRank = 0.9;       // of the paper patch
constexpr double kLeastContrast = 60.0;  // grey levels from outline to paper
constexpr double kGreyFrom = 0.2;        // relative fill
constexpr double kGreyTo = 0.7;
constexpr std::size_t kLeastHeads = 20;
// A sum of 480 is a mean of 160, so this limit and kPaperGrey draw the same line (3 * 159 + 2 =
// 479). Change one and the other has to follow.
constexpr unsigned kPaperSum = 479;  // three channels summing past this are paper
constexpr std::uint8_t kPaperGrey = 159;

// Counts of each grey value over a patch: a counting sort, so a rank is read
// without sorting the patch.
struct Histogram {
  std::array<std::uint32_t, 256> counts{};
  std::size_t size = 0;

  // The value at index i of the sorted patch.
  std::uint8_t at(std::size_t i) const {
    std::size_t seen = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
      // With three pixels of 10 and two of 200, index 2 gives 10 (3 > 2) and index 3 gives 200 (5
      // > 3).
      seen += counts[v];
      if (seen > i) return static_cast<std::uint8_t>(v);
    }
    return 255;
  }
};

std::optional<Histogram> histogram(const Array3<std::uint8_t>& page, std::int64_t x, std::int64_t y, std::int64_t r) {
  const auto cols = static_cast<std::int64_t>(page.cols), rows = static_cast<std::int64_t>(page.rows);
  // Written so that no bound overflows, whatever x, y and r are.
  if (r < 0 || x < r || y < r || x >= cols - r || y >= rows - r || page.empty()) return std::nullopt;
  Histogram h;
  for (std::int64_t yy = y - r; yy <= y + r; ++yy)
    for (std::int64_t xx = x - r; xx <= x + r; ++xx)
      ++h.counts[static_cast<std::uint8_t>(
          ink::channel_mean(page, static_cast<std::size_t>(yy), static_cast<std::size_t>(xx)))];
  h.size = static_cast<std::size_t>((2 * r + 1) * (2 * r + 1));
  return h;
}

// n must be at least 1, since n - 1 would wrap; a histogram has at least one pixel because r is
// not negative. For 225 pixels and a share of 0.05 the index is 11.
std::size_t rank(std::size_t n, double share) { return static_cast<std::size_t>(static_cast<double>(n - 1) * share); }

}  // namespace

std::vector<std::uint8_t> patch(const Array3<std::uint8_t>& page, std::int64_t x, std::int64_t y, std::int64_t r) {
  const std::optional<Histogram> h = histogram(page, x, y, r);
  std::vector<std::uint8_t> out;
  if (!h) return out;
  out.reserve(h->size);
  for (std::size_t v = 0; v < h->counts.size(); ++v) out.insert(out.end(), h->counts[v], static_cast<std::uint8_t>(v));
  return out;
}

HeadShade shade_of(double fill, double outline, double paper) {
  // Written as a negated test so that a NaN also ends as unmeasured. Past this line the divisor is
  // at least 60.
  if (!(paper - outline >= kLeastContrast)) return HeadShade::unmeasured;
  // With outline 40 and paper 240, a fill of 120 gives 0.4 and is grey, while 70 gives 0.15 and is
  // black. A fill darker than the outline goes negative and counts as black.
  const double relative = (fill - outline) / (paper - outline);
  if (relative < kGreyFrom) return HeadShade::black;
  if (relative < kGreyTo) return HeadShade::grey;
  return HeadShade::paper;
}

HeadShade head_shade(const Array3<std::uint8_t>& page, float x, float y, float u) {
  if (!(u > 0.0f) || page.empty()) return HeadShade::unmeasured;
  const std::int64_t cx = trunc_to<std::int64_t>(x), cy = trunc_to<std::int64_t>(y);
  const auto radius = [&](double share) { return trunc_to<std::int64_t>(std::round(double{u} * share)); };
  // The largest square comes first, so a head near the edge is turned away before the smaller ones
  // are counted.
  const std::optional<Histogram> paper = histogram(page, cx, cy, radius(kPaperRadius));
  if (!paper) return HeadShade::unmeasured;
  const std::optional<Histogram> fill = histogram(page, cx, cy, radius(kFillRadius));
  const std::optional<Histogram> outline = histogram(page, cx, cy, radius(kOutlineRadius));
  if (!fill || !outline) return HeadShade::unmeasured;
  // The fill is the patch's median. The outline's low rank passes over a few stray dark pixels,
  // and the paper's high rank passes over the head's own ink inside the large square.
  return shade_of(fill->at((fill->size - 1) / 2), outline->at(rank(outline->size, kOutlineRank)),
                  paper->at(rank(paper->size, kPaperRank)));
}

std::vector<HeadShade> grey_heads_of_page(const Array3<std::uint8_t>& page,
                                          const std::vector<staff::MultiStaff>& systems) {
  std::vector<HeadShade> shades;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& staff : system.staves)
      for (const staff::Symbol& symbol : staff.symbols)
        if (const staff::Note* note = symbol.note())
          shades.push_back(head_shade(page, note->head.cx, note->head.cy, staff.unit));
  return shades;
}

bool has_grey_heads(const std::vector<HeadShade>& shades) {
  std::size_t measured = 0, grey = 0;
  for (HeadShade s : shades) {
    measured += s != HeadShade::unmeasured;
    grey += s == HeadShade::grey;
  }
  // Unmeasured heads enter neither count: 30 measured with 15 grey passes, 19 measured and all
  // grey does not.
  return measured >= kLeastHeads && static_cast<double>(grey) >= static_cast<double>(measured) * 0.5;
}

Array3<std::uint8_t> threshold_page(const Array3<std::uint8_t>& page) {
  Array3<std::uint8_t> out = page;
  const std::size_t ch = page.channels;
  if (ch == 0) return out;
  for (std::size_t i = 0; i + ch <= out.data.size(); i += ch) {
    const std::uint8_t* px = &page.data[i];
    const bool paper = ch < 3 ? px[0] > kPaperGrey : unsigned{px[0]} + px[1] + px[2] > kPaperSum;
    for (std::size_t k = 0; k < ch; ++k) out.data[i + k] = paper ? 255 : 0;
  }
  return out;
}

}  // namespace kyv::step10::grey_heads
