#include "step10/base/note_heads.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"
#include "step10/base/pitch_steps.hpp"

namespace kyv::step10::pitch_geometry {
namespace note_heads_test {
namespace {

using fixtures::head_note;
using music::testing::stream;

staff::Note note(float x, float y, std::int32_t position) { return head_note(x, y, position); }

// "bar(positions)" per slot, "?" for a note without a position, "R" for a rest.
std::string slots_text(const std::vector<Slot>& slots) {
  std::string out;
  for (const Slot& s : slots) {
    out += (out.empty() ? "" : " ") + std::to_string(s.bar) + "(";
    for (std::size_t k = 0; k < s.notes.size(); ++k)
      out += (k ? "," : "") + (s.notes[k].position ? std::to_string(*s.notes[k].position) : std::string("?"));
    out += std::string(")") + (s.has_rest ? "R" : "");
  }
  return out;
}

TEST(Slots, OnsetsOfAStreamWithTheirPositionsAndBars) {
  struct Case {
    const char* stream;
    bool per_half;
    const char* slots;
  };
  const Case cases[] = {
      {"clef_G2 note_4:C4 chord note_4:E4 note_4:G4", false, "0(-1,1) 0(3)"},
      {"clef_G2 note_4:C4 barline chord note_4:E4", false, "0(-1) 1(1)"},    // a chord joiner after a bar line
      {"note_4:C4 clef_G2 note_4:E4", false, "0(?) 0(1)"},                   // no clef yet
      {"clef_G2 note_4:C4 barline barline note_4:E4", false, "0(-1) 1(1)"},  // the empty bar is not counted
      {"clef_G2 rest_4 tuplet_3 note_4:E4", false, "0()R 0(1)"},             // the tuplet's own slot goes
      {"clef_G2 tuplet_3 chord note_4:E4", false, "0(1)"},                   // ... unless a note joins it
      {"clef_G2 note_4:X4 note_4:B10", false, "0(47)"},                      // no step: nothing added
      {"clef_C3 note_4:F3 keySignature_1 chord note_4:A3", false, "0(1,3)"},
      {"clef_F4@lower clef_G2@upper note_4:C4@lower", true, "0(11)"},
      {"clef_F4@lower clef_G2@upper note_4:C4@lower", false, "0(-1)"},
      {"clef_G2-8 note_4:C4", false, "0(?)"},  // a clef without a base step
  };
  for (const Case& c : cases) EXPECT_EQ(slots_text(slots_of(stream(c.stream), c.per_half)), c.slots) << c.stream;
}

// "s0:h0h1" for a pairing, "s0:-" for a slot alone, "-:h2" for a head alone.
std::string pairings_text(const std::vector<Pairing>& pairings, const std::vector<Slot>& slots,
                          const std::vector<Head>& heads) {
  std::string out;
  for (const Pairing& p : pairings) {
    out += out.empty() ? "" : " ";
    out += p.slot ? "s" + std::to_string(p.slot - slots.data()) : std::string("-");
    out += ":";
    if (!p.heads) out += "-";
    for (std::size_t k = 0; p.heads && k < p.count; ++k) out += "h" + std::to_string(p.heads - heads.data() + k);
  }
  return out;
}

Head head_at(float x, std::int32_t position) {
  Head h;
  h.x = x;
  h.position = position;
  return h;
}

TEST(Slots, AlignmentPrefersTheLongerRunUnlessPrintedBarLinesSayOtherwise) {
  // Two one-note slots over three close heads at the note's position: either
  // slot could take the middle head at the same cost.
  const std::vector<Slot> slots = slots_of(stream("clef_G2 note_4:B4 barline note_4:B4"), false);
  const std::vector<Head> heads = {head_at(100, 5), head_at(110, 5), head_at(120, 5)};
  const std::vector<float> one_bar = {115.0f};
  const std::vector<float> two_bars = {105.0f, 115.0f};  // not one between each two bars: ignored
  struct Case {
    const std::vector<float>* bars;
    const char* pairings;
  };
  const Case cases[] = {{nullptr, "s0:h0 s1:h1h2"}, {&one_bar, "s0:h0h1 s1:h2"}, {&two_bars, "s0:h0 s1:h1h2"}};
  for (const Case& c : cases)
    EXPECT_EQ(pairings_text(align_slots(slots, heads, c.bars, 16.0f), slots, heads), c.pairings);
  // Beyond the merge width a run breaks; of the equal ways to leave one head
  // alone, the first head goes.
  EXPECT_EQ(pairings_text(align_slots(slots, heads, nullptr, 5.0f), slots, heads), "-:h0 s0:h1 s1:h2");
}

TEST(Slots, AlignmentOfGapsAndEmptyLists) {
  const std::vector<Slot> rest = slots_of(stream("clef_G2 rest_4"), false);
  const std::vector<Slot> notes = slots_of(stream("clef_G2 note_4:B4 note_4:D5"), false);
  const std::vector<Head> one = {head_at(100, 5)};
  // A rest cannot take a head: of two gaps at equal cost the head goes first.
  EXPECT_EQ(pairings_text(align_slots(rest, one, nullptr, 16.0f), rest, one), "-:h0 s0:-");
  const std::vector<Head> no_heads;
  EXPECT_EQ(pairings_text(align_slots(notes, no_heads, nullptr, 16.0f), notes, no_heads), "s0:- s1:-");
  const std::vector<Slot> none;
  EXPECT_EQ(pairings_text(align_slots(none, one, nullptr, 16.0f), none, one), "-:h0");
  // A slot whose note stands at no head still takes the nearest run: a
  // mismatch costs less than two gaps.
  const std::vector<Head> apart = {head_at(100, 9), head_at(200, 7)};
  EXPECT_EQ(pairings_text(align_slots(notes, apart, nullptr, 16.0f), notes, apart), "s0:h0 s1:h1");
}

TEST(Slots, MismatchCountsWhatFindsNoPartnerAtItsPosition) {
  Slot s;
  s.notes = {{0, 5}, {1, 5}, {2, 7}, {3, std::nullopt}};
  const std::vector<Head> heads = {head_at(0, 5), head_at(0, 9), head_at(0, 7)};
  EXPECT_EQ(mismatch(s, heads.data(), 3), 3);  // 5 and 7 agree: 3 + 4 - 4
  EXPECT_EQ(mismatch(s, heads.data(), 1), 3);  // 1 + 4 - 2
  EXPECT_EQ(mismatch(Slot{}, heads.data(), 2), 2);
}

TEST(Slots, BeamsTowardASide) {
  Head both = head_at(0, 5);
  both.stem_direction = 0;
  both.second_stem_direction = 1;
  both.stem_beams = 2;
  both.second_stem_beams = 1;
  Head sideways = head_at(0, 5);
  sideways.stem_beams = 3;
  sideways.beam_side = 1;
  EXPECT_EQ(beams_toward(both, 0), 2);
  EXPECT_EQ(beams_toward(both, 1), 1);
  EXPECT_EQ(beams_toward(sideways, 1), 3);
  EXPECT_EQ(beams_toward(sideways, 0), std::nullopt);
  Head up = both;
  up.second_stem_direction.reset();
  up.beam_side = 1;  // a side only counts without a direction of its own
  EXPECT_EQ(beams_toward(up, 1), std::nullopt);
}

TEST(Slots, PrintedBarXsOfAStaff) {
  staff::Staff s = fixtures::straight_staff(0, 100, fixtures::lines(100, 10));
  EXPECT_EQ(printed_bar_xs(s), nullptr);
  s.printed_barlines = std::vector<float>{50.0f};
  ASSERT_NE(printed_bar_xs(s), nullptr);
  EXPECT_EQ(*printed_bar_xs(s), std::vector<float>{50.0f});
}

TEST(PitchSteps, LettersSignsAndKeySignatureNumbers) {
  EXPECT_EQ(letter_step('A'), 5);
  EXPECT_EQ(letter_step('C'), 0);
  EXPECT_EQ(letter_step('H'), std::nullopt);
  EXPECT_EQ(letter_step('c'), std::nullopt);
  for (const char* lift : {"bb", "b", "#", "##"}) EXPECT_EQ(alter_name(sign_alter(lift)), lift);
  EXPECT_EQ(sign_alter("_"), 0);
  EXPECT_EQ(sign_alter("N"), 0);
  EXPECT_EQ(alter_name(0), "");
  EXPECT_EQ(alter_name(3), "");
  EXPECT_EQ(alter_name(-3), "");
  EXPECT_EQ(position_under_clef("E4", "clef_G2"), 1);
  EXPECT_EQ(position_under_clef("G2", "clef_F4"), 1);
  EXPECT_EQ(position_under_clef("E4", "clef_G1"), std::nullopt);
  EXPECT_EQ(position_under_clef("H4", "clef_G2"), std::nullopt);
  EXPECT_EQ(pitch_step("B10"), 76);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_mod(-7, 2), 1);
  EXPECT_EQ(floor_mod(7, -2), 1);

  struct Case {
    const char* token;
    std::optional<std::int32_t> fifths;
  };
  const Case cases[] = {{"keySignature_-2", -2},          {"keySignature_3", 3},
                        {"keySignature_3x", 3},           {"keySignature_", std::nullopt},
                        {"keySignature_x", std::nullopt}, {"keySignature_99999999999", std::nullopt},
                        {"keySignature", std::nullopt},   {"timeSignature_3", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(key_signature_fifths(c.token), c.fifths) << c.token;
}

TEST(NoteHeads, EveryNoteLeftToRightWithItsStemsAndBeams) {
  staff::Staff s = fixtures::straight_staff(0, 300, fixtures::lines(100, 10));
  EXPECT_TRUE(collect_heads(s).empty());

  staff::Note stemmed = note(200, 120, 5);
  stemmed.stem = geometry::RotatedBoundingBox::create(Point{205, 100}, {2.0f, 30.0f}, 0.0f);
  stemmed.stem_direction = staff::StemDirection::up;
  stemmed.second_stem = geometry::RotatedBoundingBox::create(Point{195, 140}, {2.0f, 30.0f}, 0.0f);
  stemmed.beam_right = 2;
  stemmed.second_beam_right = 1;
  stemmed.brackets = true;
  staff::Note sideways = note(100, 140, 1);
  sideways.second_stem = stemmed.second_stem;  // no direction: no second direction either
  sideways.beam_stem = 1;
  s.symbols = {stemmed, staff::Rest{}, sideways, note(100, 110, 7)};

  const std::vector<Head> heads = collect_heads(s);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0].y, 110.0f);  // x first, then y
  EXPECT_EQ(heads[1].position, 1);
  EXPECT_EQ(heads[1].second_stem_direction, std::nullopt);
  EXPECT_EQ(heads[1].beam_side, 1);
  const Head& h = heads[2];
  EXPECT_EQ(h.x, 200.0f);
  EXPECT_EQ(h.stem_direction, 0);
  EXPECT_EQ(h.second_stem_direction, 1);
  ASSERT_TRUE(h.stem);
  EXPECT_FLOAT_EQ(h.stem->x, 205.0f);
  EXPECT_FLOAT_EQ(h.stem->top, 85.0f);
  EXPECT_FLOAT_EQ(h.stem->bottom, 115.0f);
  EXPECT_EQ(h.stem_beams, 2);
  EXPECT_EQ(h.second_stem_beams, 1);
  EXPECT_TRUE(h.parenthesised);
}

}  // namespace
}  // namespace note_heads_test
}  // namespace kyv::step10::pitch_geometry
