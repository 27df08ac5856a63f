/*
 * Checks two uses of measure lengths: fitting a stream to a given length, and recording the length
 * of each timed measure with an optional second length for a triplet reading.
 */
#include "music/measure_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::stream;
using testing::words;

TEST(FitMeasuresToLength, ConfirmsOrMarksTremolos) {
  EXPECT_EQ(fit_measures_to_length(stream("note_4"), 0, 4), std::nullopt);
  EXPECT_EQ(fit_measures_to_length(stream("note_4"), -1, 4), std::nullopt);

  // The chord counts at its quarter, so 1/4 + 1/4 already gives 1/2. The joiner comes back plain,
  // without its pitch.
  const std::optional<SymbolStream> same = fit_measures_to_length(stream("note_4 chord:C4 note_2@lower note_4"), 1, 2);
  ASSERT_TRUE(same);
  EXPECT_EQ(words(*same), "note_4 chord note_2@lower note_4");

  // The notes add up to 5/4. Read as a tremolo pair, the halves count 1/4 each and the sum is 3/4;
  // without the tremolo mark no such reading is tried.
  const std::optional<SymbolStream> marked = fit_measures_to_length(stream("note_2+tremolo note_2 note_4"), 3, 4);
  ASSERT_TRUE(marked);
  EXPECT_EQ(words(*marked), "note_2+tremoloStart note_2+tremoloStop note_4");
  EXPECT_EQ(fit_measures_to_length(stream("note_2 note_2 note_4"), 3, 4), std::nullopt);
}

TEST(MeasuresOfStream, RecordsMeasuresWithTimedGroups) {
  // A measure without timed groups leaves no record, a newline does not end one, and an unclosed
  // last measure is recorded.
  EXPECT_THAT(measures_of_stream(stream("note_4 note_4 barline barline note_2 barline")),
              ElementsAre(MeasureLengthRecord{{1, 2}, std::nullopt}, MeasureLengthRecord{{1, 2}, std::nullopt}));
  EXPECT_THAT(measures_of_stream(stream("note_8 note_8 note_8 newline note_8 note_8 note_8 barline")),
              ElementsAre(MeasureLengthRecord{{3, 4}, Fraction(1, 2)}));
  EXPECT_THAT(measures_of_stream(stream("note_8 note_8 note_4 barline clef_G2 barline note_8G barline note_2")),
              ElementsAre(MeasureLengthRecord{{1, 2}, std::nullopt}, MeasureLengthRecord{{1, 2}, std::nullopt}));
  // Chord columns count once; a triplet reading must give exactly two thirds.
  EXPECT_THAT(measures_of_stream(stream("note_4 chord note_4@lower note_4 note_4 repeatEnd")),
              ElementsAre(MeasureLengthRecord{{3, 4}, Fraction(1, 2)}));
  EXPECT_THAT(measures_of_stream(stream("")), IsEmpty());
}

}  // namespace
}  // namespace kyv::music
