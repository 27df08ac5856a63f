#include "step10/ink/blank_rest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/median.hpp"
#include "music/groups.hpp"
#include "staff/base/units.hpp"
#include "step10/ink/breve_head.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {
namespace {

enum BlankVerdict : int { kSounding, kEmpty, kMarked, kBlank };

}  // namespace

const BlankConstants& load_blank_constants() {
  static const BlankConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("blank_rest");
    BlankConstants c;
    c.line_dark = dom::read_float(t, "line_dark");
    c.mark_dark = dom::read_float(t, "mark_dark");
    c.edge_units = dom::read_float(t, "edge_units");
    c.band_units = dom::read_float(t, "band_units");
    c.min_glyph_units = dom::read_float(t, "min_glyph_units");
    c.min_tall_units = dom::read_float(t, "min_tall_units");
    return c;
  }();
  return constants;
}

std::size_t blank_constant_count() { return 6; }

std::vector<ColumnMark> bar_marks(const std::vector<std::vector<float>>& rows) {
  const BlankConstants& k = load_blank_constants();
  const std::size_t height = rows.size();
  const std::size_t width = height == 0 ? 0 : rows[0].size();
  std::vector<float> bare(height, 0.0f);
  for (std::size_t r = 0; r < height; ++r) {
    if (rows[r].empty()) continue;
    bare[r] = *upper_median(rows[r]);
  }
  std::size_t bands = 0, first = 0, last = 0;
  bool seen = false;
  for (std::size_t r = 0; r < height; ++r) {
    if (!(bare[r] >= k.line_dark)) continue;
    if (!seen || r == 0 || !(bare[r - 1] >= k.line_dark)) ++bands;
    if (!seen) first = r;
    last = r;
    seen = true;
  }
  std::vector<ColumnMark> out;
  if (height >= 2 && bands == 5) {
    const std::size_t from = std::max<std::size_t>(first, 1), to = std::min(last, height - 2);
    for (std::size_t c = 0; c < width; ++c) {
      std::size_t count = 0;
      for (std::size_t r = from; r <= to; ++r) {
        const float about = std::max({bare[r - 1], bare[r], bare[r + 1]});
        count += rows[r][c] - about >= k.mark_dark;
      }
      if (count > 0) out.push_back({c, count});
    }
  } else {
    for (std::size_t c = 0; c < width; ++c) out.push_back({c, height});
  }
  return out;
}

std::size_t widest_mark(const std::vector<ColumnMark>& marks) {
  if (marks.size() <= 1) return marks.size();
  std::size_t best = 1, run = 1;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    const std::size_t step = marks[i].column - marks[i - 1].column;
    run = step < 3 ? run + step : 1;
    best = std::max(best, run);
  }
  return best;
}

int blank_verdict(const BlankBar& bar) {
  const BlankConstants& k = load_blank_constants();
  if (bar.notes > 0) return kSounding;
  if (bar.rests == 0) return kEmpty;
  if (bar.glyph >= k.min_glyph_units || bar.tall >= k.min_tall_units) return kMarked;
  return kBlank;
}

const char* blank_rung_name(int verdict) {
  static constexpr const char* kNames[] = {"sounding", "empty", "marked", "blank"};
  return verdict >= 0 && verdict <= kBlank ? kNames[verdict] : "?";
}

StreamsAndLines blank_rest(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out;
  if (!enabled) {
    out.streams = std::move(streams);
    return out;
  }
  const BlankConstants& k = load_blank_constants();
  for_each_barred_staff(
      systems, streams.size(),
      [&](std::size_t si, const staff::Staff& staff, const std::vector<float>& system_xs,
          const std::vector<float>& printed, float u) {
        music::SymbolStream& stream = streams[si];
        const std::vector<reask::Bar> bars = taken_bars(stream);
        const auto count = [&](const reask::Bar& b, bool (*test)(std::string_view)) {
          return count_in_bar(stream, b, test);
        };
        const auto silent = [&](const reask::Bar& b) { return silent_bar(stream, b); };
        if (std::none_of(bars.begin(), bars.end(), silent)) return;
        const std::vector<float> spans = bar_spans(staff, system_xs, printed, u);
        if (spans.size() != bars.size() + 1) {
          out.log_lines.push_back(music::bounded_printf_string(
              160, "blank_rest: staff=%zu bars=%zu spans=%zu unaligned", si, bars.size(), spans.size() - 1));
          return;
        }
        for (std::size_t b = 0; b < bars.size(); ++b) {
          if (!silent(bars[b])) continue;
          BlankBar bar;
          bar.rests = count(bars[b], music::is_rest_token);
          const float from = spans[b] + (b == 0 ? 0.0f : k.edge_units * u);
          const PixelSpan cols = pixel_span(std::max(0.0f, from), spans[b + 1] - k.edge_units * u, page.cols);
          const PixelSpan rows = pixel_span(staff.min_y - k.band_units * u, staff.max_y + k.band_units * u, page.rows);
          if (cols.size() > 0 && rows.size() > 0) {
            std::vector<std::vector<float>> dark(rows.size(), std::vector<float>(cols.size()));
            for (std::size_t r = 0; r < rows.size(); ++r)
              for (std::size_t c = 0; c < cols.size(); ++c)
                dark[r][c] = 1.0f - ink::page_luma(page, rows.begin + r, cols.begin + c) / 255.0f;
            std::vector<ColumnMark> marks = bar_marks(dark);
            if (b == 0) {
              std::size_t lead = 0;
              while (lead < marks.size() && marks[lead].column == lead) ++lead;
              marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(lead));
            }
            std::size_t tall = 0;
            for (const ColumnMark& m : marks) tall = std::max(tall, m.rows);
            bar.tall = static_cast<float>(tall) / u;
            bar.glyph = static_cast<float>(widest_mark(marks)) / u;
          }
          if (blank_verdict(bar) != kBlank) continue;
          out.log_lines.push_back(music::bounded_printf_string(
              160, "blank_rest: staff=%zu bar=%zu rests=%zu glyph=%.2f tall=%.2f rung=%s", si, b, bar.rests,
              static_cast<double>(bar.glyph), static_cast<double>(bar.tall), blank_rung_name(kBlank)));
          for (const std::uint64_t i : bars[b].indices)
            if (i < stream.size() && music::is_rest_token(stream[i].rhythm)) stream[i].unprinted = true;
        }
      });
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
