// Bar numbers chained from page to page of a collection, the stretches where
// plate and count disagree, and the folio chain.
#include "pipeline/page_text/collection_numbers.hpp"

#include <gtest/gtest.h>

#include "support/musicxml_schema.hpp"
#include "score/document.hpp"
#include "score_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;
using bar_number::Anchor;
using bar_number::Numbering;

// Builds one numbered page whose MusicXML counts its measures from 1, whatever the numbering says
// is printed. The caller keeps the two in step by passing the same measure count to both.
NumberSegment segment(std::uint64_t page, Numbering numbering, int measures) {
  NumberSegment s;
  s.numbered = true;
  s.numbering = std::move(numbering);
  s.page = page;
  // The second system starts after half the measures: 12 give a break at 6, so that system begins
  // with bar 7, the second counted start in anchored_to_twelve().
  s.musicxml = fixtures::systems_xml(fixtures::numbers_from(1, measures), {static_cast<std::size_t>(measures / 2)});
  return s;
}

// Anchored by its own numbers (1 and 7 over counted 1 and 7), last bar 12.
Numbering anchored_to_twelve() { return {{{0, 1}, {1, 7}}, {1, 7}, 12, 0}; }
// One printed number over the first system, counted from 1.
Numbering lone(std::int64_t printed, int measures) {
  // For lone(13, 8) this is 13 printed on system 0, systems counted from 1 and 5, and a last bar
  // of 8. The final member stays empty where anchored_to_twelve() has 0: one number has not yet
  // settled an offset.
  return {{{0, printed}}, {1, measures / 2 + 1}, measures, std::nullopt};
}

// Returns the measure numbers of the first part, so a score with two parts is compared here by its
// first part alone. The score must have at least one part.
std::vector<std::string> numbers_of(const std::string& xml) {
  std::vector<std::string> out;
  const mx::Document document = mx::Document::parse(xml);
  for (const auto& m : document.parts.front().measures) out.push_back(m.number);
  return out;
}

// Runs the chaining on the caller's documents in place, so their MusicXML may differ afterwards,
// and returns what was logged meanwhile.
std::string chain(std::vector<DocumentNumber>& numbers) {
  config::PageTextDiagnostics diagnostics;
  diagnostics.bar_numbers_debug = true;
  ::testing::internal::CaptureStderr();
  // GoogleTest allows one stderr capture at a time, so the call sits directly between starting the
  // capture and collecting it.
  chain_over_numbers(diagnostics, numbers);
  return ::testing::internal::GetCapturedStderr();
}

TEST(CollectionNumbers, ALoneNumberThatContinuesThePageBeforeShiftsThePage) {
  std::vector<DocumentNumber> numbers(1);
  // Page 1 ends at 12, so page 2's printed 13 continues it: 13 - 1 gives offset +12. That moves
  // page 2's last bar from 8 to 20, and page 3's 21 fits in turn with offset +20. Page 3 can chain
  // only because page 2 was shifted first.
  numbers[0].segments = {segment(1, anchored_to_twelve(), 12), segment(2, lone(13, 8), 8), segment(3, lone(21, 4), 4)};
  const std::string log = chain(numbers);
  EXPECT_EQ(numbers_of(numbers[0].segments[1].musicxml), fixtures::numbers_from(13, 8));
  EXPECT_EQ(numbers_of(numbers[0].segments[2].musicxml), fixtures::numbers_from(21, 4));
  EXPECT_EQ(numbers_of(numbers[0].segments[0].musicxml), fixtures::numbers_from(1, 12));
  EXPECT_NE(log.find("page 2 systems [0, 0] lone anchor 13 -> chained, offset +12 (the page before runs to 12)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("lone anchor 21 -> chained, offset +20 (the page before runs to 20)"), std::string::npos) << log;
  // The shifted page was written anew, so it is checked against the MusicXML schema as well as by
  // its numbers.
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(numbers[0].segments[1].musicxml, "shifted page"));
}

// A lone printed number numbers its page as printed even where the page
// before predicts another bar: the disagreement is the merge's to report, and
// every later bar keeps the number the print gives it.
TEST(CollectionNumbers, ALoneNumberNumbersItsPageAsPrinted) {
  // One row is a pair of pages, 12 and 8 bars long, with the numbers each should carry after
  // chaining.
  struct Case {
    const char* name;
    Numbering first, second;
    std::vector<std::string> first_numbers, second_numbers;
    std::vector<std::string> implicit;  // the first page's first measure, in each of its two parts
    // The text is looked for anywhere in the log, and an empty one is found in any log, so such a
    // row checks the scores alone.
    const char* log;
  } cases[] = {
      {"another bar than the page before predicts",
       anchored_to_twelve(),
       lone(20, 8),
       fixtures::numbers_from(1, 12),
       fixtures::numbers_from(20, 8),
       {"", ""},
       "page 2 systems [0, 0] lone anchor 20 -> printed, the page before predicts another bar, offset +19 (the page "
       "before runs to 12)"},
      {"nothing anchored before",
       lone(1, 12),
       lone(13, 8),
       fixtures::numbers_from(1, 12),
       fixtures::numbers_from(13, 8),
       {"", ""},
       "lone anchor 13 -> chained, offset +12 (the page before runs to 12)"},
      // The second system prints 6 where the count says 7: the first bar is a
      // pickup the reading took for a whole bar.
      {"a pickup shown by the next system",
       {{{1, 6}}, {1, 7}, 12, std::nullopt},
       lone(12, 8),
       fixtures::numbers_from(0, 12),
       fixtures::numbers_from(12, 8),
       {"yes", "yes"},
       "page 1 systems [0, 0] lone anchor 6 -> printed, offset -1 (no anchored page before it)"},
      // The second system's 17 read as 1: counting back from it would
      // number the first bar -3, so the first system's 20 numbers the page.
      {"a later number that falls below an earlier one",
       anchored_to_twelve(),
       {{{0, 20}, {1, 1}}, {1, 5}, 8, std::nullopt},
       fixtures::numbers_from(1, 12),
       fixtures::numbers_from(20, 8),
       {"", ""},
       "page 2 systems [0, 0] lone anchor 20 -> printed, the page before predicts another bar, offset +19"},
      // Both numbers could be the print's: the page keeps its count.
      {"two falling numbers that both fit",
       anchored_to_twelve(),
       {{{0, 20}, {1, 15}}, {1, 5}, 8, std::nullopt},
       fixtures::numbers_from(1, 12),
       fixtures::numbers_from(1, 8),
       {"", ""},
       ""},
      // Counting back from 2 on the second system would number the first bar -2.
      {"a number that counts back below 0",
       anchored_to_twelve(),
       {{{1, 2}}, {1, 5}, 8, std::nullopt},
       fixtures::numbers_from(1, 12),
       fixtures::numbers_from(1, 8),
       {"", ""},
       "lone anchor 2 -> counted (a bar before it would be numbered below 0)"},
  };
  // An offset is the printed number less the counted one. In the pickup row, 6 printed over
  // counted 7 gives -1: page 1 runs from 0 to 11, and page 2's printed 12 continues it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DocumentNumber> numbers(1);
    numbers[0].segments = {segment(1, c.first, 12), segment(2, c.second, 8)};
    // The first page is replaced by a score with two parts, because the renumbering and the
    // implicit mark have to reach both of them.
    numbers[0].segments[0].musicxml = fixtures::systems_xml(fixtures::numbers_from(1, 12), {6}, 2);
    const std::string log = chain(numbers);
    EXPECT_EQ(numbers_of(numbers[0].segments[0].musicxml), c.first_numbers);
    EXPECT_EQ(numbers_of(numbers[0].segments[1].musicxml), c.second_numbers);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    const mx::Document first = mx::Document::parse(numbers[0].segments[0].musicxml);
    std::vector<std::string> implicit;
    // An absent attribute is recorded as an empty string, so {"", ""} stands for a first measure
    // not marked implicit in either part.
    for (const auto& part : first.parts)
      implicit.push_back(first.attribute_of(part.measures.front().element, "implicit").value_or(""));
    EXPECT_EQ(implicit, c.implicit);
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(numbers[0].segments[0].musicxml, "first page"));
  }
}

TEST(CollectionNumbers, AnAgreeingLoneNumberKeepsThePageAndTheChain) {
  std::vector<DocumentNumber> numbers(1);
  NumberSegment second = segment(2, lone(13, 8), 8);
  // The page is set up as already numbered from 13. Score, counted starts and last bar must agree:
  // 1, 5 and 8 each moved by 12 give 13, 17 and 20.
  second.musicxml = fixtures::systems_xml(fixtures::numbers_from(13, 8), {4});
  second.numbering.counted = {13, 17};
  second.numbering.last_counted = 20;
  numbers[0].segments = {segment(1, anchored_to_twelve(), 12), std::move(second), segment(3, lone(21, 4), 4)};
  // Copied before the run because chaining edits the segments in place. The whole text is
  // compared, so an offset of 0 must leave the score exactly as it was.
  const std::string before = numbers[0].segments[1].musicxml;
  const std::string log = chain(numbers);
  EXPECT_EQ(numbers[0].segments[1].musicxml, before);
  EXPECT_NE(log.find("lone anchor 13 -> chained, offset +0"), std::string::npos) << log;
  // A page that needed no shift still carries the chain on: its last bar, 20, predicts the 21 of
  // page 3.
  EXPECT_NE(log.find("lone anchor 21 -> chained, offset +20 (the page before runs to 20)"), std::string::npos) << log;
}

TEST(CollectionNumbers, DisagreementsAndTheFolioChain) {
  // Between the two anchors the print rises by 4, from 5 to 9, and the count by 3, from 1 to 4, so
  // the span over systems 0 to 1 differs by 1. With a count of 5 both rise by 4 and no span is
  // left.
  EXPECT_EQ(anchor_disagreements({{0, 5}, {1, 9}}, {1, 4}), (std::vector<DisagreementSpan>{{0, 1, 1}}));
  EXPECT_TRUE(anchor_disagreements({{0, 5}, {1, 9}}, {1, 5}).empty());

  // Sheet 1 has folio 3 and sheet 2 folio 4, so both give offset 2. The 2 in front of the
  // numbering is added to its system indices: anchors on systems 0 and 1 are reported on 2 and 3.
  SheetNumbering one{1, 3, true, {{2, {{{0, 5}, {1, 9}}, {1, 4}, 8, std::nullopt}}}};
  SheetNumbering two{2, 4, true, {}};
  std::vector<DocumentNumber> none;
  config::PageTextDiagnostics diagnostics;
  diagnostics.page_numbers_debug = true;
  ::testing::internal::CaptureStderr();
  CollectionNumbering result = collection_numbering({}, diagnostics, {one, two}, none);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.folio_offset, 2);
  EXPECT_EQ(result.folios, (std::vector<std::optional<std::int64_t>>{3, 4}));
  EXPECT_EQ(log, "page-numbers: 2 sheet(s) read [1:3 2:4] -> one offset, 2\n");
  ASSERT_EQ(result.disagreements.size(), 1u);
  EXPECT_EQ(result.disagreements[0].page, 1);
  EXPECT_EQ(result.disagreements[0].anchors, (std::vector<Anchor>{{2, 5}, {3, 9}}));
  EXPECT_EQ(result.disagreements[0].spans, (std::vector<DisagreementSpan>{{2, 3, 1}}));
  EXPECT_TRUE(result.readings.empty());

  // Now the offsets are 3 - 1 = 2 and 5 - 2 = 3. Without a common one, both sheets lose their
  // folio, including the one that was unchanged.
  two.folio = 5;
  result = collection_numbering({}, {}, {one, two}, none);
  EXPECT_EQ(result.folio_offset, std::nullopt);
  EXPECT_EQ(result.folios, (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
  // A single sheet gives no offset, although its own numbers would make 2: nothing confirms it.
  result = collection_numbering({}, {}, {one}, none);
  EXPECT_EQ(result.folio_offset, std::nullopt);
}

TEST(CollectionNumbers, ReadingsOnePerRecord) {
  // The first record has no lines and still yields an empty Heading, so a reading's index is that
  // of its record.
  std::vector<DocumentNumber> numbers(2);
  numbers[1].has_lines = true;
  numbers[1].page = 4;
  numbers[1].bounds = {100, 200, 0, 1000};
  OtherLine heading;
  heading.x = 500;
  heading.y = 150;
  heading.y0 = 140;
  heading.y1 = 160;
  heading.x0 = 400;
  heading.x1 = 600;
  // The reading takes the number out of the title text and keeps it as a string.
  heading.text = "No. 5 Ave verum";
  numbers[1].lines = {heading};
  const CollectionNumbering result = collection_numbering({}, {}, {}, numbers);
  ASSERT_EQ(result.readings.size(), 2u);
  EXPECT_EQ(result.readings[0], Heading{});
  EXPECT_EQ(result.readings[1].number, "5");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
