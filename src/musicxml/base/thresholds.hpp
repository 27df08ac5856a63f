#pragma once
// The MusicXML side's thresholds document, "config/domain/musicxml-thresholds.json",
// compiled in and never read from disk. Each table is read once, on first use,
// into its record; a failed read leaves the record unread and the next call
// tries again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kyv::musicxml {

inline constexpr const char* kMusicxmlThresholdsFile = "config/domain/musicxml-thresholds.json";

struct DivisiThresholds {
  std::uint64_t min_events = 0;
  std::uint64_t min_duet_pct = 0;
  std::uint64_t min_pair_pct = 0;
  std::uint64_t max_stack_pct = 0;
  std::uint64_t stack_lifted_pct = 0;
  std::uint64_t max_wide_pct = 0;
  std::uint64_t max_braced_wide_pct = 0;
  std::uint64_t wide_lifted_pct = 0;
  std::int64_t wide_steps = 0;  // diatonic steps
  std::uint64_t stems_min_columns = 0;
  std::uint64_t stems_min_pct = 0;

  friend bool operator==(const DivisiThresholds&, const DivisiThresholds&) = default;
};

struct ChoirThresholds {
  std::uint64_t three_min_onsets = 0;

  friend bool operator==(const ChoirThresholds&, const ChoirThresholds&) = default;
};

struct MergeThresholds {
  std::int64_t clef_mismatch_cost = 0;
  std::uint64_t least_block = 0;
  std::int64_t no_choir_here = 0;
  std::uint64_t continued_inputs = 0;
  std::uint64_t lone_clef_octave_edge_pages = 0;

  friend bool operator==(const MergeThresholds&, const MergeThresholds&) = default;
};

struct BarSignsThresholds {
  std::uint64_t repeat_columns = 0;

  friend bool operator==(const BarSignsThresholds&, const BarSignsThresholds&) = default;
};

// The document's text (NUL-terminated).
std::string_view thresholds_json();
inline const std::string_view kMusicxmlThresholdsJson = thresholds_json();
// Parsed the first time it is asked for; a text that does not parse raises
// the JSON library's parse error.
const nlohmann::json& thresholds_document();

const DivisiThresholds& divisi_thresholds();
const ChoirThresholds& choir_thresholds();
const MergeThresholds& merge_thresholds();
const BarSignsThresholds& bar_signs_thresholds();

// Reads every table through its accessor and names them:
// "divisi", "choir", "merge", "bar_signs".
std::vector<std::string> read_all_thresholds();

// The loaders behind the accessors, over any document of this shape; errors
// are the thresholds reader's std::logic_error texts.
DivisiThresholds read_divisi_table(const nlohmann::json& document);
ChoirThresholds read_choir_table(const nlohmann::json& document);
MergeThresholds read_merge_table(const nlohmann::json& document);
BarSignsThresholds read_bar_signs_table(const nlohmann::json& document);

}  // namespace kyv::musicxml
