#include "step10/lengths/clef_shape.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "core/median.hpp"
#include "core/pitch_letters.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

constexpr std::int32_t kHighestStep = 69;  // B9

bool has_bass_clef_shape(const staff::Staff& staff) {
  if (staff.grand_staff || !staff.clef_extent) return false;
  const ClefShapeThresholds& t = clef_shape_thresholds();
  const staff::ClefExtent& c = *staff.clef_extent;
  if (!(c.top_units >= t.top_floor_units) || !(c.bottom_units <= t.bottom_ceiling_units)) return false;
  if (!(4.0f + c.bottom_units - c.top_units >= t.min_height_units)) return false;
  return c.rise_units && *c.rise_units < t.ink_above_ceiling_units;
}

// The stream's one clef token when every clef carries it.
std::optional<std::string> only_clef(const music::SymbolStream& stream) {
  std::optional<std::string> clef;
  for (const music::EncodedSymbol& s : stream) {
    if (!music::is_clef_token(s.rhythm)) continue;
    if (clef && *clef != s.rhythm) return std::nullopt;
    clef = s.rhythm;
  }
  return clef;
}

// Writes nothing unless every pitch can move.
bool rewrite_to_bass(music::SymbolStream& stream) {
  const std::optional<std::string> clef = only_clef(stream);
  if (!clef || (*clef != "clef_C3" && *clef != "clef_C4")) return false;
  const std::int32_t shift = *clef_base_step("clef_F4") - *clef_base_step(*clef);
  std::vector<std::optional<std::string>> pitches(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::optional<std::int32_t> step = pitch_step(stream[i].pitch);
    if (!step) continue;
    const std::int32_t moved = *step + shift;
    if (moved < 0 || moved > kHighestStep) return false;
    pitches[i] = std::string(1, core::kStepLetters[static_cast<std::size_t>(moved % 7)]) + std::to_string(moved / 7);
  }
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (music::is_clef_token(stream[i].rhythm)) stream[i].rhythm = "clef_F4";
    if (pitches[i]) stream[i].pitch = *pitches[i];
  }
  return true;
}

// A fused pair whose lower staff's opening clef the decoder missed: its
// lower-marked notes would all be moved up to the upper staff, since a lower
// staff opens only with its clef. The clef is put back after the opening
// upper clef, a bass clef when the lower notes lie mostly under middle C.
void restore_lower_clef(music::SymbolStream& stream) {
  std::vector<std::int32_t> steps;
  for (const music::EncodedSymbol& s : stream) {
    if (s.position != "lower") continue;
    if (music::is_clef_token(s.rhythm) && steps.empty()) return;
    if (!music::is_note_token(s.rhythm)) continue;
    if (const std::optional<std::int32_t> step = pitch_step(s.pitch)) steps.push_back(*step);
  }
  if (steps.empty()) return;
  const bool bass = *upper_median(std::move(steps)) < *pitch_step("C4");
  auto at = stream.begin();
  if (at != stream.end() && music::is_clef_token(at->rhythm) && at->position != "lower") ++at;
  stream.insert(at,
                music::EncodedSymbol(bass ? "clef_F4" : "clef_G2", music::EMPTY, music::EMPTY, music::EMPTY, "lower"));
}

}  // namespace

std::vector<music::SymbolStream> clef_shape_rule(std::vector<music::SymbolStream> streams,
                                                 const std::vector<staff::MultiStaff>& systems) {
  std::size_t k = 0;
  for (const staff::MultiStaff& system : systems) {
    for (const staff::Staff& staff : system.staves) {
      if (k >= streams.size()) return streams;
      if (staff.grand_staff)
        restore_lower_clef(streams[k]);
      else if (has_bass_clef_shape(staff))
        rewrite_to_bass(streams[k]);
      ++k;
    }
  }
  return streams;
}

}  // namespace kyv::step10
