// A page's printed bar numbers: where one is read, when they renumber the
// page, and what the numbering record keeps.
#include "pipeline/page_text/marks/bar_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/musicxml_schema.hpp"
#include "score/document.hpp"
#include "score_fixtures.hpp"

namespace kyv::pipeline::page_text::bar_number {
namespace {

namespace mx = score::musicxml_model;

// Two systems of one staff each: tops 200 and 500, left 100, unit 10.
const std::vector<StaffGeom> kStaffs = {{200, 240, 100, 1900, 10}, {500, 540, 100, 1900, 10}};
const std::vector<std::uint64_t> kPerSystem = {1, 1};

OtherLine number_line(double x, double y, std::string text) {
  OtherLine l;
  l.x = x;
  l.y = y;
  l.text = std::move(text);
  return l;
}

// A line 2 units above the system's top, at its left edge.
OtherLine above_system(std::size_t system, std::string text) {
  return number_line(100, kStaffs[system].top - 20, std::move(text));
}

struct PageRun {
  Numbering numbering;
  std::vector<std::string> numbers;  // the first part's measure numbers afterwards
  std::string verdict;
  std::string xml;
};

PageRun run(const std::vector<OtherLine>& lines, const std::vector<std::string>& numbers, std::size_t second_system) {
  mx::Document document = mx::Document::parse(fixtures::systems_xml(numbers, {second_system}));
  PageTextResult result;
  result.other = lines;
  config::PageTextDiagnostics diagnostics;
  diagnostics.bar_numbers_debug = true;
  PageRun r;
  ::testing::internal::CaptureStderr();
  anchor_bar_numbers_page({}, diagnostics, document, result, kStaffs, kPerSystem, r.numbering);
  r.verdict = ::testing::internal::GetCapturedStderr();
  for (const auto& m : document.parts.front().measures) r.numbers.push_back(m.number);
  r.xml = document.text();
  return r;
}

TEST(PageBarNumbers, OffsetsFromTwoAnchors) {
  struct Case {
    const char* name;
    int first_printed, second_printed, first_counted;
    int expect_first;  // the first measure's number afterwards
    std::int64_t offset;
    const char* verdict;
  } cases[] = {
      {"plus four", 5, 9, 1, 5, 4, "anchored, offset +4"},
      {"agrees", 1, 5, 1, 1, 0, "anchored, offset 0 \u2014 the count already agrees"},
      {"minus four", 1, 5, 5, 1, -4, "anchored, offset -4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageRun r =
        run({above_system(0, std::to_string(c.first_printed)), above_system(1, std::to_string(c.second_printed))},
            fixtures::numbers_from(c.first_counted, 8), 4);
    EXPECT_EQ(r.numbering.offset, c.offset);
    EXPECT_EQ(r.numbers.front(), std::to_string(c.expect_first));
    EXPECT_EQ(r.numbers.back(), std::to_string(c.expect_first + 7));
    EXPECT_EQ(r.numbering.counted, (std::vector<std::int64_t>{c.first_counted, c.first_counted + 4}));
    EXPECT_EQ(r.numbering.last_counted, c.first_counted + 7);
    EXPECT_NE(r.verdict.find(c.verdict), std::string::npos) << r.verdict;
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(r.xml, c.name));
  }
}

TEST(PageBarNumbers, UnvouchedAnchorsLeaveThePageCounted) {
  struct Case {
    const char* name;
    std::vector<OtherLine> lines;
    const char* verdict;
  } cases[] = {
      {"one anchor", {above_system(0, "5")}, "counted \u2014 1 anchor(s), 2 needed"},
      {"falling", {above_system(0, "9"), above_system(1, "7")}, "the anchors do not vouch for themselves"},
      {"two on one system", {above_system(0, "5"), above_system(0, "9")}, "the anchors do not vouch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageRun r = run(c.lines, fixtures::numbers_from(1, 8), 4);
    EXPECT_EQ(r.numbering.offset, std::nullopt);
    EXPECT_EQ(r.numbers, fixtures::numbers_from(1, 8));
    EXPECT_NE(r.verdict.find(c.verdict), std::string::npos) << r.verdict;
  }
}

// 5 over counted 1 and 7 over counted 5 would give measures 4 and 5 the
// numbers 8 and 7: the page counts two bars more than the print between
// them. The first number wins and the count runs on from it; the page's
// first bar is then as printed, so that a page that does not run on from
// the one before is still told.
TEST(PageBarNumbers, ALaterAnchorThePageCountsMoreBarsToCountsOn) {
  const PageRun r = run({above_system(0, "5"), above_system(1, "7")}, fixtures::numbers_from(1, 8), 4);
  EXPECT_EQ(r.numbering.offset, 4);
  EXPECT_EQ(r.numbers, fixtures::numbers_from(5, 8));
  EXPECT_NE(r.verdict.find("anchored, offset +4; the last 1 anchor(s) counted on"), std::string::npos) << r.verdict;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(r.xml, "counted on"));
  // three systems, a bar counted over on the first: neither later number
  // wins, as each would give a bar the number of one before it
  const std::vector<StaffGeom> staffs = {kStaffs[0], kStaffs[1], {800, 840, 100, 1900, 10}};
  mx::Document document = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 9), {4, 7}));
  PageTextResult result;
  result.other = {above_system(0, "29"), number_line(100, 480, "32"), number_line(100, 780, "35")};
  Numbering numbering;
  anchor_bar_numbers_page({}, {}, document, result, staffs, std::vector<std::uint64_t>{1, 1, 1}, numbering);
  EXPECT_EQ(numbering.offset, 28);
  std::vector<std::string> numbers;
  for (const auto& m : document.parts.front().measures) numbers.push_back(m.number);
  EXPECT_EQ(numbers, fixtures::numbers_from(29, 9));
}

// Three systems from counted 1, 5 and 8, printed 11, 1 and 18: the 1 (a 15
// that lost a digit) would number the page's first bar -3, so the other two
// number the page; with two systems the 11 is left alone, one short of
// what a page needs, and the record keeps just it for the collection.
TEST(PageBarNumbers, ANumberThatFallsBelowZeroIsMisread) {
  const std::vector<StaffGeom> staffs = {kStaffs[0], kStaffs[1], {800, 840, 100, 1900, 10}};
  mx::Document document = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 9), {4, 7}));
  PageTextResult result;
  result.other = {above_system(0, "11"), above_system(1, "1"), number_line(100, 780, "18")};
  Numbering numbering;
  anchor_bar_numbers_page({}, {}, document, result, staffs, std::vector<std::uint64_t>{1, 1, 1}, numbering);
  EXPECT_EQ(numbering.offset, 10);
  std::vector<std::string> numbers;
  for (const auto& m : document.parts.front().measures) numbers.push_back(m.number);
  EXPECT_EQ(numbers, fixtures::numbers_from(11, 9));

  const PageRun two = run({above_system(0, "11"), above_system(1, "1")}, fixtures::numbers_from(1, 8), 4);
  EXPECT_EQ(two.numbering.offset, std::nullopt);
  EXPECT_EQ(two.numbers, fixtures::numbers_from(1, 8));
  ASSERT_EQ(two.numbering.anchors.size(), 1u);
  EXPECT_EQ(two.numbering.anchors[0].printed, 11);
  EXPECT_NE(two.verdict.find("counted \u2014 1 anchor(s), 2 needed"), std::string::npos) << two.verdict;
}

// A number that breaks from the count by one digit small type is misread by,
// where the other numbers run on by it, takes the count's number; a break the
// digits cannot explain, or a digit one off (a bar lost is as likely), stands.
TEST(PageBarNumbers, ANumberOneMisreadDigitFromTheCountTakesTheCount) {
  const std::vector<StaffGeom> three = {kStaffs[0], kStaffs[1], {800, 840, 100, 1900, 10}};
  struct Case {
    const char* name;
    std::vector<const char*> printed;  // over systems 0, 1 (and 2)
    std::vector<std::string> numbers;  // afterwards; 11 bars, systems from bars 1, 6 (and 9)
    std::vector<std::int64_t> anchored;
    bool mended;
  } cases[] = {
      {"8 for 6", {"21", "28"}, fixtures::numbers_from(21, 11), {21, 26}, true},
      {"6 for 8", {"3", "6"}, fixtures::numbers_from(3, 11), {3, 8}, true},
      // read falling, so that the two do not vouch for each other as read
      {"3 for 8 in the tens", {"80", "35"}, fixtures::numbers_from(80, 11), {80, 85}, true},
      {"7 for 1", {"9", "74"}, fixtures::numbers_from(9, 11), {9, 14}, true},
      // one off: the page may have lost a bar; the print wins from system 1
      {"7 for 6", {"21", "27"}, {"21", "22", "23", "24", "25", "27", "28", "29", "30", "31", "32"}, {21, 27}, false},
      // two digits apart, and a digit more
      {"two digits", {"21", "38"}, {"21", "22", "23", "24", "25", "38", "39", "40", "41", "42", "43"}, {21, 38}, false},
      {"a digit more",
       {"5", "100"},
       {"5", "6", "7", "8", "9", "100", "101", "102", "103", "104", "105"},
       {5, 100},
       false},
      // 13 for 18 would fit the 23 after it, but one number against one
      // cannot say which of the two is misread
      {"the first of two",
       {"13", "23"},
       {"13", "14", "15", "16", "17", "23", "24", "25", "26", "27", "28"},
       {13, 23},
       false},
      // three systems: the third runs on from the second, so the first is misread
      {"the first of three", {"27", "26", "29"}, fixtures::numbers_from(21, 11), {21, 26, 29}, true},
      // the first and third agree, the second with neither
      {"the middle of three", {"21", "28", "29"}, fixtures::numbers_from(21, 11), {21, 26, 29}, true},
      {"the two disagree",
       {"21", "22", "29"},
       {"21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31"},
       {21, 22, 29},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool three_systems = c.printed.size() == 3;
    mx::Document document = mx::Document::parse(fixtures::systems_xml(
        fixtures::numbers_from(1, 11), three_systems ? std::vector<std::size_t>{5, 8} : std::vector<std::size_t>{5}));
    PageTextResult result;
    for (std::size_t s = 0; s < c.printed.size(); ++s)
      result.other.push_back(number_line(100, (s == 0 ? 200 : s == 1 ? 500 : 800) - 20, c.printed[s]));
    config::PageTextDiagnostics diagnostics;
    diagnostics.bar_numbers_debug = true;
    Numbering numbering;
    ::testing::internal::CaptureStderr();
    anchor_bar_numbers_page({}, diagnostics, document, result, three_systems ? three : kStaffs,
                            three_systems ? std::vector<std::uint64_t>{1, 1, 1} : kPerSystem, numbering);
    const std::string verdict = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> numbers;
    for (const auto& m : document.parts.front().measures) numbers.push_back(m.number);
    EXPECT_EQ(numbers, c.numbers);
    std::vector<std::int64_t> anchored;
    for (const Anchor& a : numbering.anchors) anchored.push_back(a.printed);
    EXPECT_EQ(anchored, c.anchored);
    EXPECT_EQ(verdict.find("a digit misread") != std::string::npos, c.mended) << verdict;
  }
}

TEST(PageBarNumbers, AFirstAnchorOnALaterSystemNumbersTheBarsBeforeIt) {
  // Three systems of two bars; numbers printed on systems 1 and 2 only, as
  // on a piece's first page. The bars of system 0 take the numbers that run
  // on to the first printed one.
  const std::vector<StaffGeom> staffs = {kStaffs[0], kStaffs[1], {800, 840, 100, 1900, 10}};
  struct Case {
    const char* name;
    const char *second, *third;  // printed over systems 1 and 2
    std::vector<std::string> numbers;
    std::int64_t offset;
    bool pickup;
  } cases[] = {
      {"later in the piece", "13", "15", {"11", "12", "13", "14", "15", "16"}, 10, false},
      // The pickup read as a whole bar: the count runs one ahead of the print.
      {"a pickup counted whole", "2", "4", {"0", "1", "2", "3", "4", "5"}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mx::Document document = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 6), {2, 4}));
    PageTextResult result;
    result.other = {number_line(100, 480, c.second), number_line(100, 780, c.third)};
    Numbering numbering;
    anchor_bar_numbers_page({}, {}, document, result, staffs, std::vector<std::uint64_t>{1, 1, 1}, numbering);
    EXPECT_EQ(numbering.offset, c.offset);
    std::vector<std::string> numbers;
    for (const auto& m : document.parts.front().measures) numbers.push_back(m.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(document.text().find("implicit=\"yes\"") != std::string::npos, c.pickup);
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(document.text(), c.name));
  }
}

TEST(PageBarNumbers, ANonNumericMeasure) {
  // Opening a system it empties the counted list; anywhere it makes the renumbering refuse.
  PageRun r = run({above_system(0, "5"), above_system(1, "9")}, {"1", "2", "3", "4", "5a", "6", "7", "8"}, 4);
  EXPECT_TRUE(r.numbering.counted.empty());
  EXPECT_EQ(r.numbering.offset, std::nullopt);
  r = run({above_system(0, "5"), above_system(1, "9")}, {"1", "2", "3a", "4", "5", "6", "7", "8"}, 4);
  EXPECT_EQ(r.numbering.counted, (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(r.numbering.offset, std::nullopt);
  EXPECT_EQ(r.numbers[0], "1");
  EXPECT_EQ(r.numbering.last_counted, 8);
}

TEST(PageBarNumbers, WhichLinesAnchor) {
  struct Case {
    OtherLine line;
    bool anchors;
  } cases[] = {
      {number_line(100, 180, " 12 "), true}, {number_line(100, 180, "1234"), false},
      {number_line(100, 180, "12a"), false}, {number_line(100, 180, ""), false},
      {number_line(60, 180, "12"), false},   // 4 units left of the edge
      {number_line(80, 180, "12"), true},    // 2 units left
      {number_line(100, 198, "12"), false},  // 0.2 units above the top
      {number_line(100, 135, "12"), false},  // 6.5 units above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text + " at " + std::to_string(c.line.x) + "," + std::to_string(c.line.y));
    PageTextResult result;
    result.other = {c.line};
    const std::vector<Anchor> anchors = printed_bar_anchors(result, kStaffs, kPerSystem);
    EXPECT_EQ(anchors.size(), c.anchors ? 1u : 0u);
    if (c.anchors && !anchors.empty()) {
      EXPECT_EQ(anchors[0], (Anchor{0, 12}));
    }
  }
}

TEST(PageBarNumbers, SystemRangesAndSmallHelpers) {
  EXPECT_EQ(system_ranges(kStaffs, {1, 0, 1}), (std::vector<SystemRange>{{0, 1}, {1, 2}}));
  EXPECT_EQ(system_ranges(kStaffs, {3}), (std::vector<SystemRange>{{0, 2}}));
  EXPECT_TRUE(system_ranges({}, {}).empty());
  const std::vector<OffsetEntry> entries = {{5, 2}, {9, -1}};
  EXPECT_EQ(offset_at(entries, 4), 0);
  EXPECT_EQ(offset_at(entries, 5), 2);
  EXPECT_EQ(offset_at(entries, 12), -1);
  EXPECT_EQ(signed_number_text(2), "+2");
  EXPECT_EQ(signed_number_text(0), "0");
  EXPECT_EQ(signed_number_text(-3), "-3");
}

}  // namespace
}  // namespace kyv::pipeline::page_text::bar_number
