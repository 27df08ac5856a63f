/*
 * Checks key signatures from the single key up to the whole page. The first tests map names,
 * counts of sharps or flats and tokens onto each other. The next ones feed lists of sightings to
 * plan_key_signature_edits, which answers with one edit per sighting in the same order, read here
 * as a string of letters. The last ones expect the same agreement on token streams, between the
 * voices of a page or between the two hands of one voice.
 */
#include "music/keys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::IsEmpty;
using testing::stream;
using testing::words;

TEST(KeyNames, MapBothWays) {
  // Sharps count upwards from zero and flats downwards. Names exist from -7 to 7, and key_name
  // gives nothing outside that range.
  EXPECT_EQ(key_fifths("CM"), 0);
  EXPECT_EQ(key_fifths("C#M"), 7);
  EXPECT_EQ(key_fifths("CbM"), -7);
  EXPECT_EQ(key_fifths("BbM"), -2);
  EXPECT_EQ(key_name(-7), "CbM");
  EXPECT_EQ(key_name(6), "F#M");
  EXPECT_EQ(key_name(0), "CM");
  EXPECT_EQ(key_name(8), std::nullopt);
  EXPECT_EQ(key_name(-8), std::nullopt);
  for (int fifths = -7; fifths <= 7; ++fifths) EXPECT_EQ(key_fifths(*key_name(fifths)), fifths);
}

TEST(KeyNames, UnknownNameWarnsAndGivesC) {
  // Lookup is case-sensitive, so "cm" is as unknown as an empty name. Each capture is taken back
  // before the next starts, because gtest allows one stderr capture at a time.
  for (const char* name : {"cm", ""}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(key_fifths(name), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Warning: Unknown key signature '") + name + "', defaulting to 0 (CM)\n");
  }
}

TEST(KeyAccidentals, FollowTheOrderOfSharpsAndFlats) {
  // Sharps are added in the order F C G D A E B and flats in the reverse order. Five sharps thus
  // reach A, while six stop at E and leave B alone; four flats reach D, three do not. Counts
  // beyond seven alter each of the seven steps, and a lower-case letter is no step. The last count
  // is the smallest 32-bit int, whose negation would overflow.
  const std::tuple<int, char, bool> alters[] = {
      {1, 'F', true},
      {1, 'C', false},
      {2, 'C', true},
      {7, 'B', true},
      {6, 'B', false},
      {-1, 'B', true},
      {-1, 'E', false},
      {-7, 'F', true},
      {-6, 'F', false},
      {0, 'F', false},
      {0, 'B', false},
      {3, 'f', false},
      {5, 'A', true},
      {-4, 'D', true},
      {-3, 'D', false},
      {12, 'B', true},
      {-2147483647 - 1, 'F', true},  // decoded values beyond the table
  };
  for (const auto& [fifths, step, expected] : alters)
    EXPECT_EQ(key_alters_step(fifths, step), expected) << fifths << " " << step;
  EXPECT_EQ(key_accidental(2, 'C'), "#");
  EXPECT_EQ(key_accidental(-3, 'A'), "b");
  EXPECT_EQ(key_accidental(2, 'G'), std::nullopt);
  EXPECT_EQ(key_accidental(0, 'F'), std::nullopt);
}

TEST(KeySignatureValue, ReadsTheNumberAfterThePrefix) {
  // The whole prefix, underscore included, must open the token. Blanks and a plus sign before the
  // digits are accepted and text after them is ignored, so " +2x" reads 2. No digits, or a number
  // too large for 32 bits, gives no value.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"keySignature_-3", -3},
      {"keySignature_4", 4},
      {"keySignature_ +2x", 2},
      {"keySignature_", std::nullopt},
      {"keySignature_x1", std::nullopt},
      {"xkeySignature_1", std::nullopt},
      {"keySignature_99999999999", std::nullopt},
      {"keySignature-1", std::nullopt},
  };
  for (const auto& [token, value] : cases) EXPECT_EQ(key_signature_value(EncodedSymbol(token)), value) << token;
}

const std::string K0 = "keySignature_0";
const std::string K2 = "keySignature_2";
const std::string Kb = "keySignature_-1";

// Head sightings system by system (one token per voice), then the sightings
// inside systems.
std::vector<KeySignatureSighting> page(const std::vector<std::vector<std::string>>& heads,
                                       const std::vector<KeySignatureSighting>& inside) {
  // Heads come first, row by row, and the inside sightings follow in the order given. With two
  // voices the head of system s and voice v has index 2 * s + v, which is how the letters of an
  // expected string are matched to the page.
  std::vector<KeySignatureSighting> out;
  for (std::size_t s = 0; s < heads.size(); ++s)
    for (std::size_t v = 0; v < heads[s].size(); ++v) out.push_back({s, v, heads[s][v], true});
  out.insert(out.end(), inside.begin(), inside.end());
  return out;
}

// One letter per edit: k keeps the token, x removes it and r replaces it by the edit's own token.
std::string actions(const std::vector<KeySignatureEdit>& edits) {
  std::string out;
  for (const KeySignatureEdit& e : edits)
    out += e.action == KeySignatureAction::keep ? "k" : e.action == KeySignatureAction::remove ? "x" : "r";
  return out;
}

TEST(KeySignatureAgreement, OddKeysGiveWayWhenThreeKeysStandAtHeads) {
  const std::vector<KeySignatureSighting> sightings =
      page({{K0, K0}, {K2, K0}, {K0, Kb}, {K0, K0}, {K0, K0}}, {{1, 0, K2, false}, {3, 1, Kb, false}});
  // The arguments after the sightings are the numbers of systems and voices. K0 stands at eight of
  // the ten heads, so the odd heads at index 2 (system 1, voice 0) and 5 (system 2, voice 1) are
  // replaced by it, and both odd keys inside systems are removed.
  const std::vector<KeySignatureEdit> edits = plan_key_signature_edits(sightings, 5, 2);
  EXPECT_EQ(actions(edits), "kkrkkrkkkkxx");
  EXPECT_EQ(edits[2].token, K0);
  EXPECT_EQ(edits[5].token, K0);
}

TEST(KeySignatureAgreement, AKeyAgreedByTheLastSystemsIsAKeyChange) {
  // Three voices; the last two systems agree on two sharps, which the system
  // before already announces inside.
  const std::vector<KeySignatureSighting> change =
      page({{K0, K0, K0}, {K0, Kb, K0}, {K0, K0, K0}, {K2, K2, K2}, {K2, K2, K2}},
           {{2, 0, K2, false}, {2, 1, Kb, false}, {0, 2, K2, false}, {0, 2, K0, false}});
  // K2 stands at all heads of systems 3 and 4 and stays, so of the heads only the flat at index 4
  // is replaced. Inside, K2 in system 2 stays because system 3 opens with it, but the same key in
  // system 0 announces nothing and goes, as does the flat. K0 repeated inside system 0 is kept.
  EXPECT_EQ(actions(plan_key_signature_edits(change, 5, 3)),
            "kkkkrkkkkkkkkkk"
            "kxxk");

  // Only the last system agrees on it: replaced like any odd key.
  const std::vector<KeySignatureSighting> one =
      page({{K0, K0, K0}, {K0, Kb, K0}, {K0, K0, K0}, {K0, K0, K0}, {K2, K2, K2}}, {{3, 0, K2, false}});
  // With K2 gone from the last heads, its announcement in system 3 has nothing to announce and is
  // removed too.
  EXPECT_EQ(actions(plan_key_signature_edits(one, 5, 3)),
            "kkkkrkkkkkkkrrr"
            "x");
}

// Replacing needs a single commonest head key. In the second page K0 and K2 stand three times each
// and Kb twice, so no key wins and each token is kept.
TEST(KeySignatureAgreement, LeavesTwoKeysTiesAndEmptyPagesAlone) {
  // A third key inside a system only: two head keys.
  EXPECT_EQ(actions(plan_key_signature_edits(page({{K0, K0}, {K2, K0}, {K0, K0}}, {{1, 1, Kb, false}}), 3, 2)),
            "kkkkkkk");
  // Three head keys, but two of them as frequent as each other.
  EXPECT_EQ(actions(plan_key_signature_edits(page({{K0, K2}, {K0, K2}, {Kb, K0}, {K2, Kb}}, {}), 4, 2)), "kkkkkkkk");
  EXPECT_THAT(plan_key_signature_edits({}, 3, 2), IsEmpty());
  // A voice count of zero keeps each token, although three keys stand at heads and K0 leads.
  EXPECT_EQ(actions(plan_key_signature_edits(page({{K0}, {K2}, {Kb}, {K0}}, {}), 4, 0)), "kkkk");
}

TEST(PageKeySignatures, AgreeAcrossVoicesWithTheSameSystems) {
  // Soprano reads two sharps at the second system and a flat inside the third.
  const std::vector<SymbolStream> voices = {
      stream("keySignature_0 note_4 newline keySignature_2 note_4 newline keySignature_0 note_4 keySignature_-1 "
             "newline keySignature_0 note_4"),
      stream("keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_-1 note_4 newline "
             "keySignature_0 note_4"),
  };
  // K0 stands at six of the eight heads. The odd heads are rewritten in place, while the flat
  // inside the third system is taken out of its stream.
  const std::vector<SymbolStream> agreed = agree_key_signatures(voices);
  EXPECT_EQ(words(agreed[0]),
            "keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_0 note_4 newline "
            "keySignature_0 note_4");
  EXPECT_EQ(words(agreed[1]),
            "keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_0 note_4 newline "
            "keySignature_0 note_4");

  // Three and four systems: nothing changes.
  std::vector<SymbolStream> uneven = voices;
  // The extra newline alone makes the second voice's count of systems differ. Voices are matched
  // system by system, so the page then comes back as it was, odd keys included.
  uneven[1].push_back(EncodedSymbol("newline"));
  EXPECT_EQ(agree_key_signatures(uneven), uneven);
  EXPECT_EQ(agree_key_signatures({voices[0]}), std::vector<SymbolStream>{voices[0]});
}

TEST(PageKeySignatures, KeysInsideSystemsGo) {
  const std::vector<SymbolStream> voices = {
      stream("keySignature_0 note_4 newline keySignature_2 note_4 newline keySignature_0 note_4"),
      stream("keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_-1 note_4"),
      stream("keySignature_0 note_4 newline note_4 newline note_4"),
      stream("keySignature_0 note_4 newline keySignature_0 note_4 newline note_4"),
      stream("newline note_4 keySignature_5 newline"),
  };
  const std::vector<SymbolStream> agreed = agree_key_signatures(voices);
  // The checks below index up to the fifth stream, so a wrong size must stop the test here.
  ASSERT_EQ(agreed.size(), 5u);
  EXPECT_EQ(words(agreed[0]), "keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_0 note_4");
  EXPECT_EQ(words(agreed[1]), "keySignature_0 note_4 newline keySignature_0 note_4 newline keySignature_0 note_4");
  // The token follows a note, so it counts as inside its system and is removed. A system that
  // shows no key at its head is not given one.
  EXPECT_EQ(words(agreed[4]), "newline note_4 newline");
  // One key on the page.
  const std::vector<SymbolStream> alone = {stream("keySignature_5 newline"), stream("newline")};
  EXPECT_EQ(agree_key_signatures(alone), alone);
}

TEST(HandKeySignatures, AgreeBetweenTheHandsOfAVoice) {
  // Upper hand reads two sharps at the second system, the lower hand a flat at
  // the third; a flat inside the fourth goes with the group it stood in alone.
  const SymbolStream voice = stream(
      "keySignature_0 keySignature_0@lower note_4 newline keySignature_2 keySignature_0@lower note_4 newline "
      "keySignature_0 keySignature_-1@lower note_4 newline keySignature_0 keySignature_0@lower note_4 "
      "keySignature_-1 note_4 newline");
  // The hands stand in for voices. The lower hand's signature is a group of its own after the
  // upper one and still counts as a head, so it is replaced and not removed. K0 has six of the
  // eight heads, against one each for two sharps and one flat.
  const ChordGroups agreed = agree_hand_key_signatures(chord_groups(voice));
  EXPECT_EQ(words(stream_of_groups(agreed)),
            "keySignature_0 keySignature_0@lower note_4 newline keySignature_0 keySignature_0@lower note_4 newline "
            "keySignature_0 keySignature_0@lower note_4 newline keySignature_0 keySignature_0@lower note_4 "
            "note_4 newline");

  // One hand: every sighting is voice 0, and two keys stay.
  const SymbolStream one_hand = stream("keySignature_0 note_4 newline keySignature_2 note_4 newline keySignature_0");
  EXPECT_EQ(stream_of_groups(agree_hand_key_signatures(chord_groups(one_hand))), one_hand);
}

TEST(HandKeySignatures, TrailingNewlinesCountNoSystem) {
  // Five systems, not seven: the last two agree on two sharps, a key change.
  const SymbolStream voice = stream(
      "keySignature_0 note_4 keySignature_0 newline keySignature_0 note_4 newline keySignature_-1 note_4 "
      "newline keySignature_2 note_4 newline keySignature_2 note_4 newline newline");
  // K0 and two sharps lead two systems each, which over the whole stream would be a tie. The flat
  // in the third system still gives way to K0, the key in force before the change. The closing
  // newlines stay in the output although they count no system.
  EXPECT_EQ(words(stream_of_groups(agree_hand_key_signatures(chord_groups(voice)))),
            "keySignature_0 note_4 keySignature_0 newline keySignature_0 note_4 newline keySignature_0 note_4 "
            "newline keySignature_2 note_4 newline keySignature_2 note_4 newline newline");
}

}  // namespace
}  // namespace kyv::music
