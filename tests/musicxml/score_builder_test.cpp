// The score builder's own steps: the choral bracket pair, the bracket
// candidate, the group order, pickup numbering, and whole pages built from
// small streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "musicxml/score_builder.hpp"
#include "musicxml/writer.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace score_builder_test {
namespace {

using testing::stream_of;

// Short symbol streams, groups and bare parts exercise the score builder's steps one at a time,
// and then build_page_document puts whole pages together from the same streams. Streams are
// written as text, with symbols parted by blanks. The list of part symbols runs parallel to the
// staves by index, and the two may differ in length. The page tests read the assembled Score, its
// parts, groups, names and sources, and two of them also write it out and validate the XML.
PartSymbols symbols(std::vector<std::string> list) { return PartSymbols{std::move(list)}; }

// Two full bars of four quarters: 1/4 + 1/4 + 1/2, then a whole note. The opening bar is not
// short, so it gives no reason for a pickup.
const char* const kLine = "clef_G2 timeSignature/4 note_4:G4 note_4:A4 note_2:B4 barline note_1:C5 barline";
// One stream carries both staves: "lower" marks the symbols of the second staff, and "chord" makes
// the symbol after it sound with the one before.
const char* const kTwoStaff =
    "clef_G2 clef_F4:_:_:_:lower note_2:G4 chord note_2:C3:_:_:lower note_2:A4 chord note_2:D3:_:_:lower barline";

// A pair takes exactly two streams, no symbol in lower position, at least one bracket and no
// brace. One bracket beside an empty symbol is enough; a brace beside a bracket rules the pair
// out.
TEST(BracketPairMode, TwoBracketedOneStaffStreamsWithoutABrace) {
  const std::vector<music::SymbolStream> two{stream_of(kLine), stream_of(kLine)};
  struct Case {
    std::vector<music::SymbolStream> staves;
    std::vector<std::string> symbols;
    bool pair;
  } cases[] = {
      {two, {"bracket", "bracket"}, true},
      {two, {"bracket", ""}, true},
      {two, {"", "bracket"}, true},
      {two, {"bracket", "brace"}, false},
      {two, {"brace", "brace"}, false},
      {two, {"", ""}, false},
      {two, {}, false},
      {{stream_of(kLine), stream_of(kTwoStaff)}, {"bracket", "bracket"}, false},  // a lower-position symbol
      {{stream_of(kLine), stream_of(kLine), stream_of(kLine)}, {"bracket", "bracket", "bracket"}, false},
      {{stream_of(kLine)}, {"bracket"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bracket_pair_mode(c.staves, symbols(c.symbols)), c.pair)
        << c.staves.size() << " staves, first symbol " << (c.symbols.empty() ? "none" : c.symbols[0]);
}

TEST(BracketGroupCandidate, LongestRunOfTwoOrMoreFirstOfEqualOnes) {
  struct Case {
    std::vector<std::string> symbols;
    std::size_t staves;
    bool found;
    // Both indexes count from 0 and are included, so 0 and 2 span three staves.
    std::uint64_t first, last;
  } cases[] = {
      {{"bracket", "bracket", "bracket"}, 3, true, 0, 2},
      {{"bracket", "bracket", "", "bracket", "bracket"}, 5, true, 0, 1},
      {{"bracket", "", "bracket", "bracket", "bracket"}, 5, true, 2, 4},
      {{"", "bracket"}, 2, false, 0, 0},
      {{"brace", "brace"}, 2, false, 0, 0},
      {{"bracket", "bracket", "bracket"}, 2, true, 0, 1},  // symbols past the staves are not read
      {{"bracket"}, 3, false, 0, 0},                       // staves past the symbols have none
  };
  // Of two runs of equal length the earlier wins, 0 to 1 in the second row; a longer run later on
  // beats a lone bracket at the start, 2 to 4 in the third.
  for (const Case& c : cases) {
    const std::optional<PartGroup> g = bracket_group_candidate(c.staves, symbols(c.symbols));
    ASSERT_EQ(g.has_value(), c.found) << c.symbols.size() << " symbols over " << c.staves;
    // Rows without a group stop here, before the optional is read.
    if (!g) continue;
    EXPECT_EQ(g->first, c.first);
    EXPECT_EQ(g->last, c.last);
    EXPECT_EQ(g->group_symbol, "bracket");
  }
}

// Streams are searched in order, and the search ends at the first time signature even when it has
// no usable number: a bare one, "x4" or 0 gives nothing, although the next stream may hold a good
// 4.
TEST(PageBeatType, OnlyTheFirstTimeSignatureIsRead) {
  EXPECT_EQ(page_beat_type({stream_of("clef_G2 timeSignature/8 note_8:C5")}), 8);
  // The first stream has no time signature, so the one in the second counts.
  EXPECT_EQ(page_beat_type({stream_of("clef_G2 note_4:C5"), stream_of("timeSignature/2")}), 2);
  EXPECT_EQ(page_beat_type({stream_of("timeSignature note_4:C5"), stream_of("timeSignature/4")}), std::nullopt);
  EXPECT_EQ(page_beat_type({stream_of("timeSignature/x4"), stream_of("timeSignature/4")}), std::nullopt);
  EXPECT_EQ(page_beat_type({stream_of("timeSignature/0")}), std::nullopt);
  // Only the field after the first slash is read.
  EXPECT_EQ(page_beat_type({stream_of("timeSignature/4/extra")}), 4);
  EXPECT_EQ(page_beat_type({}), std::nullopt);
}

// An enclosing group stands before the groups nested in it, whatever order
// they came in, so the writer numbers it first.
TEST(GroupOrder, FirstAscendingThenLastDescending) {
  // The same five groups take both roads, inserted one by one into a list kept in order and sorted
  // in one go, and the two must agree. From first part 1 the order is 1 to 3, 1 to 2, 1 to 1: the
  // widest comes first.
  std::vector<PartGroup> inserted;
  insert_group(inserted, {1, 2, "brace"});
  insert_group(inserted, {0, 0, "bracket"});
  insert_group(inserted, {1, 3, "bracket"});
  insert_group(inserted, {4, 5, "brace"});
  insert_group(inserted, {1, 1, "brace"});
  std::vector<PartGroup> sorted{
      {4, 5, "brace"}, {1, 2, "brace"}, {0, 0, "bracket"}, {1, 1, "brace"}, {1, 3, "bracket"}};
  sort_groups(sorted);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{0, 0}, {1, 3}, {1, 2}, {1, 1}, {4, 5}};
  for (const std::vector<PartGroup>* groups : {&inserted, &sorted}) {
    ASSERT_EQ(groups->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*groups)[i].first, expected[i].first) << i;
      EXPECT_EQ((*groups)[i].last, expected[i].second) << i;
    }
  }
  // Equal groups keep their order.
  std::vector<PartGroup> twins{{2, 3, "brace"}, {0, 1, "bracket"}, {2, 3, "bracket"}};
  sort_groups(twins);
  // The group 0 to 1 moves to the front, which leaves the twins at 1 and 2 with the brace still
  // ahead. A sort that is not stable could swap them.
  EXPECT_EQ(twins[1].group_symbol, "brace");
  EXPECT_EQ(twins[2].group_symbol, "bracket");
}

// One measure for each flag, numbered from 1 without regard to it, so a changed number can only
// come from the pass under test.
Part part_of(std::vector<bool> implicit) {
  Part p;
  for (std::size_t i = 0; i < implicit.size(); ++i) {
    Measure m;
    m.number = std::to_string(i + 1);
    m.implicit = implicit[i];
    p.measures.push_back(m);
  }
  return p;
}

std::vector<std::string> numbers(const Part& p) {
  std::vector<std::string> out;
  for (const Measure& m : p.measures) out.push_back(m.number);
  return out;
}

// Renumbering is decided for all parts together: a single part that does not open with an implicit
// measure leaves the numbers of the others alone too, as otherwise the same bar would have two
// numbers on one page.
TEST(PickupNumbering, AllPartsOpenWithAPickupOrNoneIsRenumbered) {
  std::vector<Part> all{part_of({true, false, false}), part_of({true, false})};
  number_from_pickup(all);
  EXPECT_EQ(numbers(all[0]), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(numbers(all[1]), (std::vector<std::string>{"0", "1"}));

  std::vector<Part> one_without{part_of({true, false}), part_of({false, false})};
  number_from_pickup(one_without);
  EXPECT_EQ(numbers(one_without[0]), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(numbers(one_without[1]), (std::vector<std::string>{"1", "2"}));

  // A part without measures has no pickup to open with, so it also blocks the renumbering.
  std::vector<Part> one_empty{part_of({true, false}), part_of({})};
  number_from_pickup(one_empty);
  EXPECT_EQ(numbers(one_empty[0]), (std::vector<std::string>{"1", "2"}));

  std::vector<Part> none;
  number_from_pickup(none);
  EXPECT_TRUE(none.empty());

  // the second half of a bar split by a repeat keeps its bar's number
  std::vector<Part> split{part_of({true, false, false, true, false})};
  number_from_pickup(split);
  // The implicit fourth measure repeats the 2 before it instead of counting on, and the next one
  // continues with 3.
  EXPECT_EQ(numbers(split[0]), (std::vector<std::string>{"0", "1", "2", "2", "3"}));
}

GeneratorContext context_with(std::vector<std::string> part_symbols) {
  GeneratorContext c;
  c.part_symbols = symbols(std::move(part_symbols));
  return c;
}

TEST(BuildScore, ThreeBracketedStavesGetOneBracketGroupAndValidate) {
  const std::vector<music::SymbolStream> staves{stream_of(kLine), stream_of(kLine), stream_of(kLine)};
  const Score score = build_page_document(context_with({"bracket", "bracket", "bracket"}), staves, "Hymn",
                                          std::vector<std::int32_t>{0, 0, -1}, false, std::nullopt, std::nullopt);
  EXPECT_EQ(score.work_title, "Hymn");
  ASSERT_TRUE(score.defaults);
  // The context holds no measured page, so the defaults are there but carry no scaling.
  EXPECT_FALSE(score.defaults->scaling);
  ASSERT_EQ(score.parts.size(), 3u);
  ASSERT_EQ(score.score_parts.size(), 3u);
  EXPECT_EQ(score.parts[2].id, "P3");
  // Three staves are no bracket pair, so the group comes from the run of brackets and spans parts
  // 0 to 2.
  ASSERT_EQ(score.part_groups.size(), 1u);
  EXPECT_EQ(score.part_groups[0].first, 0u);
  EXPECT_EQ(score.part_groups[0].last, 2u);
  ASSERT_EQ(score.part_sources.size(), 3u);
  // A part's source leads back to the staff it was built from, here the third.
  EXPECT_EQ(score.part_sources[2].index, 2u);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(score), "three bracketed staves"));
}

TEST(BuildScore, BracketPairAndEmptyPage) {
  // An unsung pair stays two parts; the bracket candidate is only looked
  // for off the pair path, so the bracket comes from the part-group rules.
  const std::vector<music::SymbolStream> pair{stream_of(kLine), stream_of(kLine)};
  const Score two = build_page_document(context_with({"bracket", "bracket"}), pair, "", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
  EXPECT_EQ(two.parts.size(), 2u);
  ASSERT_EQ(two.part_groups.size(), 1u);
  EXPECT_EQ(two.part_groups[0].first, 0u);
  EXPECT_EQ(two.part_groups[0].last, 1u);
  EXPECT_EQ(two.part_groups[0].group_symbol, "bracket");

  // A one-line staff with notes is a part; one read empty or with rests
  // only is none.
  const Score none = build_page_document(
      GeneratorContext{}, {}, "Empty", std::nullopt, std::nullopt,
      std::vector<music::SymbolStream>{
          stream_of("note_4:C5 note_4:C5 barline"), {}, stream_of("rest_2 rest_2 barline rest_1 barline")},
      std::nullopt);
  EXPECT_EQ(none.work_title, "Empty");
  // Of the three one-line staves only the first has notes, and the page has no other staves, so a
  // single percussion part makes up the score.
  ASSERT_EQ(none.parts.size(), 1u);
  ASSERT_EQ(none.score_parts.size(), 1u);
  EXPECT_EQ(none.score_parts[0].part_name, "Percussion");
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(none), "percussion only"));
}

TEST(BuildScore, LabelsNameOneStaffPartsOnly) {
  GeneratorContext c;
  // The fifth value ties a label to its staff, not its place in the list: "tenor I" comes first
  // here but names the second part.
  c.part_labels = {{0, {}, 0, "", 1, "  tenor   I "},
                   {0, {"Soprano"}, 0, "", 0, "S."},
                   {0, {}, 0, "", 0, "SOPRANO"},
                   {0, {}, 0, "", 2, "Piano"}};
  const std::vector<music::SymbolStream> staves{stream_of(kLine), stream_of(kLine), stream_of(kTwoStaff)};
  const Score score = build_page_document(c, staves, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(score.score_parts.size(), 3u);
  EXPECT_EQ(score.score_parts[0].part_name, "Soprano");
  EXPECT_TRUE(score.score_parts[0].name_from_page);
  // The label is tidied on the way in: outer blanks go, inner ones shrink to one, and the word
  // gets its capital.
  EXPECT_EQ(score.score_parts[1].part_name, "Tenor I");
  EXPECT_EQ(score.score_parts[2].part_name, "");  // a part of two staves
  // The "Piano" label points at this part, yet neither the name nor the flag is set.
  EXPECT_FALSE(score.score_parts[2].name_from_page);
}

}  // namespace
}  // namespace score_builder_test
}  // namespace kyv::musicxml
