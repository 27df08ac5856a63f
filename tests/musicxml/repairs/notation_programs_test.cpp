// A page's faults that notation programs warn of, mended by the last passes
// and the writer: the file validates and MuseScore 3 opens it without a warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace {

using testing::pitched;

Note voiced(Note n, const std::string& voice, std::vector<Beam> beams = {}) {
  n.voice = voice;
  n.beams = std::move(beams);
  return n;
}

// The bar's opening: six divisions a quarter, C major, 2/4, a treble clef.
Attributes opening() {
  Attributes head;
  head.divisions = 6;
  head.key_fifths = 0;
  head.time = Time{true, false, "2", "4"};
  head.clefs = {Clef{1, "G", 2, std::nullopt}};
  return head;
}

// Six divisions a quarter, 2/4: a grace chord whose notes were given
// durations, a beam begun in voice 1 and ended in voice 2, a hidden head, a
// triplet open at the bar's end and a rest stacked on a note of its voice.
Score faulty_page() {
  const Attributes head = opening();
  Note grace = pitched("G", 5, 2, "eighth");
  grace.grace = true;
  Note grace_member = grace;
  grace_member.pitch->step = "B";
  grace_member.chord = true;
  Note hidden = voiced(pitched("G", 4, 6, "quarter"), "2");
  hidden.notehead_none = true;
  Measure first{"1", false, std::nullopt, {}};
  first.elements = {head,
                    grace,
                    grace_member,
                    voiced(pitched("C", 5, 3, "eighth"), "1", {{1, BeamValue::begin}}),
                    voiced(pitched("D", 5, 3, "eighth"), "1", {{1, BeamValue::continue_}}),
                    voiced(pitched("E", 5, 6, "quarter"), "1"),
                    Backup{12},
                    voiced(pitched("A", 4, 3, "eighth"), "2", {{1, BeamValue::end}}),
                    voiced(pitched("B", 4, 3, "eighth"), "2"),
                    hidden};
  Measure second{"2", false, std::nullopt, {}};
  second.elements.push_back(voiced(pitched("C", 5, 6, "quarter"), "1"));
  for (const char* step : {"D", "E", "F"}) {
    Note t = voiced(pitched(step, 5, 2, "eighth"), "1");
    t.time_modification = TimeModification{3, 2};
    second.elements.push_back(t);
  }
  std::get<Note>(second.elements[1]).notations.tuplets = {Tuplet{"start", "", ""}};
  second.elements.push_back(Backup{12});
  second.elements.push_back(testing::rest(6, "quarter", "1", 1));
  second.elements.push_back(testing::rest(6, "quarter", "1", 1));
  Score score;
  PartList list = default_score_parts(1);
  score.score_parts = std::move(list.score_parts);
  score.parts = {Part{score.score_parts[0].id, {first, second}}};
  return score;
}

TEST(NotationPrograms, OpenTheMendedPageWithoutAWarning) {
  Score score = faulty_page();
  pair_tuplet_marks(score.parts);
  drop_stacked_rests(score.parts);
  pair_beams(score.parts);
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "mended page"));
  // Stated: the beam of voice 1 ends on its second note, voice 2's lone end
  // goes, the triplet stops at the bar's last note, the stacked rest is a
  // forward, the hidden head hides its note.
  EXPECT_EQ(text.find("<notehead>"), std::string::npos);
  EXPECT_NE(text.find("<note print-object=\"no\">"), std::string::npos);
  EXPECT_NE(text.find("<beam number=\"1\">end</beam>"), std::string::npos);
  EXPECT_EQ(score.parts[0].measures[0].elements.size(), 10u);
  EXPECT_TRUE(std::get<Note>(score.parts[0].measures[0].elements[7]).beams.empty());
  EXPECT_EQ(std::get<Note>(score.parts[0].measures[1].elements[3]).notations.tuplets.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Forward>(score.parts[0].measures[1].elements[5]));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "mended page"));
}

// The same page unmended: the check sees what MuseScore 3 warns of, so that
// a silent MuseScore does not pass the test above by itself.
TEST(NotationPrograms, TheUnmendedPageWarns) {
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(faulty_page()), "unmended page"));
}

// Six divisions a quarter, 2/4: a quarter, then a triplet of eighths read
// with its bracket over the first two.
Score short_bracket_page() {
  const Attributes head = opening();
  Measure bar{"1", false, std::nullopt, {}};
  bar.elements = {head, voiced(pitched("C", 5, 6, "quarter"), "1")};
  for (const char* step : {"D", "E", "F"}) {
    Note t = voiced(pitched(step, 5, 2, "eighth"), "1");
    t.time_modification = TimeModification{3, 2};
    bar.elements.push_back(t);
  }
  std::get<Note>(bar.elements[2]).notations.tuplets = {Tuplet{"start", "", ""}};
  std::get<Note>(bar.elements[3]).notations.tuplets = {Tuplet{"stop", "", ""}};
  Score score;
  PartList list = default_score_parts(1);
  score.score_parts = std::move(list.score_parts);
  score.parts = {Part{score.score_parts[0].id, {bar}}};
  return score;
}

// The bracket is set over the whole triplet, which MuseScore 3 then reads
// without a warning; as read, it warns.
TEST(NotationPrograms, ATripletBracketedOverTwoOfItsNotesIsBracketedWhole) {
  Score score = short_bracket_page();
  pair_tuplet_marks(score.parts);
  const std::vector<MeasureElement>& bar = score.parts[0].measures[0].elements;
  ASSERT_EQ(std::get<Note>(bar[2]).notations.tuplets.size(), 1u);
  EXPECT_EQ(std::get<Note>(bar[2]).notations.tuplets[0].type, "start");
  EXPECT_TRUE(std::get<Note>(bar[3]).notations.tuplets.empty());
  ASSERT_EQ(std::get<Note>(bar[4]).notations.tuplets.size(), 1u);
  EXPECT_EQ(std::get<Note>(bar[4]).notations.tuplets[0].type, "stop");
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "whole triplet"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "whole triplet"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(short_bracket_page()), "short bracket"));
}

}  // namespace
}  // namespace kyv::musicxml
