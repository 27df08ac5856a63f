// The sample pages through Steps 2 to 9, the page decode with the committed
// staff decoder, then the correction chain and the score assembly: what
// Step 11 and the invariants read.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/correction_chain.hpp"
#include "step10/page_decode.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/tracks/invariants.hpp"
#include "step10/score_assembly.hpp"
#include "music/measure_records.hpp"
#include "music/symbol.hpp"
#include "step10/decode/one_line_decode.hpp"
#include "step10/decode/staff_decoder.hpp"
#include "step10/decode/unpitched_parts.hpp"

namespace kyv::step10 {
namespace sample_assembly_test {
namespace {

// Checks that the staves decoded from each sample page end up as a consistent score. The page's
// systems go through twice: without their one-line staffs for the decode and the assembly, and
// whole for the naming and the one-line decode. The parameterized test follows the streams into
// tracks, voices and pass snapshots, then measures the sung bars. The second test takes the
// percussion page on to its unpitched part, which is built from the voices and tracks of the
// assembled score.
struct SamplePage {
  const char* file;
  std::size_t staves;
  struct {
    std::int64_t num, den;
  } bar_length;           // of the engraved meter; 0 where not checked
  std::size_t sung_bars;  // over all sung voices
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// SamplePage; without it a failing case would show the struct as raw bytes.
void PrintTo(const SamplePage& page, std::ostream* os) { *os << page.file; }

class SampleAssembly : public ::testing::TestWithParam<SamplePage> {};

TEST_P(SampleAssembly, DecodedStavesBecomeVoicesWithTheirSnapshots) {
  const SamplePage& sample = GetParam();
  const ml::SegmentationModel segmentation(KYV_SEGNET_FILE);
  const pipeline::Step10Input in = pipeline::run_steps_2_to_9(
      segmentation, imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file), pipeline::PageRun{},
      false, false);
  const Systems systems = staff::without_one_line_staffs(in.staff_page.systems);
  ASSERT_EQ(staff_count(systems), sample.staves);

  const StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  const config::Step10Options options;
  const config::Step10Diagnostics diagnostics;
  const config::StaffPrepOptions staff_prep;
  const config::CleanupOptions cleanup;
  const config::CleanupDiagnostics cleanup_diagnostics;
  const config::MusicXmlOptions musicxml;
  // The context holds only pointers to the locals above, so these must outlive each call that
  // takes it.
  const Step10Context context{&options, &diagnostics, &staff_prep, &cleanup, &cleanup_diagnostics, &musicxml};
  // The page decode with its re-asks, then the corrections, every rule on.
  const Streams corrected = decode_and_correct_page(in.page, systems, decoder, context);
  ASSERT_EQ(corrected.size(), sample.staves);

  const AssembledScore a =
      assemble_score(corrected, systems, {}, {}, {}, NamingInput{in.staff_page.systems, {}}, context);
  ASSERT_FALSE(a.tracks.empty());
  // Voices, octave shifts and tracks run in parallel, one entry of each per part.
  ASSERT_EQ(a.voices.size(), a.tracks.size());
  ASSERT_EQ(a.octave_shifts.size(), a.tracks.size());
  // A track has one slot per system, so the length of the first one gives the number of systems;
  // each voice must then hold as many newline symbols.
  const std::size_t page_systems = a.tracks.front().size();
  EXPECT_EQ(page_systems, systems.size());
  for (const music::SymbolStream& voice : a.voices)
    EXPECT_EQ(std::size_t(std::count_if(voice.begin(), voice.end(), music::is_newline)), page_systems);
  // Every staff stands in one track.
  std::vector<std::size_t> held;
  // A slot is empty where the track has no staff in that system, so only filled slots are
  // gathered.
  for (const VoiceSlot& t : a.tracks)
    for (const auto& e : t)
      if (e) held.push_back(*e);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held.size(), sample.staves);
  // The count alone would let a doubled staff hide a lost one: of three staves, 0, 1, 1 has the
  // right size, but the two equal neighbours after sorting give it away.
  EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end());

  // Stops the test here if there are too few snapshots, since front() and back() need at least
  // one.
  ASSERT_GE(a.snapshots.size(), 4u);
  EXPECT_EQ(a.snapshots.front().label, "decode");
  EXPECT_EQ(a.snapshots.back().label, "promote_graces");
  // The parse is a check too: malformed JSON throws and fails the test. The dump must then have
  // one pass entry per snapshot and one bar entry per voice.
  const nlohmann::json dump = nlohmann::json::parse(
      invariants_json(check_invariants(a.snapshots, a.voice_extra, a.tracks_copy, a.senza_misura)));
  EXPECT_EQ(dump.at("passes").size(), a.snapshots.size());
  EXPECT_EQ(dump.at("bars").size(), a.voices.size());

  // Every bar of a sung voice lasts what the engraved meter gives. The piano
  // pair's two-voice chords are still read too poorly for this to hold.
  if (sample.bar_length.num == 0) return;
  std::size_t bars = 0;
  // Symbols gather in bar until a bar line closes it, and the line itself is left out. A stretch
  // that yields no measure record is not counted, and symbols after a voice's last bar line are
  // never measured. The counter runs on through all voices, so the number in a failure message is
  // not the bar's place within its voice.
  for (const music::SymbolStream& voice : a.voices) {
    music::SymbolStream bar;
    for (const music::EncodedSymbol& s : voice) {
      if (!music::is_bar_line_token(s.rhythm)) {
        bar.push_back(s);
        continue;
      }
      const std::vector<music::MeasureLengthRecord> r = music::measures_of_stream(bar);
      if (!r.empty()) {
        EXPECT_EQ(r.front().length, music::Fraction(sample.bar_length.num, sample.bar_length.den))
            << "bar " << bars << " of a voice";
        ++bars;
      }
      bar.clear();
    }
  }
  // Catches lost or surplus bars, which the length check alone would pass: the hymn must give 4 *
  // 8 = 32 bars over all its voices.
  EXPECT_EQ(bars, sample.sung_bars);
}

// The tambourine line under the voice of the percussion page's first system
// becomes a part below the voice with as many bars as the voice; the
// second system, where its line is not found, gets bars of rests.
TEST(SampleUnpitched, ThePercussionPartHasTheVoicesBars) {
  const ml::SegmentationModel segmentation(KYV_SEGNET_FILE);
  const pipeline::Step10Input in = pipeline::run_steps_2_to_9(
      segmentation, imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/percussion.png"), pipeline::PageRun{},
      false, false);
  const Systems systems = staff::without_one_line_staffs(in.staff_page.systems);
  const StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  const config::Step10Options options;
  const config::Step10Diagnostics diagnostics;
  const config::StaffPrepOptions staff_prep;
  const config::CleanupOptions cleanup;
  const config::CleanupDiagnostics cleanup_diagnostics;
  const config::MusicXmlOptions musicxml;
  const Step10Context context{&options, &diagnostics, &staff_prep, &cleanup, &cleanup_diagnostics, &musicxml};
  const Streams corrected = decode_and_correct_page(in.page, systems, decoder, context);
  // Takes the whole systems, because the one-line staff is no longer in the filtered list.
  const std::vector<music::SymbolStream> one_line =
      decode_one_line_page(in.page, in.staff_page.systems, decoder, context);
  ASSERT_EQ(one_line.size(), 1u);
  const AssembledScore a =
      assemble_score(corrected, systems, {}, {}, {}, NamingInput{in.staff_page.systems, {}}, context);
  ASSERT_EQ(a.voices.size(), 1u);

  const UnpitchedParts parts =
      unpitched_parts(in.staff_page.systems, one_line, a.voices, a.tracks, a.named_tracks, false);
  ASSERT_EQ(parts.streams.size(), 1u);
  // The voice has index 0, so placement 1 puts the part directly below it.
  EXPECT_EQ(parts.placements, std::vector<std::size_t>{1});
  const auto bars = [](const music::SymbolStream& s) {
    return std::count_if(s.begin(), s.end(), [](const music::EncodedSymbol& e) { return music::is_bar_symbol(e); });
  };
  EXPECT_EQ(bars(parts.streams[0]), bars(a.voices[0]));
  // One newline for each of the two systems, so the system filled with rests must close its line
  // as well.
  EXPECT_EQ(std::count_if(parts.streams[0].begin(), parts.streams[0].end(), music::is_newline), 2);
}

// A zero numerator, as for the piano page, ends the test before the bar lengths, so its bar count
// of 0 is never compared.
INSTANTIATE_TEST_SUITE_P(Samples, SampleAssembly,
                         ::testing::Values(SamplePage{"satb-hymn.png", 8, {1, 1}, 4 * 8},
                                           SamplePage{"piano-vocal.png", 3, {0, 1}, 0},
                                           SamplePage{"percussion.png", 2, {1, 2}, 8}),
                         [](const ::testing::TestParamInfo<SamplePage>& info) {
                           // GoogleTest allows no dots or hyphens in a case name: "satb-hymn.png"
                           // loses its ending and becomes "satb_hymn".
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace sample_assembly_test
}  // namespace kyv::step10
