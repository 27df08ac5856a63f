#include "pipeline/page_text/reading/glyph_case.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/median.hpp"
#include "pipeline/page_text/reading/recogniser.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/words/midword_caps.hpp"
#include "pipeline/page_text/words/script_twins.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The least spread between the crop's lightest and darkest grey that still
// tells ink from paper.
constexpr int kLeastInkContrast = 64;
// The least x-height, in crop rows, that heights are measured against.
constexpr double kLeastXHeight = 3.0;

struct CodePoint {
  char32_t cp = 0;
  std::string_view bytes;
  double x = 0.0;  // crop column
};

// The rows of a glyph's ink: the median top and bottom of its columns.
struct Extent {
  double top = 0.0, bottom = 0.0;
};
// A word's x-height line: its top row and the x-height.
struct XLine {
  double top = 0.0, height = 0.0;
};

bool is_letter(char32_t cp) { return is_latin_letter(cp) || is_cyrillic_letter(cp); }

bool is_candidate(char32_t cp) {
  return cp >= 0x410 && cp <= 0x42F && is_shape_capital(cp) && cp != U'Ф' && cp != U'Й';
}

// Small letters whose ink spans just the x-height: no ascender, no
// descender, no mark above.
bool is_x_height_letter(char32_t cp) {
  static constexpr std::u32string_view kLetters = U"acemnorsuvwxzавгежзиклмнопстхчшъыьэюя";
  return kLetters.find(cp) != std::u32string_view::npos;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return middle_median(v);
}

class Ink {
 public:
  explicit Ink(const Array3<std::uint8_t>& crop) : crop_(crop) {
    int lo = 255, hi = 0;
    for (std::size_t r = 0; r < crop.rows; ++r)
      for (std::size_t c = 0; c < crop.cols; ++c) {
        const int g = grey(r, c);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
    clear_ = hi - lo >= kLeastInkContrast;
    cut_ = (lo + hi) / 2;
  }
  bool clear() const { return clear_; }

  // The ink of the columns from lo up to hi; none without ink.
  std::optional<Extent> extent(double lo, double hi) const {
    const auto first = static_cast<std::size_t>(std::clamp(std::ceil(lo), 0.0, static_cast<double>(crop_.cols)));
    const auto last = static_cast<std::size_t>(std::clamp(std::ceil(hi), 0.0, static_cast<double>(crop_.cols)));
    std::vector<double> tops, bottoms;
    for (std::size_t c = first; c < last; ++c) {
      std::optional<std::size_t> top, bottom;
      for (std::size_t r = 0; r < crop_.rows; ++r)
        if (grey(r, c) < cut_) {
          if (!top) top = r;
          bottom = r;
        }
      if (!top) continue;
      tops.push_back(static_cast<double>(*top));
      bottoms.push_back(static_cast<double>(*bottom));
    }
    if (tops.empty()) return std::nullopt;
    return Extent{median(tops), median(bottoms)};
  }

 private:
  int grey(std::size_t r, std::size_t c) const {
    int sum = 0;
    for (std::size_t k = 0; k < 3; ++k) sum += crop_.at(r, c, k);
    return sum / 3;
  }
  const Array3<std::uint8_t>& crop_;
  bool clear_ = false;
  int cut_ = 0;
};

// The ink of code point k, between the midpoints to its neighbours' places;
// at either end of the text as far out as to the other side.
std::optional<Extent> glyph_extent(const Ink& ink, const std::vector<CodePoint>& cps, std::size_t k) {
  const double x = cps[k].x;
  const std::optional<double> left = k > 0 ? std::optional((cps[k - 1].x + x) / 2.0) : std::nullopt;
  const std::optional<double> right = k + 1 < cps.size() ? std::optional((x + cps[k + 1].x) / 2.0) : std::nullopt;
  if (!left && !right) return ink.extent(0.0, 1e9);
  const double lo = left ? *left : x - (*right - x);
  const double hi = right ? *right : x + (x - *left);
  if (!(hi > lo)) return std::nullopt;
  return ink.extent(lo, hi);
}

// The code points of the text at their crop columns; none when the places
// do not match them or the crop is no colour image.
std::optional<std::vector<CodePoint>> placed_code_points(std::string_view text, const std::vector<float>& places,
                                                         const Array3<std::uint8_t>& crop) {
  if (crop.empty() || crop.channels < 3) return std::nullopt;
  std::vector<CodePoint> cps;
  const double share = rec_content_share(crop.rows, crop.cols);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    CodePoint p;
    lyric_text::next_code_point(text, pos, p.cp);
    p.bytes = text.substr(at, pos - at);
    if (cps.size() < places.size())
      p.x = static_cast<double>(places[cps.size()]) / share * static_cast<double>(crop.cols);
    cps.push_back(p);
  }
  if (cps.size() != places.size()) return std::nullopt;
  return cps;
}

// The x-height line of the word from b up to e (its top row and the
// x-height), from its plain small letters but `skip`; none without them.
std::optional<XLine> x_height_line(const Ink& ink, const std::vector<CodePoint>& cps, std::size_t b, std::size_t e,
                                   std::size_t skip) {
  std::vector<double> tops, bottoms;
  for (std::size_t k = b; k < e; ++k)
    if (k != skip && is_x_height_letter(cps[k].cp))
      if (const std::optional<Extent> g = glyph_extent(ink, cps, k)) {
        tops.push_back(g->top);
        bottoms.push_back(g->bottom);
      }
  if (tops.empty()) return std::nullopt;
  const double top = median(tops), x_height = median(bottoms) - top;
  if (x_height < kLeastXHeight) return std::nullopt;
  return XLine{top, x_height};
}

}  // namespace

std::string small_letters_by_height(std::string_view text, const std::vector<float>& places,
                                    const Array3<std::uint8_t>& crop) {
  const std::optional<std::vector<CodePoint>> placed = placed_code_points(text, places, crop);
  if (!placed) return std::string(text);
  const std::vector<CodePoint>& cps = *placed;
  if (std::none_of(cps.begin(), cps.end(), [](const CodePoint& p) { return is_candidate(p.cp); }))
    return std::string(text);
  const Ink ink(crop);
  if (!ink.clear()) return std::string(text);

  std::vector<bool> lowered(cps.size(), false);
  for (std::size_t b = 0; b < cps.size();) {
    if (!is_letter(cps[b].cp)) {
      ++b;
      continue;
    }
    std::size_t e = b;
    while (e < cps.size() && is_letter(cps[e].cp)) ++e;
    if (const std::optional<XLine> line = x_height_line(ink, cps, b, e, e)) {
      const double top = line->top, x_height = line->height;
      for (std::size_t k = b; k < e; ++k) {
        if (!is_candidate(cps[k].cp)) continue;
        const bool small_before = k == b || is_small_letter(cps[k - 1].cp);
        const bool small_after = k + 1 == e || is_small_letter(cps[k + 1].cp);
        if (e - b < 2 || !small_before || !small_after) continue;
        const std::optional<Extent> g = glyph_extent(ink, cps, k);
        lowered[k] = g && g->top >= top - kSmallLetterSlack * x_height;
      }
    }
    b = e;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < cps.size(); ++k)
    if (lowered[k])
      lyric_text::append_code_point(out, lyric_text::lower_code_point(cps[k].cp));
    else
      out.append(cps[k].bytes);
  return out;
}

std::string capitals_by_height(std::string_view text, const std::vector<float>& places,
                               const Array3<std::uint8_t>& crop) {
  const std::optional<std::vector<CodePoint>> placed = placed_code_points(text, places, crop);
  if (!placed) return std::string(text);
  const std::vector<CodePoint>& cps = *placed;
  std::vector<std::size_t> firsts;
  for (std::size_t k = 0; k < cps.size(); ++k)
    if (shape_capital_of(cps[k].cp) != 0 && (k == 0 || !is_letter(cps[k - 1].cp))) firsts.push_back(k);
  if (firsts.empty()) return std::string(text);
  const Ink ink(crop);
  if (!ink.clear()) return std::string(text);

  std::vector<bool> raised(cps.size(), false);
  for (std::size_t b : firsts) {
    std::size_t e = b + 1;
    while (e < cps.size() && is_letter(cps[e].cp)) ++e;
    // An initial ("J. s. Bach") is measured against the whole line, and so is
    // a Cyrillic word of one letter ("И", "С"), which has no small letters of
    // its own.
    const bool initial = e - b == 1 && e < cps.size() && cps[e].cp == U'.';
    const bool lone = e - b == 1 && (e == cps.size() || !is_letter(cps[e].cp)) && is_cyrillic_letter(cps[b].cp);
    if ((e - b < 2 && !initial && !lone) ||
        !std::all_of(cps.begin() + static_cast<std::ptrdiff_t>(b) + 1, cps.begin() + static_cast<std::ptrdiff_t>(e),
                     [](const CodePoint& p) { return is_small_letter(p.cp); }))
      continue;
    const std::optional<XLine> line =
        initial || lone ? x_height_line(ink, cps, 0, cps.size(), b) : x_height_line(ink, cps, b, e, b);
    const std::optional<Extent> g = glyph_extent(ink, cps, b);
    raised[b] = line && g && g->top <= line->top - kCapitalRise * line->height;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < cps.size(); ++k)
    if (raised[k])
      lyric_text::append_code_point(out, shape_capital_of(cps[k].cp));
    else
      out.append(cps[k].bytes);
  return out;
}

}  // namespace kyv::pipeline::page_text
