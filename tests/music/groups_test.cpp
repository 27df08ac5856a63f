/*
 * Checks how a symbol stream is cut into chord groups and the groups into bars, how both steps are
 * undone, and what lengths are measured on the result. The other tests cover printf-style string
 * building, the underscore-joined parts of an articulation field, and the comparison and listing
 * of symbols by token and voice. Inputs are compact words parsed by stream(), and words() turns
 * results back into text, so expectations stay readable.
 */
#include "music/groups.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::stream;
using testing::words;

// Each group's words, groups between brackets.
std::string group_words(const ChordGroups& groups) {
  std::string out;
  for (const ChordGroup& g : groups) out += (out.empty() ? "[" : " [") + words(g) + "]";
  return out;
}

TEST(ChordGroups, CutAtJoinersAndJoinBack) {
  // A chord token ties its neighbours into one group and is not kept as a member. At the start of
  // a stream it puts the two notes after it in one group; a trailing or doubled one adds no empty
  // group.
  const std::pair<const char*, const char*> cases[] = {
      {"note_4:A chord note_4:B note_4:C", "[note_4:A note_4:B] [note_4:C]"},
      {"chord note_4:X note_4:Y", "[note_4:X note_4:Y]"},
      {"note_4:X chord", "[note_4:X]"},
      {"clef_G2 note_4 chord chord note_8", "[clef_G2] [note_4 note_8]"},
      {"", ""},
  };
  for (const auto& [text, groups] : cases) EXPECT_EQ(group_words(chord_groups(stream(text))), groups) << text;

  // The groups hold no joiners, so the way back has to put a plain chord symbol between the
  // members of a group. Empty groups add nothing.
  const SymbolStream joined = stream_of_groups(chord_groups(stream("note_4:A chord note_4:B note_4:C")));
  EXPECT_EQ(words(joined), "note_4:A chord note_4:B note_4:C");
  EXPECT_EQ(joined[1], EncodedSymbol("chord"));
  EXPECT_THAT(stream_of_groups({{}, {}}), IsEmpty());
}

TEST(BarsOfGroups, CloseAtABarLineOrRepeatLeadingAGroup) {
  // Sizes count groups, not symbols. The closing bar line belongs to the bar it closes, and groups
  // left after the last one form a bar of their own, hence 3 and 1 in the first case.
  const auto bar_sizes = [](const char* text) {
    std::vector<std::size_t> sizes;
    for (const Bar& b : bars_of_groups(chord_groups(stream(text)))) sizes.push_back(b.size());
    return sizes;
  };
  EXPECT_THAT(bar_sizes("note_4:P note_4:Q barline note_4:R"), ElementsAre(3, 1));
  EXPECT_THAT(bar_sizes("note_4 repeatEnd"), ElementsAre(2));
  // Only a group's first member closes a bar.
  EXPECT_THAT(bar_sizes("note_4 chord barline note_4"), ElementsAre(2));
  EXPECT_THAT(bar_sizes(""), IsEmpty());

  const ChordGroups groups = chord_groups(stream("note_4 barline note_2 note_8 barline note_1"));
  EXPECT_EQ(groups_of_bars(bars_of_groups(groups)), groups);
}

TEST(MeasureLength, CountsEachChordAtItsShortestMember) {
  // Group lengths are added up, and a clef or note_8G adds nothing: 1/4 + 0 + 3/8 + 1/16 = 11/16
  // in the fourth row. A tremoloStart mark halves its note, so an eighth counts 1/16.
  const std::pair<const char*, Fraction> cases[] = {
      {"note_4 chord note_8", Fraction(1, 8)},
      {"clef_G2", Fraction(0)},
      {"note_8 note_8 note_8", Fraction(3, 8)},
      {"note_4 note_8G note_4. rest_16", Fraction(11, 16)},
      {"note_4 chord rest_99999999999999999999 note_2", Fraction(3, 4)},  // unreadable: not counted
      {"note_8+tremoloStart", Fraction(1, 16)},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(measure_length(chord_groups(stream(text))), length) << text;
}

TEST(MiddleBarLength, TakesTheUpperMiddleOfTheSortedLengths) {
  // The bars measure 3/4, 1/2, 3/4 and 1/4. Sorted they are 1/4, 1/2, 3/4, 3/4, and the upper of
  // the two middle ones is 3/4; no mean is taken.
  EXPECT_EQ(middle_bar_length(
                bars_of_groups(chord_groups(stream("note_2. barline note_2 barline note_2. barline note_4 barline")))),
            Fraction(3, 4));
  EXPECT_EQ(middle_bar_length(bars_of_groups(chord_groups(stream("note_2 note_8")))), Fraction(5, 8));
  EXPECT_EQ(middle_bar_length({}), Fraction(0));
  // A bar of length 0 takes part: sorted 0, 1/2, 1/2.
  EXPECT_EQ(middle_bar_length(bars_of_groups(chord_groups(stream("clef_G2 barline note_2 barline note_2")))),
            Fraction(1, 2));
}

TEST(PrintfString, FormatsToExactSize) {
  // %zu reads a size_t, so the literal is cast to that type.
  EXPECT_EQ(printf_string("Respelling %s in measure #%zu", "a lone triplet", std::size_t(12)),
            "Respelling a lone triplet in measure #12");
  EXPECT_EQ(printf_string("%s", ""), "");
  EXPECT_EQ(printf_string("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(PrintfString, ABoundedLineIsCutAtItsBuffer) {
  const std::string long_line(300, 'y');
  // The first argument is the buffer size with its terminator: 6 characters of prefix and 193 of
  // the long line fill the 199 that remain.
  const std::string cut = bounded_printf_string(200, "rule: %s", long_line.c_str());
  EXPECT_EQ(cut, "rule: " + std::string(193, 'y'));  // 199 characters, the buffer's last byte its end
  EXPECT_EQ(bounded_printf_string(160, "%s", long_line.c_str()).size(), 159u);
  EXPECT_EQ(bounded_printf_string(200, "staff %zu", std::size_t(3)), "staff 3");  // a short line is whole
  EXPECT_EQ(bounded_printf_string(1, "%s", "x"), "");
  // One byte holds just the terminator and zero bytes hold nothing, yet both calls must return an
  // empty string.
  EXPECT_EQ(bounded_printf_string(0, "%s", "x"), "");
}

EncodedSymbol marked(const std::string& articulation) {
  return EncodedSymbol("note_4", "C4", "_", articulation, "upper");
}

TEST(ArticulationParts, MatchWholePartsOnly) {
  EXPECT_TRUE(has_articulation_part(marked("."), "."));
  EXPECT_FALSE(has_articulation_part(marked("."), "tremolo"));
  EXPECT_FALSE(has_articulation_part(marked("tremolo"), "tremoloStart"));
  EXPECT_FALSE(has_articulation_part(marked("tremoloStart"), "tremolo"));
  EXPECT_TRUE(has_articulation_part(marked("accent_tremoloStart"), "tremoloStart"));
  // The two underscores enclose an empty part, which an empty name matches.
  EXPECT_TRUE(has_articulation_part(marked("accent__x"), ""));
}

TEST(ArticulationParts, AddReplacesTremoloAndSorts) {
  // The field is split at underscores, and the parts are rebuilt sorted and without duplicates.
  // Placeholder parts, empty or ".", drop out, and adding tremoloStart or tremoloStop removes each
  // plain tremolo.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {".", "tremoloStop", "tremoloStop"},
      {"tremolo_staccato", "tremoloStart", "staccato_tremoloStart"},
      {"tremolo_tremolo", "tremoloStop", "tremoloStop"},
      {"staccato_accent", "accent", "accent_staccato"},
      {"_", "tremoloBeams", "tremoloBeams"},
      {"accent__.", "tie", "accent_tie"},
  };
  for (const auto& [before, name, after] : cases) {
    EncodedSymbol s = marked(before);
    add_articulation_part(s, name);
    EXPECT_EQ(s.articulation, after) << before;
  }
}

TEST(ArticulationParts, ReplaceSortsEvenWithoutAMatch) {
  // Two slurStart parts both become tieStart and collapse into one.
  const std::tuple<const char*, const char*> cases[] = {
      {"staccato_slurStart", "staccato_tieStart"},
      {"tenuto_accent", "accent_tenuto"},
      {"slurStart_slurStart", "tieStart"},
  };
  for (const auto& [before, after] : cases) {
    EncodedSymbol s = marked(before);
    replace_articulation_part(s, "slurStart", "tieStart");
    EXPECT_EQ(s.articulation, after) << before;
  }
}

TEST(SymbolTests, SameTokensAndVoices) {
  EncodedSymbol a = marked("accent");
  EncodedSymbol b = a;
  // Stem and hidden_tuplet do not count as tokens, so changing them leaves the symbols the same;
  // the articulation does count.
  b.stem = Stem::up;
  b.hidden_tuplet = true;
  EXPECT_TRUE(same_tokens(a, b));
  b.articulation = "_";
  EXPECT_FALSE(same_tokens(a, b));

  EXPECT_THAT(voices_of_groups(chord_groups(stream("clef_G2 barline keySignature_1"))), IsEmpty());
  // A voice is listed once although several symbols carry it, and note_8G names its voice x even
  // though it adds no length to a measure.
  EXPECT_THAT(voices_of_groups(chord_groups(stream("clef_F4@lower rest_4@lower chord note_4 note_8G@x"))),
              ElementsAre("lower", "upper", "x"));
}

}  // namespace
}  // namespace kyv::music
