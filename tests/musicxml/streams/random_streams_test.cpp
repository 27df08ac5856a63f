// Streams drawn at random from the decoder's vocabulary: whatever order the
// tokens come in, the part is built without an error and validates.

#include <random>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "music/meter.hpp"
#include "musicxml/streams/staff_streams.hpp"

namespace kyv::musicxml {
namespace random_streams_test {
namespace {

// "chord" stands three times, so it is drawn three times as often as any other token, 3 times in
// 40 on average. Beside the well-formed tokens the list holds time signatures over 0 and x and a
// note with a dot for its pitch.
const char* const kTokens[] = {
    "note_4:C4",
    "note_8:D5:#",
    "note_2.:E3:_:_:lower",
    "note_12:F4:b:slurStart",
    "note_16:G4:N",
    "note_1:A3",
    "note_0:B4",
    "note_8G:C5",
    "note_20:D4",
    "note_4:E5:_:tieStart",
    "note_4:E5:_:tieStop",
    "rest_4",
    "rest_8:_:_:_:lower",
    "rest_2m",
    "rest_1",
    "chord",
    "chord",
    "chord",
    "barline",
    "doublebarline",
    "bolddoublebarline",
    "repeatStart",
    "repeatEnd",
    "repeatEndStart",
    "voltaStart",
    "voltaStop",
    "voltaDiscontinue",
    "newline",
    "clef_G2",
    "clef_F4:_:_:_:lower",
    "clef_C3",
    "keySignature_-2",
    "keySignature_3",
    "timeSignature/4",
    "timeSignature/8",
    "timeSignature/0",
    "timeSignature/x",
    "note_4:.",
    "note_6:C4:_:tremoloStart",
    "segno",
};

TEST(RandomStreams, BuildPartsThatValidate) {
  // The fixed seed repeats the same streams on each run with one standard library; another
  // library's distributions may draw others.
  std::mt19937 random(20240611);
  // Both bounds can be drawn, hence the minus 1. The length may come out 0, so an empty stream is
  // a legal round too.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::vector<Part> parts;
  std::vector<music::SymbolStream> streams;
  for (int i = 0; i < 150; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += std::string(" ") + kTokens[pick(random)];
    const music::SymbolStream stream = testing::stream_of(text);
    streams.push_back(stream);
    PartFacts facts;
    facts.index = std::size_t(i);
    // The settings follow i, not the generator, in cycles of 7, 5, 3 and 2: round 0 is percussion
    // and senza, with meter_changes off and clock_by_stem on.
    facts.percussion = i % 7 == 0;
    facts.senza = i % 5 == 0;
    GeneratorContext context;
    context.options.meter_changes = i % 3 != 0;
    context.options.clock_by_stem = i % 2 == 0;
    ::testing::internal::CaptureStderr();  // unknown tokens and pitchless notes are reported there
    EXPECT_NO_THROW(parts.push_back(build_part_from_stream(context, stream, facts, std::nullopt, std::nullopt)))
        << text;
    (void)::testing::internal::GetCapturedStderr();
    // A throw leaves parts without this round's entry; back() would then read an earlier part or,
    // in round 0, an empty vector.
    if (parts.size() != std::size_t(i) + 1) continue;
    for (const Measure& m : parts.back().measures)
      EXPECT_TRUE(testing::no_voice_overlaps(m.elements)) << i << " m" << m.number << text;
  }
  EXPECT_NO_THROW((void)music::reads_senza_misura(streams));
  EXPECT_TRUE(testing::validates(parts, "random streams"));
}

}  // namespace
}  // namespace random_streams_test
}  // namespace kyv::musicxml
