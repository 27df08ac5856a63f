/*
 * Collects the bars of a staff whose notes are all single stemless quarters and works out new
 * lengths for them from the gaps between their heads. The entry point is run: bars gathers heads
 * and targets, judge decides without touching the stream, and run writes the accepted rhythms
 * back. Each Bar keeps the stream indices of its heads, and they stay valid because run replaces
 * rhythm strings but neither adds nor removes symbols. One failed check refuses the whole bar, so
 * a bar is rewritten completely or left as read.
 */
#include "step10/lengths/stemless_length.hpp"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "music/edits.hpp"
#include "step10/lengths/beam_length.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/symbol_ink.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::stemless_length {

using music::Fraction;
using music::SymbolStream;

// Gives one Bar for each split bar, also for those that do not qualify, so that a position in the
// result is the bar number trace_json prints.
std::vector<Bar> bars(const SymbolStream& stream, const std::optional<Fraction>& page_meter) {
  const std::vector<reask::Bar> split = reask::split_bars(stream, reask::positions_of(stream));
  const std::vector<std::optional<Fraction>> targets =
      length_targets(split, page_meter, stemless_length_thresholds().min_bars_for_a_meter, false);
  const auto next_to_chord = [&](std::size_t i) {
    return (i > 0 && music::is_chord_joiner(stream[i - 1])) ||
           (i + 1 < stream.size() && music::is_chord_joiner(stream[i + 1]));
  };
  std::vector<Bar> out;
  for (std::size_t b = 0; b < split.size(); ++b) {
    Bar bar;
    bar.target = targets[b];
    bool stemless = true;
    for (const std::uint64_t index : split[b].indices) {
      const music::EncodedSymbol& s = stream[index];
      if (music::is_chord_joiner(s) || music::is_rest_token(s.rhythm) || music::rhythm_needs_normalising(s)) {
        stemless = false;
        break;
      }
      // Symbols that are neither notes nor rests add no head and do not disqualify the bar.
      if (!music::is_note_token(s.rhythm)) continue;
      const std::optional<Point> head = head_centre_of(s);
      if (next_to_chord(index) || (s.rhythm != "note_4" && s.rhythm != "note_4.") || s.stem != music::Stem::none ||
          !head) {
        stemless = false;
        break;
      }
      bar.indices.push_back(index);
      bar.heads.push_back({s.rhythm, head->x});
    }
    // The loop may have stopped after some heads were stored, so both lists are emptied together
    // to stay parallel; the target is kept.
    if (!stemless || bar.heads.size() < 2) {
      bar.indices.clear();
      bar.heads.clear();
    }
    out.push_back(std::move(bar));
  }
  return out;
}

Verdict judge(const Bar& bar) {
  // A lone head has no gap to measure: it is no stemless bar.
  if (bar.heads.size() < 2) return {Rung::unasked, {}};
  // Without a target there is no sum to fill, so the bar counts as on its meter.
  if (!bar.target) return {Rung::on_meter, {}};
  const Verdict unspaced{Rung::unspaced, {}};
  std::vector<float> gaps;
  for (std::size_t k = 0; k + 1 < bar.heads.size(); ++k) gaps.push_back(bar.heads[k + 1].x - bar.heads[k].x);
  float g = gaps.front();
  for (const float gap : gaps) g = std::min(g, gap);
  // The smallest gap is the divisor below. Heads that share an x or run backwards in stream order
  // make it zero or negative, and the bar is refused.
  if (!(g > 0.0f)) return unspaced;
  // The target in eighths: 3/4 gives 6, while 3/16 gives 3/2, which no row of eighths can fill.
  const Fraction eighths = *bar.target * Fraction(8);
  if (eighths.den != 1) return unspaced;
  std::int64_t left = eighths.num;
  Verdict v{Rung::spaced, {}};
  for (std::size_t k = 0; k + 1 < bar.heads.size(); ++k) {
    // Gaps of 20, 41 and 20 pixels give 1, 2 and 1 eighths. In a 3/4 bar that leaves 6 - 4 = 2 for
    // the last head, so the bar reads eighth, quarter, eighth, quarter.
    const long r = std::lround(gaps[k] / g);  // halves away from zero
    const bool dotted = bar.heads[k].rhythm.ends_with(".");
    if (dotted && r == 3) {
      v.rhythms.push_back("note_4.");
    } else if (!dotted && r == 2) {
      v.rhythms.push_back("note_4");
    } else if (!dotted && r == 1) {
      v.rhythms.push_back("note_8");
    } else {
      return unspaced;
    }
    left -= r;
  }
  // The last head has no gap after it and must use up exactly what is left. A remainder of zero or
  // less matches no case, so overfull bars are refused here.
  const bool dotted = bar.heads.back().rhythm.ends_with(".");
  if (!dotted && left == 2) {
    v.rhythms.push_back("note_4");
  } else if (!dotted && left == 1) {
    v.rhythms.push_back("note_8");
  } else if (dotted && left == 3) {
    v.rhythms.push_back("note_4.");
  } else {
    return unspaced;
  }
  return v;
}

std::string trace_json(std::size_t bar_index, const Bar& bar, const Verdict& verdict) {
  const auto quoted = [](const std::string& text) { return core::json_text(nlohmann::json(text)); };
  std::string out = "{\"bar\":" + std::to_string(bar_index) +
                    ",\"rung\":" + quoted(std::string(rung_name(verdict.rung))) +
                    ",\"meter\":" + quoted(bar.target ? music::to_string(*bar.target) : std::string()) + ",\"heads\":[";
  for (std::size_t k = 0; k < bar.heads.size(); ++k) {
    char x[64];
    // The largest float prints 39 digits before the point, so 64 bytes hold any finite value.
    std::snprintf(x, sizeof x, "%.1f", static_cast<double>(bar.heads[k].x));
    out += (k ? ",[" : "[") + quoted(bar.heads[k].rhythm) + "," + x + "]";
  }
  out += "],\"rhythms\":[";
  for (std::size_t k = 0; k < verdict.rhythms.size(); ++k) out += (k ? "," : "") + quoted(verdict.rhythms[k]);
  return out + "]}";
}

Result run(SymbolStream stream, bool enabled, bool paired, const std::optional<Fraction>& page_meter) {
  Result result;
  if (!enabled || paired) {
    result.stream = std::move(stream);
    return result;
  }
  const std::vector<Bar> found = bars(stream, page_meter);
  for (std::size_t b = 0; b < found.size(); ++b) {
    const Verdict v = judge(found[b]);
    if (v.rung != Rung::spaced && v.rung != Rung::unspaced) continue;
    result.lines.push_back(trace_json(b, found[b], v));
    // A spaced verdict has one rhythm per head, and heads run parallel to indices, so k addresses
    // the same note in all three lists.
    if (v.rung == Rung::spaced)
      for (std::size_t k = 0; k < found[b].indices.size(); ++k) stream[found[b].indices[k]].rhythm = v.rhythms[k];
  }
  result.stream = std::move(stream);
  return result;
}

std::string staff_line(std::uint64_t staff, const std::string& object) {
  // An empty object is cut at 0, since substr(1) on an empty string throws.
  return "stemless_length: {\"staff\":" + std::to_string(staff) + "," + object.substr(object.empty() ? 0 : 1);
}

}  // namespace kyv::step10::stemless_length
