// The bar lengths of chord groups and the divisions of a part.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/streams/meter.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {
namespace meter_test {
namespace {

using music::Fraction;
using testing::stream_of;
using Lengths = std::vector<Fraction>;

TEST(BarLengths, CutsSectionsAtTimeSignaturesAndBarsAtBarLines) {
  const std::vector<ChordGroup> groups =
      chord_groups(stream_of("note_4:C4 barline barline note_2:D4 timeSignature/4 note_4:E4"));
  EXPECT_EQ(bar_lengths(groups), (std::vector<Lengths>{{Fraction(1, 4), Fraction(1, 2)}, {Fraction(1, 4)}}));
  EXPECT_EQ(bar_lengths({}), (std::vector<Lengths>{{}}));
  // A chord counts at its shortest member.
  EXPECT_EQ(bar_lengths(chord_groups(stream_of("note_2:C4 chord note_4:E4 note_4:G4"))),
            (std::vector<Lengths>{{Fraction(1, 2)}}));
}

TEST(DivisionsFor, IsTheCommonDenominatorOfPositiveLengths) {
  EXPECT_EQ(divisions_for({Fraction(1, 4), Fraction(1, 12), Fraction(3, 8), Fraction(0)}), 24);
  EXPECT_EQ(divisions_for({Fraction(-1, 7)}), 1);
  EXPECT_EQ(divisions_for({}), 1);
  const Fraction huge(1, INT64_MAX);
  EXPECT_THROW(divisions_for({huge, Fraction(1, 2)}), std::overflow_error);
}

}  // namespace
}  // namespace meter_test
}  // namespace kyv::musicxml
