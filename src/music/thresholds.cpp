/*
 * Parses the embedded thresholds text once and serves each of its tables through an accessor with
 * its own function-local static. The first accessor called triggers the parse, and later ones
 * reuse the same document. The read functions keep no state of their own, so they can also be run
 * on another document.
 */
#include "music/thresholds.hpp"

#include <nlohmann/json.hpp>

#include "config/constants_table.hpp"
#include "kyv_music_embedded.hpp"

namespace kyv::music {

std::string_view music_thresholds_text() { return embedded::music_thresholds_json(); }

const nlohmann::json& thresholds_document() {
  // Calls the text function instead of reading kMusicThresholdsJson, so a call during static
  // initialisation does not depend on that variable being set already.
  static const nlohmann::json document =
      nlohmann::json::parse(music_thresholds_text(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  return document;
}

VoicesThresholds read_voices_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicThresholdsFile, "voices");
  VoicesThresholds v;
  v.label_exact = t.read_int("label_exact");
  v.label_inside = t.read_int("label_inside");
  v.label_partial = t.read_int("label_partial");
  v.label_outside = t.read_int("label_outside");
  v.clef_wrong = t.read_int("clef_wrong");
  v.tenor_under_bass_clef = t.read_int("tenor_under_bass_clef");
  v.women_with_men = t.read_int("women_with_men");
  v.range_changed = t.read_int("range_changed");
  v.voice_resting = t.read_int("voice_resting");
  v.bass_divided = t.read_int("bass_divided");
  v.voices_sharing_a_staff = t.read_int("voices_sharing_a_staff");
  // Comes after the last read; a new field needs its read above this call.
  t.finish();
  return v;
}

std::uint64_t read_cleanup_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicThresholdsFile, "cleanup");
  // Held in a local so that finish() runs between the read and the return.
  const std::uint64_t window = t.read_count("lower_clef_window_chords");
  t.finish();
  return window;
}

VoiceAlignThresholds read_voice_align_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicThresholdsFile, "voice_align");
  VoiceAlignThresholds v;
  v.cross_staff_run_min_notes = t.read_count("cross_staff_run_min_notes");
  v.cross_staff_run_max_seam = t.read_int("cross_staff_run_max_seam");
  t.finish();
  return v;
}

std::uint64_t read_senza_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kMusicThresholdsFile, "senza");
  const std::uint64_t min_bars = t.read_count("senza_min_bars");
  t.finish();
  return min_bars;
}

const VoicesThresholds& voices_thresholds() {
  // Initialisation of a local static is thread-safe, and the returned reference stays valid until
  // the statics are destroyed at exit.
  static const VoicesThresholds v = read_voices_table(thresholds_document());
  return v;
}

const std::uint64_t& cleanup_thresholds() {
  static const std::uint64_t window = read_cleanup_table(thresholds_document());
  return window;
}

const VoiceAlignThresholds& voice_align_thresholds() {
  static const VoiceAlignThresholds v = read_voice_align_table(thresholds_document());
  return v;
}

const std::uint64_t& senza_thresholds() {
  static const std::uint64_t min_bars = read_senza_table(thresholds_document());
  return min_bars;
}

std::vector<std::string> load_all_thresholds() {
  (void)voices_thresholds();
  (void)cleanup_thresholds();
  (void)voice_align_thresholds();
  (void)senza_thresholds();
  // The names are written by hand: a new table needs both a call above and an entry here, in the
  // same order. A load that raises ends the function before the tables after it are tried.
  return {"voices", "cleanup", "voice_align", "senza"};
}

}  // namespace kyv::music
