#include "step10/ink/stem_join.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../music/helpers.hpp"

namespace kyv::step10::stem_join {
namespace stem_join_test {
namespace {

using music::Stem;
using music::testing::stream;
using music::testing::words;

constexpr float kUnit = 10.0f;

// A head of a treble staff (top line at y 100, unit 10) at a staff position.
Head head(float x, std::int32_t position) {
  Head h;
  h.x = x;
  h.y = 140.0f - static_cast<float>(position - 1) * 5.0f;
  h.position = position;
  return h;
}

Head with_stem(Head h, float top, float bottom, std::optional<std::int32_t> direction, float stem_x = -1.0f) {
  h.stem = staff::StemSpan{stem_x < 0 ? h.x + 5.0f : stem_x, top, bottom};
  h.stem_direction = direction;
  return h;
}

std::string stems(const music::SymbolStream& s) {
  std::string out;
  for (const music::EncodedSymbol& e : s)
    if (music::is_note_token(e.rhythm)) out += e.stem == Stem::up ? "u" : e.stem == Stem::down ? "d" : "-";
  return out;
}

StemJoinCounts join(music::SymbolStream& s, const std::vector<Head>& heads, std::vector<HeadMatch>& matches,
                    bool pitch_once = true, bool own_piece = true) {
  config::Step10Options o;
  o.stem_pitch_once = pitch_once;
  o.stem_own_piece = own_piece;
  return join_staff(s, heads, nullptr, matches, o, false, kUnit);
}

TEST(StemJoin, AChordOnOneStemReachingPastItsTopHeadPointsUp) {
  // Heads at positions 9, 5, 1 (y 100, 120, 140) on one stem from 2 u above to 0.2 u below.
  std::vector<Head> heads;
  for (std::int32_t p : {9, 5, 1}) heads.push_back(with_stem(head(100, p), 80.0f, 142.0f, std::nullopt, 105.0f));
  std::stable_sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.y < b.y; });
  const std::vector<StemGroup> groups = stem_groups_by_stroke(heads, true, kUnit);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].direction, 0);
  EXPECT_EQ(stroke_direction(heads, 80.0f, 142.0f, kUnit).rung, DirectionRung::past);

  music::SymbolStream s = stream("clef_G2 note_4:E4 chord note_4:B4 chord note_4:F5");
  std::vector<HeadMatch> matches;
  const StemJoinCounts c = join(s, heads, matches);
  EXPECT_EQ(stems(s), "uuu");
  EXPECT_EQ(c.multi, 1u);
  EXPECT_EQ(c.shared, 1u);
  EXPECT_EQ(c.contradicting, 0u);
  EXPECT_EQ(c.checkable, 1u);
  EXPECT_EQ(c.agreeing, 1u);
  EXPECT_EQ(c.directed, 3u);
  EXPECT_TRUE(matches[1].matched);
  EXPECT_EQ(heads[matches[5].head].position, 9);  // F5 on the top head
  EXPECT_EQ(rung_name(DirectionRung::past), "past");
  EXPECT_EQ(rung_name(static_cast<DirectionRung>(7)), "unread");
}

TEST(StemJoin, AHeadOnItsOwnPieceAndBrokenStems) {
  // One head 1 u below the bottom of the one piece it carries.
  Head h = with_stem(head(100, 5), 60.0f, 110.0f, 1);
  h.second_stem_direction = 0;
  EXPECT_EQ(stem_groups_by_stroke({h}, true, kUnit).front().direction, 1);   // its own piece
  EXPECT_EQ(stem_groups_by_stroke({h}, false, kUnit).front().direction, 0);  // out of reach: the second stem
  h.second_stem_direction.reset();
  EXPECT_EQ(stem_groups_by_stroke({h}, false, kUnit).front().direction, 1);

  // Two pieces of a broken stem, the second 0.1 u aside, starting 0.8 u or
  // 1.2 u below the first one's bottom.
  struct Case {
    float gap;
    std::size_t groups;
  };
  for (const Case& c : {Case{8.0f, 1u}, Case{12.0f, 2u}}) {
    const Head top = with_stem(head(100, 9), 100.0f, 120.0f, 1, 105.0f);
    const Head bottom = with_stem(head(100, 1), 120.0f + c.gap, 140.0f, 0, 106.0f);
    EXPECT_EQ(stem_groups_by_stroke({top, bottom}, true, kUnit).size(), c.groups) << c.gap;
  }
}

TEST(StemJoin, ASecondWithItsUpperHeadLeftOfTheStrokeIsTwoVoices) {
  // C5 and B4 joined to one piece running down from the heads at x 102, the
  // way two voices a second apart print their stems on one line.
  struct Case {
    const char* what;
    float upper_x, lower_x;
    std::int32_t upper_position;
    std::optional<std::int32_t> second_box;  // each head's second stem box
    const char* stems;
    std::uint64_t contradicting;
  } cases[] = {
      {"upper left, lower right: two voices", 95.0f, 109.0f, 6, 0, "ud", 1},
      {"lower left: a chord's second", 109.0f, 95.0f, 6, 0, "dd", 0},
      {"heads in line with the stroke", 100.0f, 104.0f, 6, 0, "dd", 0},
      {"no up stem box beside the upper head", 95.0f, 109.0f, 6, std::nullopt, "dd", 0},
      {"a third apart", 95.0f, 109.0f, 7, 0, "dd", 0},
  };
  for (const Case& c : cases) {
    const Head top = head(c.upper_x, c.upper_position);
    Head upper = with_stem(top, top.y + 7.0f, 155.0f, 1, 102.0f);
    Head lower = with_stem(head(c.lower_x, 5), top.y + 7.0f, 155.0f, 1, 102.0f);
    upper.second_stem_direction = lower.second_stem_direction = c.second_box;
    std::vector<Head> heads{upper, lower};
    std::stable_sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.x < b.x; });
    music::SymbolStream s =
        stream(c.upper_position == 6 ? "clef_G2 note_4:C5 chord note_4:B4" : "clef_G2 note_4:D5 chord note_4:B4");
    std::vector<HeadMatch> matches;
    const StemJoinCounts counts = join(s, heads, matches);
    EXPECT_EQ(stems(s), c.stems) << c.what;
    EXPECT_EQ(counts.contradicting, c.contradicting) << c.what;
  }
}

TEST(StemJoin, UnisonsWholesAndDoubledHeads) {
  // Two voices in unison on one head with a stem up: the first up, the second
  // down, and the dot shared.
  {
    music::SymbolStream s = stream("clef_G2 note_4:B4 chord note_4.:B4");
    std::vector<HeadMatch> matches;
    const StemJoinCounts c = join(s, {with_stem(head(100, 5), 85.0f, 120.0f, 0)}, matches);
    EXPECT_EQ(stems(s), "ud");
    EXPECT_EQ(words(s), "clef_G2 note_4.:B4 chord note_4.:B4");
    EXPECT_EQ(c.sharedheads, 1u);
  }
  // A whole without a head of its own.
  for (const char* whole : {"note_1:D5", "note_1.:D5"}) {
    music::SymbolStream s = stream(std::string("clef_G2 note_4:B4 chord ") + whole);
    s[3].stem = Stem::up;
    std::vector<HeadMatch> matches;
    const StemJoinCounts c = join(s, {with_stem(head(100, 5), 120.0f, 155.0f, 1)}, matches);
    EXPECT_EQ(stems(s), "d-");
    EXPECT_EQ(c.wholes, 1u);
    EXPECT_EQ(c.matched, 2u);
    EXPECT_FALSE(matches[3].matched);
  }
  // Two groups over three heads, two of them one head read twice.
  for (const bool once : {true, false}) {
    music::SymbolStream s = stream("clef_G2 note_4:B4 chord note_4:D5");
    std::vector<Head> heads = {head(100, 7), head(100, 5), head(101, 5)};
    heads[2].y += 4.0f;
    std::vector<HeadMatch> matches;
    const StemJoinCounts c = join(s, heads, matches, once);
    EXPECT_EQ(c.columns, once ? 1u : 0u);
    EXPECT_EQ(c.notes, 2u);
  }
}

TEST(StemJoin, TheLowerHalfJoinsTheLowerHeads) {
  // A ten-line chord whose lower note reads higher than the upper one.
  music::SymbolStream s = stream("clef_G2@upper clef_G2@lower note_4:C5@upper chord note_4:E5@lower");
  const std::vector<Head> heads = {with_stem(head(100, 6), 80.0f, 115.0f, 0),
                                   with_stem(head(100, -30), 290.0f, 330.0f, 1)};
  std::vector<HeadMatch> matches;
  join_staff(s, heads, nullptr, matches, config::Step10Options{}, true, kUnit);
  EXPECT_EQ(matches[2].head, 0u);
  EXPECT_EQ(matches[4].head, 1u);
  EXPECT_EQ(stems(s), "ud");
}

TEST(StemJoin, TheLogLine) {
  StemJoinCounts c;
  c.heads = 3;
  c.wholes = 1;
  EXPECT_EQ(log_line(2, true, c, true),
            std::vector<std::string>{"stem_join: staff 2 fused true heads 3 stemmed 0 notes 0 matched 0 directed 0 "
                                     "columns 0 multi 0 shared 0 opposing 0 contradicting 0 checkable 0 agreeing 0 "
                                     "sharedheads 0 wholes 1"});
  EXPECT_TRUE(log_line(2, true, c, false).empty());
}

// --- Repairs ---------------------------------------------------------------

Head two_stems(float x, std::int32_t position, std::uint8_t up_beams, std::uint8_t down_beams) {
  Head h = head(x, position);
  h = with_stem(h, h.y - 30.0f, h.y, 0);  // a piece of its own
  h.second_stem_direction = 1;
  h.stem_beams = up_beams;
  h.second_stem_beams = down_beams;
  return h;
}

TEST(StemRepairs, BeamedValues) {
  struct Case {
    const char* rhythm;
    bool beamed;
  };
  const Case cases[] = {{"note_8", true},    {"note_16.", true}, {"note_4", false},       {"note_8G", false},
                        {"note_8G.", false}, {"rest_8", false},  {"note_1234567", false}, {"note_", false}};
  for (const Case& c : cases) EXPECT_EQ(is_beamed_value(music::EncodedSymbol(c.rhythm)), c.beamed) << c.rhythm;
}

TEST(StemRepairs, AStemTurnsToTheSideThatReadsBeams) {
  const std::vector<Head> heads = {two_stems(100, 5, 0, 1), two_stems(100, 9, 0, 0)};
  music::SymbolStream s = stream("note_8:B4 chord note_8:F5");
  s[0].stem = Stem::up;
  s[2].stem = Stem::up;
  std::vector<HeadMatch> matches(3);
  matches[0] = {0, true};
  turn_to_beam_side(s, heads, matches);
  EXPECT_EQ(stems(s), "du");
  // A chord-mate of the same value and stem on a head that reads no beams below: neither turns.
  s[0].stem = Stem::up;
  matches[2] = {1, true};
  turn_to_beam_side(s, heads, matches);
  EXPECT_EQ(stems(s), "uu");
}

TEST(StemRepairs, AUnisonEighthTakesItsVoicesDirection) {
  music::SymbolStream s = stream("note_4:B4 chord note_8:B4 note_8:C5");
  s[0].stem = Stem::up;
  s[2].stem = Stem::up;
  s[3].stem = Stem::down;
  std::vector<Head> heads = {head(100, 5), with_stem(head(150, 6), 125.0f, 150.0f, 1)};
  std::vector<HeadMatch> matches = {{0, true}, {}, {0, true}, {1, true}};
  std::vector<Stem> snapshot;
  for (const auto& e : s) snapshot.push_back(e.stem);
  const UnisonPair pair{0, 2, 0, 2};
  music::SymbolStream turned = s;
  unison_voice(turned, heads, matches, snapshot, pair);
  EXPECT_EQ(stems(turned), "udd");
  // Beams printed on the pair's own head: nothing changes.
  heads[0].stem_beams = 1;
  heads[0].stem_direction = 0;
  music::SymbolStream kept = s;
  unison_voice(kept, heads, matches, snapshot, pair);
  EXPECT_EQ(stems(kept), "uud");
}

TEST(StemRepairs, BeamCountsOfAClusterOfHeadsWithTwoStems) {
  // Three heads 2 u apart, one above the other, each with stems both ways.
  const std::vector<Head> heads = {two_stems(100, 9, 1, 3), two_stems(100, 5, 2, 2), two_stems(100, 1, 3, 1)};
  EXPECT_EQ(cluster_direction(heads, 1, 0, kUnit), std::nullopt);  // in the middle
  EXPECT_EQ(cluster_direction(heads, 0, 1, kUnit), 0);             // the highest reads up
  EXPECT_EQ(cluster_direction(heads, 2, 0, kUnit), 1);             // the lowest reads down
  EXPECT_EQ(cluster_direction({heads[1]}, 0, 1, kUnit), 1);        // alone: the note's own

  StemJoinResult r{stream("note_8:F5 note_8:B4 note_8:E4"), {}, {}};
  const std::vector<HeadMatch> matches = {{0, true}, {1, true}, {2, true}};
  beam_counts(r, heads, matches, true, kUnit);
  EXPECT_EQ(r.stream[0].head_mark, 1);
  EXPECT_EQ(r.stream[1].head_mark, std::nullopt);
  EXPECT_EQ(r.stream[2].head_mark, 1);
}

TEST(StemRepairs, AChordTakesTheBeamCountOfItsEndHead) {
  // Stem down: the lowest head's piece runs down from it and reads 2 beams;
  // the other head's piece stands 1 px aside.
  Head upper = with_stem(head(100, 7), 110.0f, 125.0f, 1, 105.0f);
  Head end = with_stem(head(100, 4), 125.0f, 160.0f, 1, 106.0f);
  end.stem_beams = 2;
  const std::vector<Head> heads = {upper, end};
  const std::vector<HeadMatch> matches = {{0, true}, {}, {1, true}};
  for (const char* half : {"upper", "_"}) {
    music::SymbolStream s = stream(std::string("note_8:D5@") + half + " chord note_8:A4@" + half);
    s[0].stem = Stem::down;
    s[2].stem = Stem::down;
    const music::SymbolStream out = chord_beam_end(s, heads, matches);
    const std::optional<std::uint8_t> expected =
        std::string(half) == "upper" ? std::optional<std::uint8_t>(2) : std::nullopt;
    EXPECT_EQ(out[0].head_mark, expected) << half;
    EXPECT_EQ(out[2].head_mark, expected) << half;
  }
}

TEST(StemRepairs, AStemmedWholeInAChordOfHalvesIsAHalf) {
  const std::vector<Head> heads = {with_stem(head(100, 5), 85.0f, 120.0f, 0), head(100, 1)};
  struct Case {
    const char* decoded;
    const char* rewritten;
  };
  const Case cases[] = {
      {"note_1:B4 chord note_2:E4", "note_2:B4 chord note_2:E4"},
      {"note_1.:B4 chord note_2.:E4", "note_2.:B4 chord note_2.:E4"},
      {"note_1:B4 chord note_4:E4", "note_1:B4 chord note_4:E4"},
      {"note_1:B4 chord note_1:E4", "note_1:B4 chord note_1:E4"},  // no half in the chord
      {"note_1:B4 note_2:E4", "note_1:B4 note_2:E4"},              // in no chord
  };
  for (const Case& c : cases) {
    music::SymbolStream s = stream(c.decoded);
    s[0].stem = Stem::up;
    const std::vector<HeadMatch> matches = {{0, true}, {}, {1, true}};
    EXPECT_EQ(words(rewrite_notes(s, heads, matches, true)), c.rewritten) << c.decoded;
    EXPECT_EQ(words(rewrite_notes(s, heads, matches, false)), c.decoded) << c.decoded;
  }
}

}  // namespace
}  // namespace stem_join_test
}  // namespace kyv::step10::stem_join
