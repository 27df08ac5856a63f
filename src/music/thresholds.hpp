#pragma once
// The music module's thresholds document, "config/domain/music-thresholds.json",
// compiled in and read once per process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kyv::music {

inline constexpr const char* kMusicThresholdsFile = "config/domain/music-thresholds.json";

// Costs of the voice labelling of a choir's staves; the cheapest reading wins.
struct VoicesThresholds {
  std::int32_t label_exact = 0;
  std::int32_t label_inside = 0;
  std::int32_t label_partial = 0;
  std::int32_t label_outside = 0;
  std::int32_t clef_wrong = 0;
  std::int32_t tenor_under_bass_clef = 0;
  std::int32_t women_with_men = 0;
  std::int32_t range_changed = 0;
  std::int32_t voice_resting = 0;
  std::int32_t bass_divided = 0;
  std::int32_t voices_sharing_a_staff = 0;

  friend bool operator==(const VoicesThresholds&, const VoicesThresholds&) = default;
};

// The lining up of the voices of a system's staves.
struct VoiceAlignThresholds {
  std::uint64_t cross_staff_run_min_notes = 0;
  std::int32_t cross_staff_run_max_seam = 0;  // diatonic steps

  friend bool operator==(const VoiceAlignThresholds&, const VoiceAlignThresholds&) = default;
};

std::string_view music_thresholds_text();
// The embedded text of kMusicThresholdsFile.
inline const std::string_view kMusicThresholdsJson = music_thresholds_text();
// Parsed on first use; a text that does not parse raises the parse error.
const nlohmann::json& thresholds_document();

// Process-wide values, loaded on first use. A load that fails leaves the
// accessor unloaded and raises; the next call loads again.
const VoicesThresholds& voices_thresholds();
const std::uint64_t& cleanup_thresholds();  // lower_clef_window_chords
const VoiceAlignThresholds& voice_align_thresholds();
const std::uint64_t& senza_thresholds();  // senza_min_bars

// Loads every table, in document order, and returns their names.
std::vector<std::string> load_all_thresholds();

// The table loaders behind the accessors, over any document of this shape;
// errors are the thresholds reader's std::logic_error texts.
VoicesThresholds read_voices_table(const nlohmann::json& document);
std::uint64_t read_cleanup_table(const nlohmann::json& document);
VoiceAlignThresholds read_voice_align_table(const nlohmann::json& document);
std::uint64_t read_senza_table(const nlohmann::json& document);

}  // namespace kyv::music
