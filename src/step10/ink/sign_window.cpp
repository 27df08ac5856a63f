/*
 * Decides whether a printed sign stands just left of a note head. A window of page pixels is cut
 * out before the head, staff lines, bar lines and ledger lines are struck from it, and the pieces
 * of ink left are judged by size and place. The two grid builders do this for each note they
 * accept, one on staves of five lines and one on samples of ten, and return cells sorted by x and
 * y with their trace lines beside them. Answers run from 0 for not measured through 1 for absent
 * to 2 for confirmed.
 */
#include "step10/ink/sign_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <utility>

#include "image/components.hpp"
#include "music/groups.hpp"
#include "staff/base/thresholds.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

namespace {

// 0 at or below 0 (NaN too), else rounded half away from zero, at most `limit`.
std::size_t window_bound(float v, std::size_t limit) {
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  // Compared as a double before the cast, since converting a value too large for size_t is
  // undefined.
  if (!(r < static_cast<double>(limit))) return limit;
  return static_cast<std::size_t>(r);
}

// A head left of the staff's own start counts as inside the block as well, because the difference
// is then negative. Without a positive unit no head does.
bool in_opening_block(const staff::Staff& staff, float x, float unit) {
  return unit > 0.0f && x - staff.min_x < sign_ink_thresholds().opening_block_units * unit;
}

// A head box narrower than least_head_units is one side of a hollow head:
// the segmentation often gives a whole note's two thick sides as two heads.
// The window before the right side holds the left side, which reads as a sign.
bool narrow_head(const staff::Note& note, float unit) {
  const geometry::RotatedBoundingBox& h = note.head;
  const double a = static_cast<double>(h.angle) * std::numbers::pi / 180.0;
  // The horizontal extent of the ellipse inscribed in the turned box, so a box stored on its side
  // is still measured across the page: width 10 and height 20 at 90 degrees give 20.
  const double w = std::hypot(static_cast<double>(h.width) * std::cos(a), static_cast<double>(h.height) * std::sin(a));
  return unit > 0.0f && w < static_cast<double>(sign_ink_thresholds().least_head_units * unit);
}

// Stable order by x, then y; the traces follow their cells.
void sort_grid(HeadGrid& grid) {
  // Indices are sorted in place of the cells so that each trace can follow its cell. This needs
  // exactly one trace per cell, which is why the builders push an empty line when tracing is off.
  std::vector<std::size_t> order(grid.cells.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const HeadCell& p = grid.cells[a];
    const HeadCell& q = grid.cells[b];
    return p.x != q.x ? p.x < q.x : p.y < q.y;
  });
  HeadGrid sorted;
  // Skip lines belong to no cell; they are carried over in their own order because the whole grid
  // is replaced below.
  sorted.skips = std::move(grid.skips);
  for (std::size_t i : order) {
    sorted.cells.push_back(grid.cells[i]);
    sorted.traces.push_back(std::move(grid.traces[i]));
  }
  grid = std::move(sorted);
}

std::vector<Point> head_centres(const staff::Staff& staff) {
  std::vector<Point> out;
  for (const staff::Note* n : staff.get_notes()) out.push_back(Point{n->head.cx, n->head.cy});
  return out;
}

// Rows must be ascending; 3, 4, 5, 9 becomes "3-5,9".
std::string row_runs(const std::vector<std::size_t>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(rows[i]);
    if (j > i) out += "-" + std::to_string(rows[j]);
    i = j + 1;
  }
  return out;
}

}  // namespace

WindowGrid window_grid_of(const staff::Staff& staff, bool strike_bar_lines, float sample_x) {
  WindowGrid g;
  g.unit = staff.unit;
  // Only a sample of exactly five lines gives a top and a bottom. Otherwise `grid` stays false and
  // no ledger lines are sought, though the window can still be measured from the unit.
  if (const staff::StaffPoint* p = staff.get_at(sample_x); p != nullptr && p->ys.size() == 5) {
    g.top = p->ys.front();
    g.bottom = p->ys.back();
    g.grid = true;
  }
  if (strike_bar_lines && staff.printed_barlines) g.bar_lines = *staff.printed_barlines;
  return g;
}

// A window that could not be measured is kept apart from one measured without finding a sign.
int window_answer(const SignWindow& window) {
  if (!window.measured) return 0;
  return window.confirmed ? 2 : 1;
}

std::string_view answer_word(int answer) {
  if (answer == 2) return "confirmed";
  if (answer == 1) return "absent";
  return "none";
}

namespace sign_window {

// Works out where ledger lines would lie, one unit apart beyond the outer staff lines, and keeps
// those whose band meets the given rows. With top 100, bottom 140 and unit 10, depth 1 gives 90
// and 150, depth 2 gives 80 and 160.
std::vector<float> ledger_line_ys(const WindowGrid& grid, std::size_t top_row, std::size_t bottom_row) {
  std::vector<float> ys;
  const float u = grid.unit;
  if (!grid.grid || !(u > 0.0f)) return ys;
  const SignInkThresholds& t = sign_ink_thresholds();
  const float band = t.ledger_band_units * u;
  const auto upper = static_cast<float>(top_row);
  const auto lower = static_cast<float>(bottom_row);
  for (std::int32_t k = 1; k <= t.ledger_max_depth; ++k) {
    for (const float ly : {grid.top - static_cast<float>(k) * u, grid.bottom + static_cast<float>(k) * u})
      if (ly + band >= upper && ly - band <= lower) ys.push_back(ly);
  }
  // The loop adds one line above and one below in turn, so the list has to be put in order
  // afterwards.
  std::sort(ys.begin(), ys.end());
  return ys;
}

std::vector<bool> ledger_row_flags(const WindowGrid& grid, std::size_t height, std::size_t top_row) {
  std::vector<bool> flags(height, false);
  const std::vector<float> ys = ledger_line_ys(grid, top_row, top_row + height);
  if (ys.empty()) return flags;
  const float band = sign_ink_thresholds().ledger_band_units * grid.unit;
  for (std::size_t i = 0; i < height; ++i) {
    // A row is judged by its middle in page coordinates: row 9 of a window that starts at 80 lies
    // at 89.5, half a pixel from a line at 90.
    const float row = static_cast<float>(i + top_row) + 0.5f;
    flags[i] = std::any_of(ys.begin(), ys.end(), [&](float ly) { return std::fabs(row - ly) <= band; });
  }
  return flags;
}

// Erases ink on flagged rows only where the vertical run through it is short, so a ledger line
// goes while a sign's stroke crossing the same row stays whole.
std::vector<std::uint8_t> erase_ledger_runs(const std::vector<std::uint8_t>& mask, std::size_t width,
                                            std::size_t height, const std::vector<bool>& row_flags, float unit) {
  std::vector<std::uint8_t> out = mask;
  // Sizes that don't agree, or a unit that isn't positive, give the mask back unchanged.
  if (mask.size() != width * height || !(unit > 0.0f) || row_flags.size() != height) return out;
  const float most = sign_ink_thresholds().ledger_run_max_h * unit;
  for (std::size_t i = 0; i < height; ++i) {
    if (!row_flags[i]) continue;
    for (std::size_t j = 0; j < width; ++j) {
      if (mask[i * width + j] == 0) continue;
      // The run is followed past the flagged rows and read from the untouched `mask`; reading from
      // `out` would let rows already erased shorten the runs of later ones.
      std::size_t first = i, last = i;
      while (first > 0 && mask[(first - 1) * width + j] != 0) --first;
      while (last + 1 < height && mask[(last + 1) * width + j] != 0) ++last;
      // Only the pixel on this flagged row is cleared, not the whole run. With a limit of 3
      // pixels, a run of 2 loses it and a run of 15 keeps it.
      if (static_cast<float>(last - first + 1) <= most) out[i * width + j] = 0;
    }
  }
  return out;
}

std::vector<InkPiece> ink_blobs(const std::vector<std::uint8_t>& mask, std::size_t left, std::size_t top,
                                std::size_t width, std::size_t height) {
  std::vector<InkPiece> pieces;
  if (mask.size() != width * height) return pieces;
  // With eight neighbours, pixels that touch only at a corner belong to one piece, so a thin
  // slanted stroke doesn't fall apart.
  for (const image::MaskComponent& m : image::connected_components(mask, height, width, image::Connectivity::eight)) {
    const double n = static_cast<double>(m.area);
    const auto min_c = static_cast<std::size_t>(m.x), max_c = min_c + static_cast<std::size_t>(m.width) - 1;
    // The centre is the mean of the piece's pixels, not the middle of its box, moved to page
    // coordinates. The edge flags are taken in window columns: a piece 4 wide from column 2 ends
    // at 5 and touches the right end of a window 6 wide.
    pieces.push_back({static_cast<float>(static_cast<double>(m.sum_x) / n + static_cast<double>(left)),
                      static_cast<float>(static_cast<double>(m.sum_y) / n + static_cast<double>(top)),
                      static_cast<float>(m.width), static_cast<float>(m.height), max_c + 1 == width, min_c == 0,
                      static_cast<float>(min_c + left), static_cast<float>(static_cast<std::size_t>(m.y) + top)});
  }
  return pieces;
}

}  // namespace sign_window

// The order of the steps matters: everything that could tie a sign to its surroundings is struck
// from the mask before the pieces are formed, or a staff line would join sign and head into one.
// Coordinates of the result are page pixels, apart from ledger_rows, which count from the window's
// top.
SignWindow measure_sign_window(const Array3<std::uint8_t>& image, const WindowGrid& grid, float x, float y,
                               const std::vector<Point>& heads) {
  SignWindow out;
  const float u = grid.unit;
  if (!(u > 0.0f) || image.rows == 0 || image.cols == 0 || image.channels < 3) return out;
  const SignInkThresholds& t = sign_ink_thresholds();
  const std::size_t left = window_bound(x - t.ink_left_units * u, image.cols);
  const std::size_t right = window_bound(x - t.ink_right_units * u, image.cols);
  const std::size_t upper = window_bound(y - t.ink_y_units * u, image.rows);
  const std::size_t lower = window_bound(y + t.ink_y_units * u, image.rows);
  // After clamping to the image nothing may be left of the window. It is then neither valid nor
  // measured, which window_answer reports as 0 and not as an absent sign.
  if (!(y + t.ink_y_units * u > 0.0f) || right <= left || lower <= upper) return out;
  const std::size_t w = right - left, h = lower - upper;
  out.valid = true;
  out.x = left;
  out.y = upper;
  out.w = w;
  out.h = h;

  const float below = lift_ink_thresholds().ink_threshold;
  std::vector<std::uint8_t> mask(w * h, 0);
  for (std::size_t i = 0; i < h; ++i)
    for (std::size_t j = 0; j < w; ++j) mask[i * w + j] = ink::page_ink(image, upper + i, left + j, below) ? 1 : 0;

  // Staff lines: rows whose ink spans the window nearly end to end.
  for (std::size_t i = 0; i < h; ++i) {
    std::size_t n = 0, first = 0, last = 0;
    for (std::size_t j = 0; j < w; ++j)
      if (mask[i * w + j] != 0) {
        if (n == 0) first = j;
        last = j;
        ++n;
      }
    if (n == 0) continue;
    const auto span = static_cast<std::int64_t>(last - first + 1);
    // The ink may miss the full width by one pixel and have gaps, as long as four fifths of the
    // row is inked. In a window 20 wide that means a span of at least 19 and 16 inked pixels. The
    // whole row is cleared, including any sign ink on it.
    if (span + 1 > static_cast<std::int64_t>(w) - 1 && 5 * n >= 4 * w)
      std::fill(mask.begin() + static_cast<std::ptrdiff_t>(i * w),
                mask.begin() + static_cast<std::ptrdiff_t>((i + 1) * w), std::uint8_t{0});
  }

  if (!grid.bar_lines.empty()) {
    const float half = t.bar_line_half_units * u;
    for (std::size_t j = 0; j < w; ++j) {
      // Bar lines are held in page coordinates, so the window's left is added back before
      // comparing. Matching columns are blanked over the full height.
      const auto cx = static_cast<float>(j + left);
      if (std::any_of(grid.bar_lines.begin(), grid.bar_lines.end(),
                      [&](float bar) { return std::fabs(cx - bar) <= half; }))
        for (std::size_t i = 0; i < h; ++i) mask[i * w + j] = 0;
    }
  }

  // Runs are measured on the mask as it stands now, so a stroke already cut by an erased staff
  // line counts as two shorter runs here.
  const std::vector<bool> flags = sign_window::ledger_row_flags(grid, h, upper);
  for (std::size_t i = 0; i < h; ++i)
    if (flags[i]) out.ledger_rows.push_back(i);
  mask = sign_window::erase_ledger_runs(mask, w, h, flags, u);

  for (const sign_window::InkPiece& p : sign_window::ink_blobs(mask, left, upper, w, h)) {
    SignBlob b{p.x, p.y, p.w, p.h, false};
    // A staff line struck out of the window may have cut the head in two
    // along a row, so its centre need only come within half a unit of the
    // piece's rows; a sign set close to a head stands wholly left of it.
    const float near = 0.5f * u;
    // Heads are matched by centre, half-open in x so that a centre just past the piece's last
    // column doesn't count. An empty `heads` rules out no piece.
    const bool other_head = std::any_of(heads.begin(), heads.end(), [&](const Point& c) {
      return c.x >= p.left && c.x < p.left + p.w && c.y >= p.top - near && c.y <= p.top + p.h + near;
    });
    // A printed sign stands clear of its head; ink that runs on to the
    // window's right end is the head's own edge or its down stem.
    b.sign = !other_head && !p.at_right && std::fabs(p.y - y) <= t.blob_y_align * u &&
             !(p.h >= t.barline_min_h * u && p.w <= t.barline_max_w * u) && t.blob_min_w * u <= p.w &&
             p.w <= t.blob_max_w * u && t.blob_min_h * u <= p.h && p.h <= t.blob_max_h * u;
    out.confirmed = out.confirmed || b.sign;
    // One sign piece clear of the left end is enough; `confirmed` without `clear` means that each
    // sign piece found is cut there.
    out.clear = out.clear || (b.sign && !p.at_left);
    out.blobs.push_back(b);
  }
  out.measured = true;
  return out;
}

SignWindowAnswer sign_window_at(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                                float sample_x, float y, float window_x) {
  // The two x values serve different ends: sample_x chooses the staff sample, window_x places the
  // window. Wide heads need them apart.
  const SignWindow w = measure_sign_window(image, window_grid_of(staff, strike_bar_lines, sample_x), window_x, y);
  return {w.confirmed, w.measured};
}

// Prefers the nearest sample as it stands, and only if that is too far away and the caller allows
// it, blends the samples on either side. `present` stays false when neither works.
GridPoint grid_point_at(const staff::Staff& staff, bool allow_between, float x, float tolerance) {
  GridPoint out;
  const std::vector<staff::StaffPoint>& samples = staff.samples;
  if (samples.empty()) return out;
  const staff::StaffPoint* nearest = nullptr;
  for (const staff::StaffPoint& s : samples)
    if (nearest == nullptr || std::fabs(s.x - x) < std::fabs(nearest->x - x)) nearest = &s;
  if (std::fabs(nearest->x - x) <= tolerance) {
    out.ys = nearest->ys;
    out.angle = nearest->angle;
    out.present = true;
    out.kind = GridPointKind::near;
    return out;
  }
  if (!allow_between) return out;
  const staff::StaffPoint* below = nullptr;
  const staff::StaffPoint* above = nullptr;
  for (const staff::StaffPoint& s : samples) {
    if (s.x < x && (below == nullptr || s.x > below->x)) below = &s;
    if (s.x > x && (above == nullptr || s.x < above->x)) above = &s;
  }
  // There is no reaching beyond the first or last sample, and samples with different line counts
  // can't be paired line by line.
  if (below == nullptr || above == nullptr || below->ys.size() != above->ys.size()) return out;
  // below->x < x < above->x, so the divisor is positive and t lies between 0 and 1. For x = 125
  // between 100 and 200 t is 0.25, and lines at 40 and 48 give 42.
  const float t = (x - below->x) / (above->x - below->x);
  for (std::size_t i = 0; i < below->ys.size(); ++i) out.ys.push_back(below->ys[i] + t * (above->ys[i] - below->ys[i]));
  out.angle = below->angle + t * (above->angle - below->angle);
  out.present = true;
  out.kind = GridPointKind::between;
  return out;
}

// Each note yields a cell, even when its window is refused; such a cell keeps answer 0. The
// centres of all the notes are gathered first, since a neighbour that is itself refused can still
// lie in another head's window.
HeadGrid head_grid_five(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                        bool trace) {
  HeadGrid out;
  const float u = staff.unit;
  const std::vector<Point> heads = head_centres(staff);
  for (const staff::Note* n : staff.get_notes()) {
    const float x = n->head.cx, y = n->head.cy;
    const WindowGrid grid = window_grid_of(staff, strike_bar_lines, x);
    HeadCell cell{x, y, n->staff_position, 0, 0, false, u};
    std::string line;
    const bool opening = in_opening_block(staff, x, u);
    if (opening || narrow_head(*n, u)) {
      if (trace) line = refused_trace(grid, opening ? "opening_block" : "narrow_head");
    } else {
      const SignWindow w = measure_sign_window(image, grid, x, y, heads);
      cell.answer = window_answer(w);
      cell.clear = w.clear;
      if (trace) line = window_trace(grid, w);
    }
    out.cells.push_back(cell);
    out.traces.push_back(std::move(line));
  }
  sort_grid(out);
  return out;
}

// Unlike the builder for five lines, this one can drop a note altogether, leaving at most a skip
// line when tracing. A head placed on a blended grid point is held to a stricter rule: it gets a
// cell only if its window confirms a sign.
HeadGrid head_grid_ten(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                       bool allow_between, bool trace) {
  HeadGrid out;
  const float tolerance = staff::staff_consts().staff_position_tolerance;
  const std::vector<Point> heads = head_centres(staff);
  for (const staff::Note* n : staff.get_notes()) {
    const float x = n->head.cx, y = n->head.cy;
    const auto refuse = [&](const char* reason) {
      if (trace)
        out.skips.push_back(music::printf_string("head_not_offered x=%.2f y=%.2f reason=%s", static_cast<double>(x),
                                                 static_cast<double>(y), reason));
    };
    const GridPoint point = grid_point_at(staff, allow_between, x, tolerance);
    if (!point.present) {
      refuse("no_grid_point");
      continue;
    }
    const bool between = point.kind == GridPointKind::between;
    if (trace && between)
      out.skips.push_back(music::printf_string("head_grid x=%.2f y=%.2f rung=%s", static_cast<double>(x),
                                               static_cast<double>(y), "between"));
    if (point.ys.size() != 10) {
      refuse("grid_point_not_10_lines");
      continue;
    }
    // Split halfway between the fifth and sixth lines: at 140 and 200 the limit is 170, and a head
    // exactly on it goes to the lower half.
    const std::size_t half = y >= (point.ys[4] + point.ys[5]) / 2.0f ? 1 : 0;
    const std::vector<float> ys(point.ys.begin() + static_cast<std::ptrdiff_t>(5 * half),
                                point.ys.begin() + static_cast<std::ptrdiff_t>(5 * half + 5));
    // A sample made from this half's five lines alone supplies the unit and the staff position, so
    // both are measured against the half the head stands in.
    const std::optional<staff::StaffPoint> sample = staff::StaffPoint::create(x, ys, 0.0f);
    if (!sample) {
      refuse("half_point_invalid");
      continue;
    }
    WindowGrid grid;
    grid.unit = sample->unit;
    // The outer lines are those of the chosen half, so ledger lines are also sought in the space
    // between the two halves.
    grid.top = ys.front();
    grid.bottom = ys.back();
    grid.grid = true;
    if (strike_bar_lines && staff.printed_barlines) grid.bar_lines = *staff.printed_barlines;
    HeadCell cell{x, y, sample->find_position_in_unit_sizes(Point{x, y}), 0, half, between, grid.unit};
    std::string line;
    const bool opening = in_opening_block(staff, x, grid.unit);
    if (opening || narrow_head(*n, grid.unit)) {
      // On a sampled grid point a refused head still gets a cell with answer 0; on a blended one
      // it is dropped here.
      if (between) {
        refuse("between_no_sign");
        continue;
      }
      if (trace) line = refused_trace(grid, opening ? "opening_block" : "narrow_head");
    } else {
      const SignWindow w = measure_sign_window(image, grid, x, y, heads);
      cell.answer = window_answer(w);
      cell.clear = w.clear;
      if (between && cell.answer != 2) {
        refuse("between_no_sign");
        continue;
      }
      if (trace) line = window_trace(grid, w);
    }
    out.cells.push_back(cell);
    out.traces.push_back(std::move(line));
  }
  sort_grid(out);
  return out;
}

std::vector<HeadCell> lift_heads_of_staff(const Array3<std::uint8_t>& image, const staff::Staff& staff,
                                          bool strike_bar_lines) {
  // Only the first sample's line count is looked at. An empty result can therefore mean a staff of
  // another kind as well as one without notes.
  if (staff.grand_staff || staff.samples.empty() || staff.samples.front().ys.size() != 5) return {};
  return head_grid_five(image, staff, strike_bar_lines, false).cells;
}

HeadGrid staff_not_offered(const staff::Staff& staff, std::string_view reason, bool trace) {
  HeadGrid out;
  // The reason is a string_view, which need not end in a null, so its length is passed along with
  // it.
  if (trace)
    out.skips.push_back(music::printf_string("staff_not_offered reason=%.*s fitted=%zu",
                                             static_cast<int>(reason.size()), reason.data(), staff.get_notes().size()));
  return out;
}

std::string window_trace(const WindowGrid& grid, const SignWindow& window) {
  std::string out =
      music::printf_string("grid=%d top=%.2f bottom=%.2f unit=%.3f", grid.grid ? 1 : 0, static_cast<double>(grid.top),
                           static_cast<double>(grid.bottom), static_cast<double>(grid.unit));
  if (window.valid)
    out += music::printf_string(" win=%zu,%zu,%zux%zu", window.x, window.y, window.w, window.h);
  else
    out += " win=none";
  out += " ledger_rows=[" + row_runs(window.ledger_rows) + "]";
  out += music::printf_string(" blobs=%zu [", window.blobs.size());
  for (std::size_t i = 0; i < window.blobs.size(); ++i) {
    const SignBlob& b = window.blobs[i];
    out += music::printf_string("%s%.0fx%.0f@%.1f,%.1f%s", i == 0 ? "" : " ", static_cast<double>(b.w),
                                static_cast<double>(b.h), static_cast<double>(b.x), static_cast<double>(b.y),
                                b.sign ? "+" : "-");
  }
  out += "] answer=";
  out += answer_word(window_answer(window));
  return out;
}

std::string refused_trace(const WindowGrid& grid, std::string_view reason) {
  // A blank window stands in for the one not measured, so the line keeps the same fields, with
  // win=none, no blobs and answer=none, before the reason.
  return window_trace(grid, SignWindow{}) + " refused=" + std::string(reason);
}

}  // namespace kyv::step10
