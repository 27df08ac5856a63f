// A page's faults that notation programs warn of, mended by the last passes
// and the writer: the file validates and MuseScore 3 opens it without a warning.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace notation_programs_test {
namespace {

using testing::pitched;

Note voiced(Note n, const std::string& voice, std::vector<Beam> beams = {}) {
  n.voice = voice;
  n.beams = std::move(beams);
  return n;
}

// A score of one part holding the measures.
Score one_part_score(std::vector<Measure> measures) {
  Score score;
  PartList list = default_score_parts(1);
  score.score_parts = std::move(list.score_parts);
  score.parts = {Part{score.score_parts[0].id, std::move(measures)}};
  return score;
}

// An eighth of a triplet in voice 1, at six divisions a quarter.
Note triplet_eighth(const char* step) {
  Note t = voiced(pitched(step, 5, 2, "eighth"), "1");
  t.time_modification = TimeModification{3, 2};
  return t;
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
  for (const char* step : {"D", "E", "F"}) second.elements.push_back(triplet_eighth(step));
  std::get<Note>(second.elements[1]).notations.tuplets = {Tuplet{"start", "", ""}};
  second.elements.push_back(Backup{12});
  second.elements.push_back(testing::rest(6, "quarter", "1", 1));
  second.elements.push_back(testing::rest(6, "quarter", "1", 1));
  return one_part_score({first, second});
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
  for (const char* step : {"D", "E", "F"}) bar.elements.push_back(triplet_eighth(step));
  std::get<Note>(bar.elements[2]).notations.tuplets = {Tuplet{"start", "", ""}};
  std::get<Note>(bar.elements[3]).notations.tuplets = {Tuplet{"stop", "", ""}};
  return one_part_score({bar});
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

Note tied(Note n, const std::string& voice, std::vector<std::string> ties) {
  n.voice = voice;
  n.ties = ties;
  n.notations.tied = std::move(ties);
  return n;
}

// Six divisions a quarter, 2/4, voices 1 to 3. Bar 1: C5 tied onto a D5,
// an E4 half tied over the bar line onto an E4, and voice 3's only note, a
// G3 tied onto nothing. Bar 2: a G4 tied onto a rest
// in voice 1. Bar 3: an A4 whose tie stops with none begun, and an F4 tied on
// past the part's end when `last_tie`.
Score tied_page(bool last_tie) {
  Measure first{"1", false, std::nullopt, {}};
  first.elements = {opening(),
                    tied(pitched("C", 5, 6, "quarter"), "1", {"start"}),
                    voiced(pitched("D", 5, 6, "quarter"), "1"),
                    Backup{12},
                    tied(pitched("E", 4, 12, "half"), "2", {"start"}),
                    Backup{12},
                    tied(pitched("G", 3, 12, "half"), "3", {"start"})};
  Measure second{"2", false, std::nullopt, {}};
  second.elements = {tied(pitched("G", 4, 6, "quarter"), "1", {"start"}), testing::rest(6, "quarter", "1", 1),
                     Backup{12}, tied(pitched("E", 4, 12, "half"), "2", {"stop"})};
  Measure third{"3", false, std::nullopt, {}};
  third.elements = {tied(pitched("A", 4, 12, "half"), "1", {"stop"}), Backup{12},
                    tied(pitched("F", 4, 12, "half"), "2",
                         last_tie ? std::vector<std::string>{"start"} : std::vector<std::string>{})};
  return one_part_score({first, second, third});
}

std::vector<std::string> ties_at(const Score& score, std::size_t measure, std::size_t element) {
  const Note& n = std::get<Note>(score.parts[0].measures[measure].elements[element]);
  EXPECT_EQ(n.ties, n.notations.tied);
  return n.ties;
}

// A tie onto another pitch or onto a rest, and a stop begun nowhere, go; the
// tie over the bar line stays, and so does one on the part's last note, whose
// partner may open the next page. MuseScore 3 warns of the faulty ties only.
TEST(NotationPrograms, TiesWithNoPartnerGo) {
  for (const bool last_tie : {false, true}) {
    Score score = tied_page(last_tie);
    drop_unpartnered_ties(score.parts);
    const std::vector<std::string> none, start{"start"}, stop{"stop"};
    EXPECT_EQ(ties_at(score, 0, 1), none);
    EXPECT_EQ(ties_at(score, 0, 4), start);
    EXPECT_EQ(ties_at(score, 0, 6), none);
    EXPECT_EQ(ties_at(score, 1, 0), none);
    EXPECT_EQ(ties_at(score, 1, 3), stop);
    EXPECT_EQ(ties_at(score, 2, 0), none);
    EXPECT_EQ(ties_at(score, 2, 2), last_tie ? start : none);
  }
  Score score = tied_page(false);
  drop_unpartnered_ties(score.parts);
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "ties mended"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "ties mended"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(tied_page(false)), "ties as read"));
}

// Six divisions a quarter, 2/4, voice 1: a quarter C5, then a grace G4 tied
// to the quarter G4 it leads into, as a curve between them was read. The
// grace's tie goes, and the G4's stop with it, having no start; MuseScore 3
// finds no end for a tie from a grace note even where its note stops one.
TEST(NotationPrograms, AGraceNoteKeepsNoTie) {
  auto page = [] {
    Note grace = tied(pitched("G", 4, 0, "eighth"), "1", {"start"});
    grace.grace = true;
    grace.duration.reset();
    Measure bar{"1", false, std::nullopt, {}};
    bar.elements = {opening(), voiced(pitched("C", 5, 6, "quarter"), "1"), grace,
                    tied(pitched("G", 4, 6, "quarter"), "1", {"stop"})};
    return one_part_score({bar});
  };
  Score score = page();
  drop_unpartnered_ties(score.parts);
  EXPECT_EQ(ties_at(score, 0, 2), std::vector<std::string>{});
  EXPECT_EQ(ties_at(score, 0, 3), std::vector<std::string>{});
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "grace untied"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(page()), "grace tied"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "grace untied"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(page()), "grace tied"));
}

// Six divisions a quarter, 2/4: voice 1 holds two eighths of a triplet and
// then, when `room`, nothing more, else a quarter and an eighth right after
// them; voice 2 two quarters.
Score short_triplet_page(bool room) {
  Measure bar{"1", false, std::nullopt, {}};
  bar.elements = {opening()};
  for (const char* step : {"D", "E"}) bar.elements.push_back(triplet_eighth(step));
  std::get<Note>(bar.elements[1]).notations.tuplets = {Tuplet{"start", "", ""}};
  std::get<Note>(bar.elements[2]).notations.tuplets = {Tuplet{"stop", "", ""}};
  std::int64_t voice_one = 4;
  if (!room) {
    bar.elements.push_back(voiced(pitched("F", 5, 6, "quarter"), "1"));
    bar.elements.push_back(voiced(pitched("G", 5, 2, "eighth"), "1"));
    voice_one = 12;
  }
  bar.elements.push_back(Backup{voice_one});
  bar.elements.push_back(voiced(pitched("C", 4, 6, "quarter"), "2"));
  bar.elements.push_back(voiced(pitched("C", 4, 6, "quarter"), "2"));
  return one_part_score({bar});
}

// Where the voice has room, a triplet eighth rest completes the triplet, its
// bracket from the first note to the rest, and a backup of its two divisions
// keeps voice 2 at the bar's start; MuseScore 3 then groups it without a
// warning. With no room the bar stays as read.
TEST(NotationPrograms, ATripletCutShortIsCompletedWhereItsVoiceHasRoom) {
  Score score = short_triplet_page(true);
  pair_tuplet_marks(score.parts);
  const std::vector<MeasureElement>& bar = score.parts[0].measures[0].elements;
  ASSERT_EQ(bar.size(), 8u);
  const Note& rest = std::get<Note>(bar[3]);
  EXPECT_TRUE(rest.rest.has_value());
  EXPECT_EQ(rest.duration, 2);
  EXPECT_EQ(rest.type, "eighth");
  ASSERT_TRUE(rest.time_modification.has_value());
  EXPECT_EQ(rest.time_modification->actual_notes, 3);
  EXPECT_EQ(rest.voice, "1");
  ASSERT_EQ(rest.notations.tuplets.size(), 1u);
  EXPECT_EQ(rest.notations.tuplets[0].type, "stop");
  EXPECT_TRUE(std::get<Note>(bar[2]).notations.tuplets.empty());
  EXPECT_EQ(std::get<Backup>(bar[4]).duration, 2);
  EXPECT_EQ(std::get<Backup>(bar[5]).duration, 4);

  Score crowded = short_triplet_page(false);
  pair_tuplet_marks(crowded.parts);
  EXPECT_EQ(crowded.parts[0].measures[0].elements.size(),
            short_triplet_page(false).parts[0].measures[0].elements.size());

  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "completed triplet"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "completed triplet"));
  EXPECT_FALSE(
      kyv::testing::opens_in_musescore_without_warning(write_musicxml(short_triplet_page(true)), "short triplet"));
}

// Six divisions a quarter, 2/4, voice 1 alone, each bar with a gap the
// reading left in it: a triplet quarter, a gap of a triplet eighth and a
// quarter; a quarter, the same gap and two eighths of a triplet.
Score gapped_triplets_page() {
  Note quarter_of_three = voiced(pitched("D", 5, 4, "quarter"), "1");
  quarter_of_three.time_modification = TimeModification{3, 2};
  Measure first{"1", false, std::nullopt, {}};
  first.elements = {opening(), quarter_of_three, Forward{2}, voiced(pitched("F", 5, 6, "quarter"), "1")};
  Measure second{"2", false, std::nullopt, {}};
  second.elements = {voiced(pitched("C", 5, 6, "quarter"), "1"), Forward{2}, triplet_eighth("E"), triplet_eighth("G")};
  std::get<Note>(second.elements[2]).notations.tuplets = {Tuplet{"start", "", ""}};
  std::get<Note>(second.elements[3]).notations.tuplets = {Tuplet{"stop", "", ""}};
  return one_part_score({first, second});
}

// A tuplet's member lost where the voice has a gap of just its length is
// taken back as a rest: after a triplet quarter, a triplet eighth rest (the
// two are one beat); before two triplet eighths, a third one. The gap's
// forward stays behind the rest, a backup of the rest's length taking it
// back, so every note keeps its onset.
TEST(NotationPrograms, ATupletMemberLostInAGapOfItsLengthIsARest) {
  Score score = gapped_triplets_page();
  pair_tuplet_marks(score.parts);
  const std::vector<MeasureElement>& first = score.parts[0].measures[0].elements;
  ASSERT_EQ(first.size(), 6u);
  const Note& after = std::get<Note>(first[2]);
  EXPECT_TRUE(after.rest.has_value());
  EXPECT_EQ(after.duration, 2);
  EXPECT_EQ(after.type, "eighth");
  ASSERT_TRUE(after.time_modification.has_value());
  ASSERT_EQ(after.notations.tuplets.size(), 1u);
  EXPECT_EQ(after.notations.tuplets[0].type, "stop");
  ASSERT_EQ(std::get<Note>(first[1]).notations.tuplets.size(), 1u);
  EXPECT_EQ(std::get<Note>(first[1]).notations.tuplets[0].type, "start");
  EXPECT_EQ(std::get<Backup>(first[3]).duration, 2);
  EXPECT_EQ(std::get<Forward>(first[4]).duration, 2);

  const std::vector<MeasureElement>& second = score.parts[0].measures[1].elements;
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(std::get<Note>(second[0]).type, "quarter");
  EXPECT_EQ(std::get<Backup>(second[2]).duration, 2);
  const Note& before = std::get<Note>(second[3]);
  EXPECT_TRUE(before.rest.has_value());
  EXPECT_EQ(before.duration, 2);
  EXPECT_EQ(before.type, "eighth");
  ASSERT_EQ(before.notations.tuplets.size(), 1u);
  EXPECT_EQ(before.notations.tuplets[0].type, "start");
  EXPECT_TRUE(std::get<Note>(second[4]).notations.tuplets.empty());
  ASSERT_EQ(std::get<Note>(second[5]).notations.tuplets.size(), 1u);
  EXPECT_EQ(std::get<Note>(second[5]).notations.tuplets[0].type, "stop");

  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "gapped triplets"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "gapped triplets"));
  EXPECT_FALSE(
      kyv::testing::opens_in_musescore_without_warning(write_musicxml(gapped_triplets_page()), "gapped as read"));
}

// Six divisions a quarter, 2/4, voice 1 alone: a quarter and two eighths of
// a triplet, where the bar ends; after `opening` when given.
Measure triplet_ending_short(const char* number, bool implicit, std::optional<Attributes> head) {
  Measure bar{number, implicit, std::nullopt, {}};
  if (head) bar.elements.push_back(*head);
  bar.elements.push_back(voiced(pitched("C", 5, 6, "quarter"), "1"));
  bar.elements.push_back(triplet_eighth("D"));
  bar.elements.push_back(triplet_eighth("E"));
  return bar;
}

// A bar that ends two divisions short of its 2/4 on two eighths of a
// triplet lost the triplet's third member: a triplet eighth rest completes
// the triplet and the bar. A pickup holding the same stays as read (it is
// short by design). A bar whose triplet alone falls short of its meter by
// more than the lost member takes it too, as its voice is free up to there.
TEST(NotationPrograms, ATupletEndingABarShortOfItsMeterByItsMemberTakesARest) {
  Measure lone{"3", false, std::nullopt, {triplet_eighth("F"), triplet_eighth("G")}};
  Score score = one_part_score(
      {triplet_ending_short("0", true, opening()), triplet_ending_short("1", false, std::nullopt), lone});
  pair_tuplet_marks(score.parts);
  const std::vector<Measure>& bars = score.parts[0].measures;
  EXPECT_EQ(bars[0].elements.size(), 4u);
  ASSERT_EQ(bars[1].elements.size(), 5u);
  const Note& rest = std::get<Note>(bars[1].elements[3]);
  EXPECT_TRUE(rest.rest.has_value());
  EXPECT_EQ(rest.duration, 2);
  EXPECT_EQ(rest.type, "eighth");
  ASSERT_TRUE(rest.time_modification.has_value());
  ASSERT_EQ(rest.notations.tuplets.size(), 1u);
  EXPECT_EQ(rest.notations.tuplets[0].type, "stop");
  EXPECT_EQ(std::get<Backup>(bars[1].elements[4]).duration, 2);
  ASSERT_EQ(bars[2].elements.size(), 4u);
  EXPECT_TRUE(std::get<Note>(bars[2].elements[2]).rest.has_value());
  EXPECT_EQ(std::get<Note>(bars[2].elements[2]).duration, 2);

  Score full = one_part_score({triplet_ending_short("1", false, opening())});
  pair_tuplet_marks(full.parts);
  const std::string text = write_musicxml(full);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "triplet completed to the bar's end"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "triplet completed to the bar's end"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(
      write_musicxml(one_part_score({triplet_ending_short("1", false, opening())})), "triplet short of the bar"));
}

// Twelve divisions a quarter, 2/4, voice 1, one element a word: t4 an eighth
// of a triplet (four divisions), rN a plain rest of N divisions as a gap in a
// voice is spelled (r3 a sixteenth, r1 or r2 a sliver no value fits), nN a
// plain note, bN a backup, after which voice 2 follows. The first triplet
// eighth starts a bracket and the next one stops it.
Score voice_of(const std::string& words) {
  Attributes head = opening();
  head.divisions = 12;
  Measure bar{"1", false, std::nullopt, {head}};
  bool open = false;
  std::string voice = "1";
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t space = std::min(words.find(' ', at), words.size());
    const char kind = words[at];
    const std::int64_t length = std::stoll(words.substr(at + 1, space - at - 1));
    at = space + 1;
    const char* type = length == 12 ? "quarter" : length == 6 ? "eighth" : length == 3 ? "16th" : "";
    if (kind == 'b') {
      bar.elements.push_back(Backup{length});
      voice = "2";
      continue;
    }
    if (kind == 'r') {
      bar.elements.push_back(testing::rest(length, type, voice, 1));
      continue;
    }
    Note n = voiced(pitched("D", 5, length, kind == 't' ? "eighth" : type), voice);
    if (kind == 't') {
      n.time_modification = TimeModification{3, 2};
      n.notations.tuplets = {Tuplet{open ? "stop" : "start", "", ""}};
      open = !open;
    }
    bar.elements.push_back(n);
  }
  return one_part_score({bar});
}

// Each note and rest of the bar: its length, "t" where it is of a triplet,
// "r" where it is a rest, and [ or ] for its bracket's start or stop; bN a
// backup.
std::string voice_read(const Score& score) {
  std::string out;
  for (const MeasureElement& e : score.parts[0].measures[0].elements) {
    if (const Backup* b = std::get_if<Backup>(&e)) out += " b" + std::to_string(b->duration);
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    out += " " + std::to_string(n->duration.value_or(0));
    if (n->time_modification) out += "t";
    if (n->rest) out += "r";
    for (const Tuplet& t : n->notations.tuplets) out += t.type == "start" ? "[" : "]";
  }
  return out.empty() ? out : out.substr(1);
}

// A bar of one voice as read and as the tuplet pass leaves it (voice_read).
struct VoiceCase {
  const char* name;
  const char* as_read;
  const char* mended;
};

void expect_mended(const std::vector<VoiceCase>& cases) {
  for (const VoiceCase& c : cases) {
    Score score = voice_of(c.as_read);
    pair_tuplet_marks(score.parts);
    EXPECT_EQ(voice_read(score), c.mended) << c.name;
  }
}

// The bar as mended validates and opens in MuseScore 3 without a warning,
// where the bar as read warns; false where MuseScore 3 is not installed.
bool opens_once_mended(const char* as_read) {
  Score mended = voice_of(as_read);
  pair_tuplet_marks(mended.parts);
  const std::string text = write_musicxml(mended);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, as_read));
  if (!kyv::testing::musescore_installed()) return false;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, as_read));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(voice_of(as_read)), as_read));
  return true;
}

// Plain rests that fill a triplet's missing place whole, after its notes or
// before them, give way to triplet rests, of the notes' value or of half of
// it (a triplet sixteenth and a triplet eighth make a triplet), where the
// triplet then groups whole; nothing after them moves, so no backup is
// needed. Rests reaching past the place stay as read. Rests that end a bar
// short of its meter by what the triplet lacks beyond them give way to
// triplet rests to the meter's end, and a backup of the difference keeps the
// next voice where it was.
TEST(NotationPrograms, PlainRestsInATripletsPlaceBecomeItsRests) {
  expect_mended({
      {"a sixteenth and a sliver after", "t4 t4 r3 r1 n12", "4t[ 4t 4tr] 12"},
      {"a sliver and a sixteenth after", "t4 t4 r1 r3 n12", "4t[ 4t 4tr] 12"},
      {"a sliver before, at the bar's end", "n12 n6 r2 t4", "12 6 2tr[ 4t]"},
      {"rests past the place", "t4 t4 r3 r3 n12", "4t[ 4t] 3r 3r 12"},
      {"rests to a bar a division short", "n12 t4 r3 r3 r1", "12 4t[ 4tr 4tr]"},
      {"rests to a bar a division short, a voice after", "n12 t4 r3 r3 r1 b23 n12 r6 r3 r2",
       "12 4t[ 4tr 4tr] b1 b23 12 6r 3r 2r"},
      {"rests to a bar at its meter", "n6 t4 r3 r3 r1 r3 r4", "6 4t 3r 3r 1r 3r 4r"},
  });
  Score score = voice_of("t4 t4 r3 r1 n12");
  pair_tuplet_marks(score.parts);
  const Note& rest = std::get<Note>(score.parts[0].measures[0].elements[3]);
  EXPECT_EQ(rest.type, "eighth");
  ASSERT_TRUE(rest.time_modification.has_value());
  EXPECT_EQ(rest.time_modification->actual_notes, 3);
  EXPECT_EQ(rest.time_modification->normal_notes, 2);
  Score front = voice_of("n12 n6 r2 t4");
  pair_tuplet_marks(front.parts);
  EXPECT_EQ(std::get<Note>(front.parts[0].measures[0].elements[3]).type, "16th");

  for (const char* as_read : {"t4 t4 r3 r1 n12", "n12 n6 r2 t4", "n12 t4 r3 r3 r1 b23 n12 r6 r3 r2"})
    if (!opens_once_mended(as_read)) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
}

// A triplet that ends a bar read short of its meter is completed with
// triplet rests in the room the meter leaves after it, however far the bar
// falls short: two rests after a lone triplet eighth, one after two of them.
// An overfull bar leaves no room, and a note right after the triplet none.
TEST(NotationPrograms, ATripletEndingABarReadShortIsCompletedWithinItsMeter) {
  expect_mended({
      {"a lone member after a quarter", "n12 t4", "12 4t[ 4tr 4tr] b8"},
      {"two members after an eighth", "n6 t4 t4", "6 4t[ 4t 4tr] b4"},
      {"an overfull bar", "n12 n6 n3 t4", "12 6 3 4t"},
      {"a note after the triplet", "n3 t4 n6", "3 4t 6"},
  });
  for (const char* as_read : {"n12 t4", "n6 t4 t4"})
    if (!opens_once_mended(as_read)) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
}

// Six divisions a quarter, 2/4, a piano's two staves: the upper staff's
// voice 1 holds a half; its voice 2 a quarter B4 read as one chord with a D3
// of the lower staff's voice 6, then an A4; the lower staff's voice 5 a half.
Score cross_voice_chord_page() {
  Attributes head = opening();
  head.staves = 2;
  head.clefs = {Clef{1, "G", 2, std::nullopt}, Clef{2, "F", 4, std::nullopt}};
  auto on_staff = [](Note n, const char* voice, std::int32_t staff) {
    n.voice = voice;
    n.staff = staff;
    return n;
  };
  Note member = on_staff(pitched("D", 3, 6, "quarter"), "6", 2);
  member.chord = true;
  Measure bar{"1", false, std::nullopt, {}};
  bar.elements = {head,       on_staff(pitched("C", 5, 12, "half"), "1", 1),
                  Backup{12}, on_staff(pitched("B", 4, 6, "quarter"), "2", 1),
                  member,     on_staff(pitched("A", 4, 6, "quarter"), "2", 1),
                  Backup{12}, on_staff(pitched("G", 2, 12, "half"), "5", 2)};
  return one_part_score({bar});
}

// The member leads a chord of its own in its voice and staff at the same
// onset, and a backup of its quarter takes the time back for the B4, so that
// every note keeps its onset; MuseScore 3 then keeps every voice.
TEST(NotationPrograms, AChordMemberOfAnotherVoiceLeadsAChordOfItsOwn) {
  Score score = cross_voice_chord_page();
  split_chords_by_voice(score.parts);
  const std::vector<MeasureElement>& bar = score.parts[0].measures[0].elements;
  ASSERT_EQ(bar.size(), 9u);
  const Note& moved = std::get<Note>(bar[3]);
  EXPECT_EQ(moved.pitch->step, "D");
  EXPECT_FALSE(moved.chord);
  EXPECT_EQ(moved.voice, "6");
  EXPECT_EQ(moved.staff, 2);
  EXPECT_EQ(std::get<Backup>(bar[4]).duration, 6);
  const Note& leader = std::get<Note>(bar[5]);
  EXPECT_EQ(leader.pitch->step, "B");
  EXPECT_EQ(leader.voice, "2");
  EXPECT_EQ(std::get<Note>(bar[6]).pitch->step, "A");
  EXPECT_FALSE(std::get<Note>(bar[6]).chord);

  Score same = cross_voice_chord_page();
  std::get<Note>(same.parts[0].measures[0].elements[4]).voice = "2";
  std::get<Note>(same.parts[0].measures[0].elements[4]).staff = 1;
  split_chords_by_voice(same.parts);
  EXPECT_EQ(same.parts[0].measures[0].elements.size(), 8u);

  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "chord split by voice"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "chord split by voice"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(write_musicxml(cross_voice_chord_page()),
                                                                "chord across voices"));
}

}  // namespace
}  // namespace notation_programs_test
}  // namespace kyv::musicxml
