/*
 * Pins the token lists of the decoder's heads and the separate validated set, where a token's
 * position in its list is its class index. The decoder lists come from builder functions that
 * return plain vectors; the validated set is one shared object of maps from token to index, which
 * tests turn back into lists when order matters. intern_vocabulary_token links the two forms by
 * numbering a list and refusing bad tokens. The last test runs the vocabulary tool as a process
 * and compares its JSON with the lists built here. Inserting a token in the middle shifts every
 * index after it, so most checks name exact positions.
 */
#include "step10/base/vocabulary.hpp"

#include "music/symbol.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kyv::step10 {
namespace vocabulary_test {
namespace {

using ::testing::HasSubstr;

// One expected entry of one list. The builder is held as a function pointer so that a single table
// can cover lists from different functions.
struct IndexCase {
  Vocabulary (*build)();
  std::size_t index;
  const char* token;
};

TEST(DecoderVocabularies, ClassIndicesMapToTheirTokens) {
  // The rows sit mainly at the edges of blocks, where an inserted or dropped token shows first.
  // Key signature n is at 31 + n, so -7 is at 24 and 7 at 38. The rest block repeats the note
  // block 101 places later: note_0 at 58 and rest_0 at 159, note_96 at 158 and rest_96 at 259.
  // Pitches run downward, seven to an octave from B9 at 2, so B4 is at 2 + 5 * 7 = 37, A4 at 38
  // and C4 at 43.
  const IndexCase cases[] = {
      {rhythm_vocabulary, 0, "PAD"},
      {rhythm_vocabulary, 1, "BOS"},
      {rhythm_vocabulary, 2, "EOS"},
      {rhythm_vocabulary, 3, "chord"},
      {rhythm_vocabulary, 4, "barline"},
      {rhythm_vocabulary, 12, "voltaDiscontinue"},
      {rhythm_vocabulary, 13, "clef_F3"},
      {rhythm_vocabulary, 22, "clef_G2"},
      {rhythm_vocabulary, 23, "clef_TAB5"},
      {rhythm_vocabulary, 24, "keySignature_-7"},
      {rhythm_vocabulary, 31, "keySignature_0"},
      {rhythm_vocabulary, 38, "keySignature_7"},
      {rhythm_vocabulary, 39, "timeSignature/1"},
      {rhythm_vocabulary, 48, "timeSignature/48"},
      {rhythm_vocabulary, 49, "rest_2m"},
      {rhythm_vocabulary, 57, "rest_10m"},
      {rhythm_vocabulary, 58, "note_0"},
      {rhythm_vocabulary, 61, "note_0G"},
      {rhythm_vocabulary, 82, "note_4"},
      {rhythm_vocabulary, 83, "note_4."},
      {rhythm_vocabulary, 103, "note_8G"},
      {rhythm_vocabulary, 141, "note_128G.."},
      {rhythm_vocabulary, 142, "note_7"},
      {rhythm_vocabulary, 158, "note_96"},
      {rhythm_vocabulary, 159, "rest_0"},
      {rhythm_vocabulary, 242, "rest_128G.."},
      {rhythm_vocabulary, 243, "rest_7"},
      {rhythm_vocabulary, 259, "rest_96"},
      {pitch_vocabulary, 0, "."},
      {pitch_vocabulary, 1, "_"},
      {pitch_vocabulary, 2, "B9"},
      {pitch_vocabulary, 8, "C9"},
      {pitch_vocabulary, 9, "B8"},
      {pitch_vocabulary, 38, "A4"},
      {pitch_vocabulary, 43, "C4"},
      {pitch_vocabulary, 71, "C0"},
      {lift_vocabulary, 0, "."},
      {lift_vocabulary, 4, "N"},
      {lift_vocabulary, 6, "bb"},
      {position_vocabulary, 0, "."},
      {position_vocabulary, 1, "upper"},
      {position_vocabulary, 2, "lower"},
      {articulation_vocabulary, 0, "."},
      {articulation_vocabulary, 1, "_"},
      {articulation_vocabulary, 2, "accent"},
      {articulation_vocabulary, 60, "turn"},
      {slur_vocabulary, 2, "slurStart_slurStop"},
      {slur_vocabulary, 4, "slurStop"},
  };
  for (const IndexCase& c : cases) {
    const Vocabulary v = c.build();
    // Stops the test before an index past the end is used, since operator[] does not check its
    // range.
    ASSERT_LT(c.index, v.size()) << c.token;
    EXPECT_EQ(v[c.index], c.token) << "index " << c.index;
  }
}

TEST(DecoderVocabularies, HeadsHaveTheirSizesAndDistinctTokens) {
  const std::pair<std::string_view, std::size_t> sizes[] = {{kRhythmHead, 260}, {kPitchHead, 72},
                                                            {kLiftHead, 7},     {kArticulationHead, 61},
                                                            {kPositionHead, 3}, {kSlurHead, 5}};
  const std::vector<HeadVocabulary> heads = decoder_head_vocabularies();
  // Must hold before the loop, which uses one index for both the returned heads and the expected
  // sizes.
  ASSERT_EQ(heads.size(), std::size(sizes));
  for (std::size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(heads[i].head, sizes[i].first);
    EXPECT_EQ(heads[i].tokens.size(), sizes[i].second) << heads[i].head;
    // Interning refuses duplicates and blanks, so every head must pass it.
    EXPECT_NO_THROW(intern_vocabulary_token(heads[i].tokens)) << heads[i].head;
  }
  const Vocabulary rhythm = rhythm_vocabulary();
  EXPECT_NE(std::find(rhythm.begin(), rhythm.end(), "rest_4G.."), rhythm.end());
  const Vocabulary position = position_vocabulary();
  // The position list has no "_" entry, unlike the pitch and articulation lists, where it stands
  // at index 1.
  EXPECT_EQ(std::find(position.begin(), position.end(), "_"), position.end());
}

// Every length the rhythm head can emit reads as an exact duration.
TEST(DecoderVocabularies, EveryNoteAndRestTokenHasALength) {
  std::size_t timed = 0;
  for (const std::string& token : rhythm_vocabulary()) {
    // Only notes and rests get past this line, so the search for G below never meets a token such
    // as clef_G2.
    if (!music::is_note_token(token) && !music::is_rest_token(token)) continue;
    ++timed;
    // Only the rhythm token varies; the other fields are the same for each symbol, so a missing
    // duration points at the token.
    const std::optional<music::Duration> d = music::duration_of(music::EncodedSymbol(token, "C4", "_", "_", "upper"));
    ASSERT_TRUE(d) << token;
    // Compares two truth values, so it checks both directions: a token with G must have length
    // zero, and one without G must not.
    EXPECT_EQ(d->length == music::Fraction(), token.find('G') != std::string::npos) << token;
  }
  // Guards against tokens being skipped unseen. Nine are rest_2m to rest_10m; notes and rests then
  // have 84 tokens each from the _0 to the _128G.. entries, and 17 each from _7 to _96, which
  // makes 211.
  EXPECT_EQ(timed, 9u + 2 * (84 + 17));
}

// A mark joins its names in byte order and the marks themselves are in byte
// order; a typo in either list breaks one of the two.
void expect_marks_in_byte_order(const std::vector<std::string>& marks) {
  // The order is that of std::string, by byte and not by any locale: slurStart comes before
  // slurStop because a is below o, and a mark comes before its own extensions, as accent before
  // accent_staccato.
  EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  for (const std::string& mark : marks) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Cuts the mark at its underscores. For accent_staccato_tenuto the cuts are at 6 and 15,
    // giving accent and staccato; start is then 16, and no further underscore ends the loop.
    for (std::size_t cut; (cut = mark.find('_', start)) != std::string::npos; start = cut + 1)
      names.push_back(mark.substr(start, cut - start));
    // The last name has no underscore after it, so the loop leaves it over. A mark of a single
    // name, such as turn, is added only here.
    names.push_back(mark.substr(start));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << mark;
    // is_sorted accepts equal neighbours, so a name used twice needs its own check. Looking at
    // neighbours is enough because sorting puts equal names side by side.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << mark;
  }
}

TEST(DecoderVocabularies, ArticulationMarksAreInByteOrder) {
  const Vocabulary decoder = articulation_vocabulary();
  // The first two entries are no marks and must be left out: "_" would split into two empty names
  // and fail the check for repeated names.
  expect_marks_in_byte_order({decoder.begin() + 2, decoder.end()});

  const TokenIndex& validated = vocabularies().articulation_tokens;
  std::vector<std::string> marks(validated.size());
  // Turns the map back into a list by putting each token at its own index, so the map's iteration
  // order does not matter. This relies on the indices running from 0 to size - 1 without gaps; a
  // gap would leave an empty string behind.
  for (const auto& [token, index] : validated) marks[index] = token;
  EXPECT_EQ(marks[0], ".");
  EXPECT_EQ(marks[1], "_");
  expect_marks_in_byte_order({marks.begin() + 2, marks.end()});
}

// Both mark lists as the decoder and the validated set print them, written
// out in full so that a typo anywhere shows.
const std::vector<std::string> kDecoderMarks = {
    "accent",
    "accent_arpeggiate",
    "accent_arpeggiate_fermata",
    "accent_arpeggiate_staccato",
    "accent_arpeggiate_tenuto",
    "accent_breathMark",
    "accent_breathMark_fermata",
    "accent_fermata",
    "accent_fermata_tremolo",
    "accent_staccatissimo",
    "accent_staccato",
    "accent_staccato_tenuto",
    "accent_staccato_tremolo",
    "accent_staccato_trill",
    "accent_tenuto",
    "accent_tremolo",
    "accent_trill",
    "arpeggiate",
    "arpeggiate_breathMark",
    "arpeggiate_fermata",
    "arpeggiate_fermata_staccato",
    "arpeggiate_fermata_tenuto",
    "arpeggiate_staccatissimo",
    "arpeggiate_staccatissimo_staccato",
    "arpeggiate_staccato",
    "arpeggiate_staccato_tenuto",
    "arpeggiate_tenuto",
    "arpeggiate_tremolo",
    "arpeggiate_trill",
    "breathMark",
    "breathMark_fermata",
    "breathMark_fermata_tenuto",
    "breathMark_staccato",
    "breathMark_tenuto",
    "breathMark_tremolo",
    "breathMark_trill",
    "fermata",
    "fermata_staccato",
    "fermata_tenuto",
    "fermata_tremolo",
    "fermata_trill",
    "fermata_turn",
    "staccatissimo",
    "staccatissimo_staccato",
    "staccatissimo_staccato_tenuto",
    "staccatissimo_staccato_tenuto_trill",
    "staccatissimo_tenuto",
    "staccato",
    "staccato_tenuto",
    "staccato_tremolo",
    "staccato_trill",
    "staccato_turn",
    "tenuto",
    "tenuto_tremolo",
    "tenuto_trill",
    "tremolo",
    "trill",
    "trill_turn",
    "turn",
};

// The entry at place i has index i + 2 in the validated set, so the 169 entries end with turn at
// 170. Unlike the decoder's marks, these also join slur and tie names. Neither list contains the
// other: accent_arpeggiate_tenuto, for one, is a decoder mark only.
const std::vector<std::string> kValidatedMarks = {
    "accent",
    "accent_arpeggiate",
    "accent_arpeggiate_fermata",
    "accent_arpeggiate_slurStart",
    "accent_arpeggiate_slurStart_staccato",
    "accent_arpeggiate_slurStop",
    "accent_arpeggiate_slurStop_staccato",
    "accent_arpeggiate_slurStop_tieStop",
    "accent_arpeggiate_staccato",
    "accent_arpeggiate_tieStart",
    "accent_arpeggiate_tieStop",
    "accent_breathMark",
    "accent_breathMark_fermata",
    "accent_breathMark_slurStop",
    "accent_fermata",
    "accent_fermata_slurStart",
    "accent_fermata_slurStop",
    "accent_fermata_tieStart",
    "accent_slurStart",
    "accent_slurStart_slurStop",
    "accent_slurStart_slurStop_tenuto",
    "accent_slurStart_slurStop_tieStart",
    "accent_slurStart_staccato",
    "accent_slurStart_staccato_tieStart",
    "accent_slurStart_tenuto",
    "accent_slurStart_tieStart",
    "accent_slurStart_tieStop",
    "accent_slurStop",
    "accent_slurStop_staccato",
    "accent_slurStop_tieStart",
    "accent_slurStop_tieStart_tieStop",
    "accent_slurStop_tieStart_trill",
    "accent_slurStop_tieStop",
    "accent_slurStop_trill",
    "accent_staccatissimo",
    "accent_staccato",
    "accent_staccato_tenuto",
    "accent_staccato_tieStart",
    "accent_tenuto",
    "accent_tieStart",
    "accent_tieStart_tieStop",
    "accent_tieStart_tremolo",
    "accent_tieStop",
    "accent_tremolo",
    "accent_trill",
    "arpeggiate",
    "arpeggiate_fermata",
    "arpeggiate_fermata_slurStart",
    "arpeggiate_fermata_slurStop",
    "arpeggiate_fermata_tieStart",
    "arpeggiate_fermata_tieStop",
    "arpeggiate_slurStart",
    "arpeggiate_slurStart_slurStop",
    "arpeggiate_slurStart_slurStop_tieStart",
    "arpeggiate_slurStart_staccato",
    "arpeggiate_slurStart_staccato_tenuto",
    "arpeggiate_slurStart_tenuto",
    "arpeggiate_slurStart_tieStart",
    "arpeggiate_slurStart_tieStart_tieStop",
    "arpeggiate_slurStart_tieStop",
    "arpeggiate_slurStop",
    "arpeggiate_slurStop_staccatissimo",
    "arpeggiate_slurStop_staccato",
    "arpeggiate_slurStop_tieStart",
    "arpeggiate_slurStop_tieStop",
    "arpeggiate_staccatissimo",
    "arpeggiate_staccato",
    "arpeggiate_staccato_tieStop",
    "arpeggiate_tenuto",
    "arpeggiate_tenuto_tieStart",
    "arpeggiate_tieStart",
    "arpeggiate_tieStart_tieStop",
    "arpeggiate_tieStop",
    "arpeggiate_trill",
    "breathMark",
    "breathMark_fermata",
    "breathMark_fermata_slurStop",
    "breathMark_fermata_tenuto",
    "breathMark_slurStart",
    "breathMark_slurStop",
    "breathMark_slurStop_staccato",
    "breathMark_slurStop_tieStop",
    "breathMark_staccato",
    "breathMark_staccato_tenuto",
    "breathMark_tenuto",
    "breathMark_tieStop",
    "breathMark_tieStop_trill",
    "fermata",
    "fermata_slurStart",
    "fermata_slurStart_slurStop",
    "fermata_slurStart_slurStop_tieStop",
    "fermata_slurStart_tieStart",
    "fermata_slurStart_tieStop",
    "fermata_slurStart_trill",
    "fermata_slurStop",
    "fermata_slurStop_tenuto",
    "fermata_slurStop_tieStart",
    "fermata_slurStop_tieStart_tieStop",
    "fermata_slurStop_tieStop",
    "fermata_staccato",
    "fermata_tenuto",
    "fermata_tenuto_tieStop",
    "fermata_tieStart",
    "fermata_tieStart_tieStop",
    "fermata_tieStop",
    "fermata_tremolo",
    "fermata_trill",
    "slurStart",
    "slurStart_slurStop",
    "slurStart_slurStop_staccato",
    "slurStart_slurStop_staccato_tenuto",
    "slurStart_slurStop_staccato_tieStop",
    "slurStart_slurStop_tenuto",
    "slurStart_slurStop_tieStart",
    "slurStart_slurStop_tieStart_tieStop",
    "slurStart_slurStop_tieStop",
    "slurStart_slurStop_trill",
    "slurStart_staccatissimo",
    "slurStart_staccato",
    "slurStart_staccato_tenuto",
    "slurStart_staccato_tenuto_tieStart",
    "slurStart_staccato_tieStart",
    "slurStart_staccato_tieStop",
    "slurStart_tenuto",
    "slurStart_tenuto_tieStart",
    "slurStart_tenuto_tieStart_tieStop",
    "slurStart_tieStart",
    "slurStart_tieStart_tieStop",
    "slurStart_tieStop",
    "slurStart_tieStop_turn",
    "slurStart_tremolo",
    "slurStart_trill",
    "slurStart_turn",
    "slurStop",
    "slurStop_staccatissimo",
    "slurStop_staccato",
    "slurStop_staccato_tenuto",
    "slurStop_staccato_tieStart",
    "slurStop_staccato_tieStop",
    "slurStop_tenuto",
    "slurStop_tenuto_tieStart",
    "slurStop_tieStart",
    "slurStop_tieStart_tieStop",
    "slurStop_tieStart_trill",
    "slurStop_tieStop",
    "slurStop_tremolo",
    "slurStop_trill",
    "slurStop_turn",
    "staccatissimo",
    "staccato",
    "staccato_tenuto",
    "staccato_tenuto_tieStart",
    "staccato_tieStart",
    "staccato_tieStart_tieStop",
    "staccato_tieStop",
    "staccato_trill",
    "tenuto",
    "tenuto_tieStart",
    "tenuto_tieStop",
    "tieStart",
    "tieStart_tieStop",
    "tieStart_tremolo",
    "tieStart_trill",
    "tieStop",
    "tieStop_tremolo",
    "tieStop_trill",
    "tremolo",
    "trill",
    "turn",
};

TEST(DecoderVocabularies, ArticulationMarksAreTheFullLists) {
  const Vocabulary decoder = articulation_vocabulary();
  // Needed before begin() + 2, which would be undefined on a shorter list.
  ASSERT_GE(decoder.size(), 2u);
  EXPECT_EQ(decoder[0], ".");
  EXPECT_EQ(decoder[1], "_");
  EXPECT_EQ(std::vector<std::string>(decoder.begin() + 2, decoder.end()), kDecoderMarks);

  const TokenIndex& validated = vocabularies().articulation_tokens;
  std::vector<std::string> marks(validated.size());
  // Here at() is used so that an index beyond the number of tokens throws instead of writing
  // outside the vector.
  for (const auto& [token, index] : validated) marks.at(index) = token;
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(marks.begin() + 2, marks.end()), kValidatedMarks);
}

TEST(ValidatedVocabularies, HoldTheirOwnHeads) {
  // The rhythm list has the same size as the decoder's but different numbering. Without clef_TAB5,
  // keySignature_-7 moves from 24 to 23, and tieSlur takes the last place at 259. An index from
  // one set must therefore not be looked up in the other.
  const Vocabularies& v = vocabularies();
  EXPECT_EQ(&v, &vocabularies());
  EXPECT_EQ(v.rhythm_tokens.size(), 260u);
  EXPECT_EQ(v.rhythm_tokens.at("tieSlur"), 259u);
  EXPECT_EQ(v.rhythm_tokens.at("clef_G2"), 22u);
  EXPECT_EQ(v.rhythm_tokens.at("keySignature_-7"), 23u);
  EXPECT_EQ(v.rhythm_tokens.count("clef_TAB5"), 0u);
  EXPECT_EQ(v.lift_tokens.size(), 7u);
  EXPECT_EQ(v.articulation_tokens.size(), 171u);
  EXPECT_EQ(v.articulation_tokens.at("turn"), 170u);
  EXPECT_EQ(v.pitch_tokens.at("C0"), 71u);
  EXPECT_EQ(v.position_tokens.size(), 3u);
  // One entry for "." plus 15 key signatures times 10 clefs times 10 clefs. The second clef
  // changes fastest and the key signature slowest, so each key signature fills 100 places: -7
  // starts at 1, -6 at 101, and the last pair under 7 is at 1 + 14 * 100 + 99 = 1500.
  EXPECT_EQ(v.key_clef_tokens.size(), 1501u);
  EXPECT_EQ(v.key_clef_tokens.at("."), 0u);
  EXPECT_EQ(v.key_clef_tokens.at("keySignature_-7+clef_F3+clef_F3"), 1u);
  EXPECT_EQ(v.key_clef_tokens.at("keySignature_-7+clef_F3+clef_F4"), 2u);
  EXPECT_EQ(v.key_clef_tokens.at("keySignature_-6+clef_F3+clef_F3"), 101u);
  EXPECT_EQ(v.key_clef_tokens.at("keySignature_7+clef_G2+clef_G2"), 1500u);
}

TEST(ValidatedVocabularies, InterningRefusesBadTokens) {
  // One bad token refuses the whole list, even after a good one. A token made only of whitespace
  // gets the first message although it also contains whitespace, so the test for blanks has to
  // come first. The repeated chord is not next to its twin, so comparing neighbours would not find
  // it.
  const std::pair<Vocabulary, std::string> cases[] = {
      {{"a", ""}, "Invalid vocabulary token: Tokens must not be whitespace"},
      {{" "}, "Invalid vocabulary token: Tokens must not be whitespace"},
      {{"\t\r\n"}, "Invalid vocabulary token: Tokens must not be whitespace"},
      {{"note 4"}, "Invalid vocabulary token: Token 'note 4' must not contain whitespace"},
      {{"note_4\v"}, "Invalid vocabulary token: Token 'note_4\v' must not contain whitespace"},
      {{"C4&E4"}, "Invalid vocabulary token: & is reserved for chord alternatives"},
      {{"chord", "barline", "chord"}, "Duplicate token in vocabulary: chord"},
  };
  for (const auto& [tokens, message] : cases) {
    try {
      intern_vocabulary_token(tokens);
      // Reached only when interning accepts the list; without this line a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Indices follow the order given, not the alphabet: b comes first and gets 0.
  const TokenIndex good = intern_vocabulary_token({"b", "a"});
  EXPECT_EQ(good.at("b"), 0u);
  EXPECT_EQ(good.at("a"), 1u);
}

TEST(TokenKinds, NoteRestOrClef) {
  // The match is on the leading letters and is case-sensitive: clef alone is enough without an
  // underscore or a suffix, while res is one letter short of rest.
  const std::pair<const char*, bool> cases[] = {
      {"note_4", true}, {"rest_2m", true}, {"clef_G2", true},  {"clef", true},
      {"res", false},   {"", false},       {"barline", false}, {"Note_4", false},
  };
  for (const auto& [token, expected] : cases) EXPECT_EQ(is_note_rest_or_clef_token(token), expected) << token;
}

TEST(VocabularyTool, PrintsEveryHeadInIndexOrder) {
  // KYV_VOCAB_TOOL is a macro that must expand to the tool's command line. The unique_ptr closes
  // the pipe if a check ends the test early, and its deleter is not run when popen returns null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(KYV_VOCAB_TOOL, "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string text;
  char buffer[4096];
  // The output is drained before the pipe is closed, since a tool still writing to a closed pipe
  // could be stopped by it. A read can return fewer bytes than the buffer holds, so only n are
  // appended; 0 ends the loop.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  // release() gives up ownership first, so that the stream is not closed a second time on leaving
  // the scope. pclose returns the exit status, and a failed tool stops the test before its text is
  // parsed.
  ASSERT_EQ(pclose(pipe.release()), 0);
  const nlohmann::json printed = nlohmann::json::parse(text);
  ASSERT_TRUE(printed.is_object());
  const std::vector<HeadVocabulary> heads = decoder_head_vocabularies();
  // Together with the lookup of each head below, equal counts mean that the tool prints no head
  // beyond these.
  EXPECT_EQ(printed.size(), heads.size());
  for (const HeadVocabulary& head : heads)
    EXPECT_EQ(printed.at(std::string(head.head)).get<Vocabulary>(), head.tokens) << head.head;
}

}  // namespace
}  // namespace vocabulary_test
}  // namespace kyv::step10
