/*
 * Turns the JSON text built into the program into typed threshold records. The text is parsed into
 * one shared document, each loader copies a single named table out of the document it is given,
 * and each accessor keeps its loaded record in a function-local static. Loaders can therefore be
 * run on another document, while the accessors stay tied to the embedded one.
 */
#include "musicxml/base/thresholds.hpp"

#include <nlohmann/json.hpp>

#include "config/constants_table.hpp"
#include "kyv_musicxml_embedded.hpp"

namespace kyv::musicxml {

std::string_view thresholds_json() { return embedded::musicxml_thresholds_json(); }

const nlohmann::json& thresholds_document() {
  // Initialised under the language's guard for local statics, so threads arriving together wait
  // for a single parse. Comments inside the JSON text count as parse errors here.
  static const nlohmann::json document =
      nlohmann::json::parse(thresholds_json(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  return document;
}

// A field added to the record needs a line here as well, or it silently keeps its default of 0.
// The signed field goes through value_of, the unsigned ones through read_count.
DivisiThresholds read_divisi_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicxmlThresholdsFile, "divisi");
  DivisiThresholds d;
  d.min_events = t.read_count("min_events");
  d.min_duet_pct = t.read_count("min_duet_pct");
  d.min_pair_pct = t.read_count("min_pair_pct");
  d.max_stack_pct = t.read_count("max_stack_pct");
  d.stack_lifted_pct = t.read_count("stack_lifted_pct");
  d.max_wide_pct = t.read_count("max_wide_pct");
  d.max_braced_wide_pct = t.read_count("max_braced_wide_pct");
  d.wide_lifted_pct = t.read_count("wide_lifted_pct");
  d.wide_steps = t.value_of("wide_steps");
  d.stems_min_columns = t.read_count("stems_min_columns");
  d.stems_min_pct = t.read_count("stems_min_pct");
  t.finish();
  return d;
}

ChoirThresholds read_choir_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicxmlThresholdsFile, "choir");
  ChoirThresholds c;
  c.three_min_onsets = t.read_count("three_min_onsets");
  t.finish();
  return c;
}

MergeThresholds read_merge_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicxmlThresholdsFile, "merge");
  MergeThresholds m;
  m.clef_mismatch_cost = t.value_of("clef_mismatch_cost");
  m.least_block = t.read_count("least_block");
  m.no_choir_here = t.value_of("no_choir_here");
  m.continued_inputs = t.read_count("continued_inputs");
  m.lone_clef_octave_edge_pages = t.read_count("lone_clef_octave_edge_pages");
  t.finish();
  return m;
}

BarSignsThresholds read_bar_signs_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicxmlThresholdsFile, "bar_signs");
  BarSignsThresholds b;
  b.repeat_columns = t.read_count("repeat_columns");
  t.finish();
  return b;
}

// The reference stays valid until static destruction, so callers may hold on to it.
const DivisiThresholds& divisi_thresholds() {
  static const DivisiThresholds d = read_divisi_table(thresholds_document());
  return d;
}

const ChoirThresholds& choir_thresholds() {
  static const ChoirThresholds c = read_choir_table(thresholds_document());
  return c;
}

const MergeThresholds& merge_thresholds() {
  static const MergeThresholds m = read_merge_table(thresholds_document());
  return m;
}

const BarSignsThresholds& bar_signs_thresholds() {
  static const BarSignsThresholds b = read_bar_signs_table(thresholds_document());
  return b;
}

// Calling the accessors makes a bad table throw here rather than at its first use. The names are a
// literal list: a new table needs both a call and a name.
std::vector<std::string> read_all_thresholds() {
  (void)divisi_thresholds();
  (void)choir_thresholds();
  (void)merge_thresholds();
  (void)bar_signs_thresholds();
  return {"divisi", "choir", "merge", "bar_signs"};
}

}  // namespace kyv::musicxml
