/*
 * Cuts page boxes into images and places words on the page. A box becomes a rectangle with a small
 * margin, its pixels are thresholded at a level taken from that crop, and the ink is then read as
 * runs of columns that are joined, given hyphen codes and cut out. Columns inside word_crops are
 * relative to the crop until the rectangle's left edge is added back, and looks past the box reuse
 * the crop's level so that both sides are judged alike. words_of_reading needs no pixels: it
 * shares out a given width over the code points of a text.
 */
#include "pipeline/page_text/reading/word_crops.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/rounding.hpp"
#include "image/convert.hpp"
#include "image/threshold.hpp"
#include "pipeline/page_text/words/line_words.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Columns [x0, x1) and rows [y0, y1) of the page.
struct CropRect {
  // Both ends are exclusive, so equal ends already make the rectangle empty.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

std::int64_t clamp_to(double v, std::int64_t lo, std::int64_t hi) {
  // NaN fails this comparison with itself and becomes lo. The clamp comes before the cast because
  // casting a double outside the integer's range is undefined.
  if (!(v == v)) return lo;
  return static_cast<std::int64_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

CropRect crop_rect_of(const Array3<std::uint8_t>& page, const TextQuad& box) {
  const BoxRect r = box_bounds(box);
  const auto cols = static_cast<std::int64_t>(page.cols), rows = static_cast<std::int64_t>(page.rows);
  CropRect c;
  c.x0 = std::max<std::int64_t>(clamp_to(std::trunc(r.x0), -2, cols + 2) - 2, 0);
  c.y0 = std::max<std::int64_t>(clamp_to(std::trunc(r.y0), -2, rows + 2) - 2, 0);
  c.x1 = std::min<std::int64_t>(clamp_to(std::ceil(r.x1), -2, cols + 2) + 2, cols);
  c.y1 = std::min<std::int64_t>(clamp_to(std::ceil(r.y1), -2, rows + 2) + 2, rows);
  return c;
}

Array3<std::uint8_t> pixels_of(const Array3<std::uint8_t>& page, const CropRect& c) {
  if (c.empty() || page.channels < 3) return Array3<std::uint8_t>(0, 0, 3);
  const auto rows = static_cast<std::size_t>(c.y1 - c.y0), cols = static_cast<std::size_t>(c.x1 - c.x0);
  // The array starts uninitialised, which holds only because the loops below write each element.
  Array3<std::uint8_t> out(rows, cols, 3, kUninitialised);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t x = 0; x < cols; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        out.at(r, x, k) = page.at(static_cast<std::size_t>(c.y0) + r, static_cast<std::size_t>(c.x0) + x, k);
  return out;
}

Array2<std::uint8_t> ink_of(const Array3<std::uint8_t>& image, std::uint8_t level) {
  const Array2<std::uint8_t> grey = image::bgr_to_gray(image);
  Array2<std::uint8_t> ink(grey.rows, grey.cols, 0);
  for (std::size_t i = 0; i < grey.data.size(); ++i) ink.data[i] = grey.data[i] <= level ? 1 : 0;
  return ink;
}

struct Run {
  std::int32_t x0 = 0, x1 = 0;
  std::int32_t width() const { return x1 - x0; }
};

// Rows from the first to the last holding ink, over columns [x0, x1).
std::int32_t ink_height(const Array2<std::uint8_t>& mask, std::int32_t x0, std::int32_t x1) {
  const auto from = static_cast<std::size_t>(std::max(x0, 0));
  const auto to = std::min(static_cast<std::size_t>(std::max(x1, 0)), mask.cols);
  std::optional<std::size_t> first, last;
  for (std::size_t r = 0; r < mask.rows; ++r)
    for (std::size_t c = from; c < to; ++c)
      if (mask.at(r, c) != 0) {
        if (!first) first = r;
        last = r;
        break;
      }
  // Blank rows in between count too: ink in rows 4 and 9 alone gives 6. No ink gives 0.
  return first ? static_cast<std::int32_t>(*last - *first + 1) : 0;
}

// The region of the page right of the crop, [x0, x1) by the crop's rows, as
// ink by the crop's level.
Array2<std::uint8_t> region_ink(const Array3<std::uint8_t>& page, const CropRect& crop, std::int64_t x1,
                                std::uint8_t level) {
  // Starts where the crop ends, margin included, so column 0 here is page column crop.x1. A look
  // that ends before that point gives an empty mask.
  CropRect region{crop.x1, crop.y0, std::min<std::int64_t>(x1, static_cast<std::int64_t>(page.cols)),
                  std::min<std::int64_t>(crop.y1, static_cast<std::int64_t>(page.rows))};
  if (region.empty()) return {};
  return ink_of(pixels_of(page, region), level);
}

}  // namespace

Array3<std::uint8_t> crop_box(const Array3<std::uint8_t>& page, const TextQuad& box) {
  return pixels_of(page, crop_rect_of(page, box));
}

// Looks at a strip past the box's right edge and widens the crop only when the strip begins with a
// mark shaped like a stop. In each other case the result is the same as crop_box.
Array3<std::uint8_t> crop_line_box(const Array3<std::uint8_t>& page, const TextQuad& box) {
  CropRect c = crop_rect_of(page, box);
  if (c.empty() || page.channels < 3) return pixels_of(page, c);
  const std::int64_t h = c.y1 - c.y0;
  const auto reach = static_cast<std::int32_t>(std::floor(kStopShare * static_cast<double>(h)));
  // From the box's own right edge, inside the 2 px margin, to a line height past it.
  const std::int64_t from = std::max(c.x0, c.x1 - 2);
  CropRect look{from, c.y0, std::min<std::int64_t>(c.x1 + h, static_cast<std::int64_t>(page.cols)), c.y1};
  // A line of 3 rows or fewer has a reach of 0 and is left alone; 32 rows give a reach of 9.
  if (look.empty() || reach < 1) return pixels_of(page, c);
  const std::uint8_t level = image::otsu_threshold(image::bgr_to_gray(pixels_of(page, c)));
  const Array2<std::uint8_t> ink = ink_of(pixels_of(page, look), level);
  const auto cols = static_cast<std::int32_t>(ink.cols);
  // The topmost inked row of each column, empty for a blank column.
  std::vector<std::optional<std::size_t>> top(ink.cols);
  for (std::size_t x = 0; x < ink.cols; ++x)
    for (std::size_t r = 0; r < ink.rows && !top[x]; ++r)
      if (ink.at(r, x) != 0) top[x] = r;
  const auto inked = [&](std::int32_t x) { return top[static_cast<std::size_t>(x)].has_value(); };
  // True when no column has ink above half the line's height. Each column passed in must be inked,
  // as its top is read without a test; the run search below ensures that.
  const auto low = [&](std::int32_t x0, std::int32_t x1) {
    for (std::int32_t x = x0; x < x1; ++x)
      if (static_cast<double>(*top[static_cast<std::size_t>(x)]) < 0.5 * static_cast<double>(h)) return false;
    return true;
  };
  std::int32_t start = 0, end = 0;
  // The first run of inked columns; past the last letter's own edge when the
  // box cut through it.
  for (int run = 0; run < 2; ++run) {
    start = end;
    while (start < cols && !inked(start)) ++start;
    end = start;
    while (end < cols && inked(end)) ++end;
    // A run that begins at column 0 and rises into the upper half is taken as the cut letter's
    // edge, and the second pass tries the run after it. A low run at column 0 is accepted at once.
    if (start != 0 || low(start, end)) break;
  }
  std::int32_t after = end;
  while (after < cols && !inked(after)) ++after;
  // The page's edge or the look's end counts as blank.
  const std::int32_t blank_after = after < cols ? after - end : reach;
  // A full stop or comma: starts close to the box, small, on the lower half,
  // and no other ink right after it (the next word's first letter).
  if (start == cols || start > reach || end - start > reach || !low(start, end) || blank_after < reach)
    return pixels_of(page, c);
  // Adds the usual margin after the mark: from = 100 and a run ending at 8 move the edge to 110.
  // The maximum keeps the crop from shrinking.
  c.x1 = std::max(c.x1, std::min<std::int64_t>(from + end + 2, static_cast<std::int64_t>(page.cols)));
  return pixels_of(page, c);
}

std::vector<WordCrop> word_crops(const Array3<std::uint8_t>& page, const TextQuad& box, const WordCropOptions& options,
                                 double u) {
  const CropRect rect = crop_rect_of(page, box);
  if (rect.empty() || page.channels < 3) return {};
  const Array3<std::uint8_t> crop = pixels_of(page, rect);
  const auto cc = static_cast<std::int32_t>(crop.cols);
  const std::uint8_t level = image::otsu_threshold(image::bgr_to_gray(crop));
  const Array2<std::uint8_t> ink = ink_of(crop, level);

  // Hyphens, stubs and the baseline are all found on the full ink; the removals below are made in
  // a copy, so they do not affect one another's input.
  const std::vector<ColumnSpan> hyphens = find_hyphen_ccs(ink, options.hyphen_wide, options.hyphen_at_edge, u);
  Array2<std::uint8_t> words = ink;
  // A hyphen clears its columns over the full height, while a stub below clears only its own
  // rectangle and leaves other ink in those columns.
  for (const auto& [x0, x1] : hyphens)
    for (std::int32_t c = std::max(x0, 0); c < std::min(x1, cc); ++c)
      for (std::size_t r = 0; r < words.rows; ++r) words.at(r, static_cast<std::size_t>(c)) = 0;
  if (options.extender_stub)
    for (const StubRect& s : extender_stubs(ink, u))
      for (std::int32_t r = std::max(s.y0, 0); r < std::min<std::int32_t>(s.y1, static_cast<std::int32_t>(words.rows));
           ++r)
        for (std::int32_t c = std::max(s.x0, 0); c < std::min(s.x1, cc); ++c)
          words.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = 0;

  // Runs of inked columns, closed by gap_w blank ones.
  const std::int32_t gap_w = std::max(3, trunc_i32(0.3 * u));
  std::vector<bool> inked(crop.cols, false);
  for (std::size_t r = 0; r < words.rows; ++r)
    for (std::size_t c = 0; c < words.cols; ++c)
      if (words.at(r, c) != 0) inked[c] = true;
  std::vector<Run> runs;
  std::optional<std::int32_t> open;
  std::int32_t blanks = 0;
  for (std::int32_t c = 0; c < cc; ++c) {
    if (inked[static_cast<std::size_t>(c)]) {
      if (!open) open = c;
      blanks = 0;
    } else if (open) {
      // The run ends at its first blank column, not where the gap was confirmed. With gap_w 3, ink
      // in columns 5 to 9 and blanks at 10, 11 and 12, the run closes at c = 12 with x1 = 10.
      if (++blanks == gap_w) {
        runs.push_back({*open, c - gap_w + 1});
        open.reset();
        blanks = 0;
      }
    }
  }
  // A run still open here ends at the crop's edge, so up to gap_w - 1 trailing blank columns count
  // in its width.
  if (open) runs.push_back({*open, cc});

  // Narrow pairs: a narrow run joins its close neighbour, and with
  // narrow_run_chain further narrow close runs join on.
  const double narrow = 0.85 * u, close = 0.5 * u;
  std::vector<Run> paired;
  for (std::size_t i = 0; i < runs.size();) {
    // One narrow side is enough. With u = 20 the limits are 17 and 10, so runs 8 and 40 wide with
    // a gap of 7 join. Without the chain option the joined pair is closed, and the next run starts
    // afresh.
    if (i + 1 < runs.size() && runs[i + 1].x0 - runs[i].x1 <= close &&
        (runs[i].width() < narrow || runs[i + 1].width() < narrow)) {
      Run joined{runs[i].x0, runs[i + 1].x1};
      std::size_t j = i + 2;
      if (options.narrow_run_chain)
        for (; j < runs.size() && runs[j].width() < narrow && runs[j].x0 - joined.x1 <= close; ++j)
          joined.x1 = runs[j].x1;
      paired.push_back(joined);
      i = j;
    } else {
      paired.push_back(runs[i]);
      ++i;
    }
  }

  // Spaced letters: gaps under a quarter of the ink height between letter-like
  // runs close up, unless a hyphen stands in the gap.
  const std::int32_t text_height = ink_height(words, 0, cc);
  const std::int32_t join = trunc_i32(split_thresholds().spaced_join_frac * text_height);
  std::vector<Run> spaced;
  // Runs stand at least gap_w apart by now, so a smaller join distance could not close any gap.
  if (join < gap_w || paired.empty()) {
    spaced = paired;
  } else {
    const double min_run_h = split_thresholds().spaced_join_min_run_h_frac * text_height;
    // Tall enough against the whole text, or taller than wide; a flat, low mark such as a dash
    // fails both tests.
    const auto letter_like = [&](const Run& r) {
      const std::int32_t h = ink_height(words, r.x0, r.x1);
      return h >= min_run_h || r.width() < h;
    };
    spaced.push_back(paired.front());
    for (std::size_t i = 1; i < paired.size(); ++i) {
      // Taken anew on each pass, because push_back may move the elements.
      Run& last = spaced.back();
      const Run& run = paired[i];
      const bool hyphen_between = std::any_of(hyphens.begin(), hyphens.end(), [&](const ColumnSpan& h) {
        // A hyphen counts as between when its middle column lies in the gap, even if its ends
        // touch the runs.
        const std::int32_t mid = (h.first + h.second) / 2;
        return mid >= last.x1 && mid <= run.x0;
      });
      // The left side is judged by the run just before, not by the word grown so far, whose width
      // would no longer be that of a letter.
      if (run.x0 - last.x1 <= join && !hyphen_between && letter_like(run) && letter_like(paired[i - 1]))
        last.x1 = run.x1;
      else
        spaced.push_back(run);
    }
  }

  // Hyphen codes: 1 within reach, 4 past it after the last run, 2 in the gap
  // before the next run, 3 from the look past the box.
  std::vector<int> codes(spaced.size(), 0);
  const std::int32_t half_unit = trunc_i32(0.5 * u);
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    // With u = 20 and a run ending at 50, the reach is 50 + 6 + 10 = 66, so a hyphen starting at
    // 60 gets code 1.
    const std::int32_t e = spaced[i].x1, reach = e + gap_w + half_unit;
    for (const auto& [x0, x1] : hyphens) {
      // Hyphens to the left belong to earlier runs; one column of overlap with this run's end is
      // allowed.
      if (x0 < e - 1) continue;
      if (x0 <= reach) {
        codes[i] = 1;
        break;
      }
      if (i + 1 == spaced.size())
        codes[i] = 4;
      else if (options.hyphen_in_gap && x0 < spaced[i + 1].x0)
        codes[i] = 2;
    }
  }
  // Only the last run can have its hyphen outside the crop, and the look is skipped when one was
  // found inside. The window takes precedence if both looks are set.
  if (!spaced.empty() && codes.back() == 0 && (options.look_window || options.look_end)) {
    const std::optional<std::int32_t> baseline = crop_baseline(ink, u);
    if (options.look_window) {
      const LookWindow& w = *options.look_window;
      const Array2<std::uint8_t> region = region_ink(page, rect, w.end, level);
      if (const auto span = dash_in_look(region, baseline, options.hyphen_on_bar_line, u)) {
        // The span is relative to the region, so the crop's right edge is added to get page
        // columns.
        const std::int64_t x0 = rect.x1 + span->first, x1 = rect.x1 + span->second;
        const std::int64_t gap = w.next ? static_cast<std::int64_t>(*w.next) - w.start : 0;
        // Scaled by 4 to stay in integers: the dash's centre must lie within a quarter of the gap
        // from the gap's centre. For a gap from 100 to 140 and a dash from 115 to 121, 472 - 480
        // is 8 in size, and 8 <= 40 passes.
        const bool centred =
            w.next && gap > 0 && std::llabs(2 * (x0 + x1) - 2 * (static_cast<std::int64_t>(w.start) + *w.next)) <= gap;
        if (x0 < w.reach || centred) codes.back() = 3;
      }
    } else {
      const Array2<std::uint8_t> region = region_ink(page, rect, *options.look_end, level);
      if (dash_in_look(region, baseline, false, u)) codes.back() = 3;
    }
  }

  std::vector<WordCrop> out;
  const double least = std::max(0.25 * u, 2.0);
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    const Run& run = spaced[i];
    // With u = 20, a run under 5 columns is dropped together with its hyphen code.
    if (run.width() < least) continue;
    // The margin stops at the crop's own sides and the full height is kept. The image comes from
    // the page, so hyphen or stub pixels inside the cut are still visible in it.
    const CropRect cut{rect.x0 + std::max(run.x0 - 2, 0), rect.y0, rect.x0 + std::min(run.x1 + 2, cc), rect.y1};
    WordCrop w;
    w.image = pixels_of(page, cut);
    w.x = (run.x0 + run.x1) / 2.0 + static_cast<double>(rect.x0);
    w.width = run.width();
    // The kind of code is not passed on; any code but 0 means a hyphen follows.
    w.hyphen = codes[i] != 0;
    out.push_back(std::move(w));
  }
  return out;
}

// Neither look is set, so no ink to the right of the crop is examined.
std::vector<WordCrop> word_crops_for_probe(const Array3<std::uint8_t>& page, const TextQuad& box, bool hyphen_in_gap,
                                           double u) {
  WordCropOptions o;
  o.hyphen_in_gap = hyphen_in_gap;
  o.hyphen_at_edge = true;
  return word_crops(page, box, o, u);
}

std::vector<ReadWord> words_of_reading(std::string_view text, double x, double width) {
  // Without a break the reading goes back whole with the given position and width, and empty text
  // still yields one entry.
  if (text.empty() || text.find_first_of(" _") == std::string_view::npos) return {{std::string(text), x, width}};
  struct Unit {
    std::size_t begin, end;
  };
  // Byte ranges of the code points, so that words are measured in characters but cut at byte
  // positions. The loop ends only because each call moves i forward.
  std::vector<Unit> units;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t b = i;
    next_lenient_code_point(text, i);
    units.push_back({b, i});
  }
  const double n = static_cast<double>(units.size());
  const auto is_break = [&](const Unit& u) {
    return u.end - u.begin == 1 && (text[u.begin] == ' ' || text[u.begin] == '_');
  };
  std::vector<ReadWord> out;
  for (std::size_t f = 0; f < units.size();) {
    if (is_break(units[f])) {
      ++f;
      continue;
    }
    std::size_t i = f;
    while (i < units.size() && !is_break(units[i])) ++i;
    const double count = static_cast<double>(i - f);
    // The word's centre as a share of the reading, measured from its middle. In "ab cd" the shares
    // are -0.3 and 0.3, so x = 100 and width 50 give centres 85 and 115, each 20 wide.
    const double h = (count * 0.5 + static_cast<double>(f)) / n - 0.5;
    ReadWord w;
    w.text = std::string(text.substr(units[f].begin, units[i - 1].end - units[f].begin));
    if (width > 0) {
      w.x = x + h * width;
      w.width = count * width / n;
    } else {
      // With no width to share out, each code point counts as 0.6 long, which keeps the words in
      // order; their own width stays 0.
      w.x = x + h * 0.6 * n;
      w.width = 0.0;
    }
    out.push_back(std::move(w));
    f = i;
  }
  // Text made only of breaks has no words and is returned as it came.
  if (out.empty()) return {{std::string(text), x, width}};
  return out;
}

}  // namespace kyv::pipeline::page_text
