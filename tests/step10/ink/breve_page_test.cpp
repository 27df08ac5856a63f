// A breve and a breve rest found in the ink, as the correction chain writes
// them ("note_0", "rest_0"), through the rest of the chain, the score
// assembly and Step 11: each lasts two wholes in the assembled voice, and the
// MusicXML validates, writes the breves as breves of two wholes and the rest
// as its bar's whole-bar rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_options.hpp"
#include "../music/helpers.hpp"
#include "musicxml/score_builder.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "staff_fixtures.hpp"
#include "step10/correction_chain.hpp"
#include "step10/score_assembly.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::step10 {
namespace breve_page_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::streams_of;

using Options = fixtures::ChainOptions;

// A staff of unit 10 (lines 100 to 140 left undrawn, x 0 to 400), heads at
// 30, 130, 230 and 330 and bar lines printed at 100, 200 and 300: a breve
// figure (two posts 1.8 u tall, 2 u apart, joined) in the second bar and a
// block 1.0 u tall and 0.6 u wide in the third.
struct BrevePage {
  Systems systems;
  PageImage page{200, 420, 3, 255};
  BrevePage() {
    staff::Staff s = fixtures::staff_with_heads({{30, 5}, {130, 5}, {230, 5}, {330, 5}});
    s.printed_barlines = std::vector<float>{100, 200, 300};
    systems = fixtures::systems_of({{s}});
    fixtures::fill_box(page, 140, 112, 141, 129, 0);
    fixtures::fill_box(page, 160, 112, 161, 129, 0);
    fixtures::fill_box(page, 140, 112, 161, 113, 0);
    fixtures::fill_box(page, 140, 128, 161, 129, 0);
    fixtures::fill_box(page, 247, 110, 252, 119, 0);
  }
};

// As decoded, in 4/2 (the decoder's time signature token names the beat
// unit): the breve of the second bar read as a whole, the third bar's breve
// rest as two whole rests.
constexpr const char* kDecoded =
    "clef_G2 timeSignature/2 note_0:B4 barline note_1:B4 barline rest_1:_ rest_1:_ barline note_0:B4 barline";

TEST(BrevePage, ABreveAndABreveRestLastTwoWholesThroughTheChainAndStepEleven) {
  const BrevePage p;
  const Options o;
  const Streams corrected = correct_tokens(streams_of({kDecoded}), p.systems, p.page, o.context());
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(rhythms(corrected[0]),
            "clef_G2 timeSignature/2 note_0 barline note_0 barline rest_0 barline note_0 barline");

  const AssembledScore a = assemble_score(corrected, p.systems, {}, {}, {}, {}, o.context());
  ASSERT_EQ(a.voices.size(), 1u);
  EXPECT_EQ(fixtures::bar_lengths(a.voices[0]),
            (std::vector<Fraction>{Fraction(2), Fraction(2), Fraction(2), Fraction(2)}))
      << rhythms(a.voices[0]);

  const musicxml::Score score =
      musicxml::build_page_document({}, a.voices, "Breves", std::nullopt, a.senza_misura, std::nullopt, std::nullopt);
  const std::string xml = musicxml::write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, "a page of breves and a breve rest"));

  namespace x = musicxml::xml;
  const x::Element root = x::parse(xml);
  const auto parts = x::children_named(root, "part");
  ASSERT_EQ(parts.size(), 1u);
  const auto measures = x::children_named(parts[0].get(), "measure");
  ASSERT_EQ(measures.size(), 4u);
  const x::Element* attributes = x::first_child(measures[0].get(), "attributes");
  ASSERT_NE(attributes, nullptr);
  const x::Element* divisions = x::first_child(*attributes, "divisions");
  ASSERT_NE(divisions, nullptr);
  const std::string two_wholes = std::to_string(8 * std::stoll(x::text_of(*divisions)));
  // The meter Step 11 writes (4/2) fills each bar: two wholes.
  const x::Element* time = nullptr;
  for (const x::Element& a : x::children_named(measures[0].get(), "attributes"))
    if (time == nullptr) time = x::first_child(a, "time");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(std::stoll(x::text_of(*x::first_child(*time, "beats"))) * 4,
            8 * std::stoll(x::text_of(*x::first_child(*time, "beat-type"))))
      << x::text_of(*time);
  for (std::size_t m = 0; m < measures.size(); ++m) {
    SCOPED_TRACE("bar " + std::to_string(m + 1));
    const auto notes = x::children_named(measures[m].get(), "note");
    ASSERT_EQ(notes.size(), 1u);
    const x::Element* duration = x::first_child(notes[0].get(), "duration");
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(x::text_of(*duration), two_wholes);
    const x::Element* type = x::first_child(notes[0].get(), "type");
    const x::Element* rest = x::first_child(notes[0].get(), "rest");
    if (m != 2) {
      EXPECT_EQ(rest, nullptr);
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(x::text_of(*type), "breve");
      continue;
    }
    // Step 11 rewrites a bar's lone rest to the meter's length, as a
    // whole-bar rest without a type, whatever it lasted: the rest's own two
    // wholes are checked on the assembled voice above, not here.
    ASSERT_NE(rest, nullptr);
    ASSERT_NE(x::attribute(*rest, "measure"), nullptr);
    EXPECT_EQ(*x::attribute(*rest, "measure"), "yes");
    EXPECT_EQ(type, nullptr);
  }
}

}  // namespace
}  // namespace breve_page_test
}  // namespace kyv::step10
