/*
 * Finds the drawn line that carries a voice from one staff of a grand staff to the other and marks
 * the two chords it joins. run hands each grand staff and its symbol stream to correct_pair, where
 * chord_sides and facing_pairs propose neighbouring chords on opposite staves. The page ink
 * between them is labelled into pieces, measure_line reads their shape, and line_verdict judges
 * the longest. A judged pair yields a log line either way, but the stream is marked only when the
 * verdict is line. Heights are page pixels growing downward.
 */
#include "step10/ink/staff_change_line.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "music/groups.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/ink/sign_rules.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::staff_change_line {

// A chord gives up to two sides, one per staff; a side without inked notes is left out. The result
// is ordered by printed x, which facing_pairs relies on.
std::vector<ChordSide> chord_sides(const music::SymbolStream& stream) {
  std::vector<ChordSide> sides;
  for (const tenuto::ChordGroup& chord : tenuto::chord_groups(stream, 0, stream.size()))
    for (const char* word : {"upper", "lower"}) {
      ChordSide side;
      side.upper = std::string_view(word) == "upper";
      double sum = 0.0;
      std::size_t n = 0;
      for (const std::size_t i : chord) {
        const music::EncodedSymbol& sym = stream[i];
        if (sym.position != word || !sym.ink) continue;
        // n == 0 lets the first note seed both extremes, since the 0.0 defaults would otherwise
        // stand as the top. Notes at equal height keep the earliest index.
        if (n == 0 || sym.ink->y < side.top_y) {
          side.top = i;
          side.top_y = sym.ink->y;
        }
        if (n == 0 || sym.ink->y > side.bottom_y) {
          side.bottom = i;
          side.bottom_y = sym.ink->y;
        }
        sum += sym.ink->x;
        ++n;
      }
      if (n == 0) continue;
      side.x = static_cast<float>(sum / static_cast<double>(n));
      sides.push_back(side);
    }
  std::stable_sort(sides.begin(), sides.end(), [](const ChordSide& a, const ChordSide& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.upper && !b.upper;
  });
  return sides;
}

// Only neighbours in x order can pair. The gap test turns away the two sides of one chord, which
// stand at nearly the same x: with a minimum gap of 20 px, sides at 50 and 52 give nothing, while
// 50 and 90 pair if their staves differ.
std::vector<std::pair<std::size_t, std::size_t>> facing_pairs(const std::vector<ChordSide>& sides, float u) {
  const float min_gap = staff_change_line_thresholds().min_gap_units * u;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 1; i < sides.size(); ++i)
    if (sides[i].upper != sides[i - 1].upper && sides[i].x - sides[i - 1].x >= min_gap) pairs.emplace_back(i - 1, i);
  return pairs;
}

LineReading measure_line(const InkPiece& piece, bool rising, float u, float leave_x, float take_x) {
  LineReading r;
  if (piece.empty()) return r;
  const auto n = static_cast<double>(piece.size());
  double mx = 0.0, my = 0.0;
  for (const PiecePixel& p : piece) {
    mx += static_cast<double>(p.x);
    my += static_cast<double>(p.y);
  }
  mx /= n;
  my /= n;
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  std::int64_t min_x = piece.front().x, max_x = piece.front().x;
  for (const PiecePixel& p : piece) {
    const double dx = static_cast<double>(p.x) - mx, dy = static_cast<double>(p.y) - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
  }
  const double theta = 0.5 * std::atan2(2.0 * sxy / n, (sxx - syy) / n);
  const double c = std::cos(theta), s = std::sin(theta);
  double lo = 0.0, hi = 0.0;
  bool first = true;
  for (const PiecePixel& p : piece) {
    const double q = c * (static_cast<double>(p.x) - mx) + s * (static_cast<double>(p.y) - my);
    lo = first ? q : std::min(lo, q);
    hi = first ? q : std::max(hi, q);
    first = false;
  }
  // The 1.0 counts the end pixels whole: a level row of three pixels projects to -1 through 1, so
  // its extent is 3 and its mean thickness 3 / 3 = 1 pixel.
  const double extent = std::max(hi - lo + 1.0, 1.0);
  const double unit = u;
  // m + d and m - d are the variances along and across the principal axis, so variances of 9 and 1
  // give an elongation of 3. The floor on m - d prevents a division by zero when the pixels lie
  // exactly on one line.
  const double m = (sxx + syy) / (2.0 * n);
  const double d = std::sqrt((sxy / n) * (sxy / n) + ((sxx - syy) / (2.0 * n)) * ((sxx - syy) / (2.0 * n)));
  r.found = true;
  r.length = static_cast<float>(extent / unit);
  r.thick = static_cast<float>((n / extent) / unit);
  r.elongation = static_cast<float>(std::sqrt((m + d) / std::max(m - d, 0.000001)));
  r.angle = static_cast<float>(std::atan2(std::fabs(s), std::fabs(c)) * 57.29577951308232);
  // With y growing downward, a line that climbs to the right has a negative sxy. The angle above
  // is folded into 0 to 90 degrees, so only toward carries the direction.
  r.toward = rising ? sxy < 0.0 : sxy >= 0.0;
  // The larger of the gaps between the piece's ends and the two chords, so a piece must come near
  // both. It is negative when the piece overruns both.
  r.reach =
      static_cast<float>(std::max(static_cast<double>(min_x) - leave_x, take_x - static_cast<double>(max_x)) / unit);
  return r;
}

// The first test that fails names the verdict, so a piece both thick and bent is reported as
// thick. Reordering the tests changes what the log says, not which pieces pass.
LineVerdict line_verdict(const LineReading& reading) {
  const StaffChangeLineThresholds& k = staff_change_line_thresholds();
  if (!reading.found) return LineVerdict::no_ink;
  if (reading.length < k.min_length_units) return LineVerdict::short_;
  if (reading.thick > k.max_thick_units) return LineVerdict::thick;
  if (reading.elongation < k.min_elongation) return LineVerdict::bent;
  if (reading.angle < k.min_angle || reading.angle > k.max_angle) return LineVerdict::slant;
  if (!reading.toward) return LineVerdict::wrong_way;
  if (reading.reach > k.max_reach_units) return LineVerdict::astray;
  return LineVerdict::line;
}

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::vector<std::string> correct_pair(music::SymbolStream& stream, const staff::Staff& staff, float u,
                                      const PageImage& page) {
  const StaffChangeLineThresholds& k = staff_change_line_thresholds();
  std::vector<std::string> lines;
  const std::vector<ChordSide> sides = chord_sides(stream);
  for (const auto& [li, ti] : facing_pairs(sides, u)) {
    const ChordSide& leave = sides[li];
    const ChordSide& take = sides[ti];
    // w and b are the heights of the notes that face each other across the staves: when the upper
    // staff is left, its lowest note and the highest note of the lower staff.
    const float w = leave.upper ? leave.bottom_y : leave.top_y;
    const float b = leave.upper ? take.top_y : take.bottom_y;
    if (leave.upper ? !(b >= w) : !(b < w)) continue;
    // The ink test is false off the page, so the box is cut to it: nothing is lost.
    const std::int64_t cols = static_cast<std::int64_t>(page.cols), rows = static_cast<std::int64_t>(page.rows);
    // The box begins and ends head_clear_units inside the two chords to keep their heads out of
    // the ink. Chords too close together leave x0 >= x1 and are skipped.
    const std::int64_t x0 = round_i32(leave.x + u * k.head_clear_units);
    const std::int64_t x1 = round_i32(take.x - u * k.head_clear_units);
    const std::int64_t y0 = round_i32(std::min(w, b) - u * k.reach_units);
    const std::int64_t y1 = round_i32(std::max(w, b) + u * k.reach_units);
    if (!(x0 < x1 && y0 < y1)) continue;
    const std::int64_t bx0 = std::clamp<std::int64_t>(x0, 0, cols), bx1 = std::clamp<std::int64_t>(x1, 0, cols);
    // The labeller asks only inside the box, so each column's staff sample is
    // looked up once.
    std::vector<const staff::StaffPoint*> column_sample;
    for (std::int64_t x = bx0; x < bx1; ++x) column_sample.push_back(staff.get_at(static_cast<float>(x)));
    const auto is_ink = [&](std::int64_t x, std::int64_t y) {
      if (x < bx0 || y < 0 || x >= bx1 || static_cast<std::uint64_t>(y) >= page.rows) return false;
      if (!ink::page_ink(page, static_cast<std::size_t>(y), static_cast<std::size_t>(x), k.ink_threshold)) return false;
      // Ink within line_half_px of a staff line is not counted, or the staff lines would tie
      // separate marks into one piece. A column without a sample keeps all its ink.
      const staff::StaffPoint* sample = column_sample[static_cast<std::size_t>(x - bx0)];
      if (sample == nullptr || sample->ys.empty()) return true;
      const auto yf = static_cast<float>(y);
      return std::all_of(sample->ys.begin(), sample->ys.end(),
                         [&](float p) { return std::fabs(yf - p) > k.line_half_px; });
    };
    const std::vector<InkPiece> pieces = label_ink_pieces(is_ink, bx0, bx1, std::clamp<std::int64_t>(y0, 0, rows),
                                                          std::clamp<std::int64_t>(y1, 0, rows));
    LineReading best;
    for (const InkPiece& piece : pieces) {
      if (piece.size() < 3) continue;
      const LineReading reading = measure_line(piece, !leave.upper, u, leave.x, take.x);
      // Only the longest piece goes on to line_verdict, so a shorter one of good shape cannot
      // stand in when it fails. On equal lengths the later piece wins.
      if (!best.found || reading.length >= best.length) best = reading;
    }
    if (!best.found) continue;
    const LineVerdict verdict = line_verdict(best);
    // Finite numbers and a fixed word: the line is never cut, so it stays JSON.
    lines.push_back(
        music::printf_string("staff_change_line: {\"rung\":\"%s\",\"x\":%.1f,\"y\":%.1f,\"length\":%.2f,\"thick\":%.2f,"
                             "\"elongation\":%.1f,\"angle\":%.0f,\"reach\":%.2f}",
                             line_rung_name(verdict).data(), finite_or_zero(leave.x), finite_or_zero(w),
                             finite_or_zero(best.length), finite_or_zero(best.thick), finite_or_zero(best.elongation),
                             finite_or_zero(best.angle), finite_or_zero(best.reach)));
    if (verdict != LineVerdict::line) continue;
    tenuto::add_mark(stream[leave.top], "changeLineStart");
    tenuto::add_mark(stream[take.top], "changeLineStop");
  }
  return lines;
}

// Staves and streams are matched by index, and a surplus of either is passed over. With enabled
// false the streams come back unchanged and no lines are logged.
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const std::vector<const staff::Staff*> staves = page_staves(systems);
  for (std::size_t s = 0; s < staves.size() && s < out.streams.size(); ++s) {
    const staff::Staff& staff = *staves[s];
    if (!staff.grand_staff || staff.samples.empty()) continue;
    const float u = rule_unit(staff, false);
    for (std::string& line : correct_pair(out.streams[s], staff, u, page)) out.log_lines.push_back(std::move(line));
  }
  return out;
}

}  // namespace kyv::step10::staff_change_line
