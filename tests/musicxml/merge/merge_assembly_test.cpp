// The merged parts filled page by page: printed bar numbers and what keeps
// them, widths in page 1's scale, padding measures, the report lines, and
// the final bar numbering.
#include "musicxml/merge/merge_assembly.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/merge/merge.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_assembly_test {
namespace {

using kyv::musicxml::testing::bar_numbers_of;
using kyv::musicxml::testing::markup;
using kyv::musicxml::testing::merge_texts;
using kyv::musicxml::testing::page_score;
using kyv::musicxml::testing::page_text;
using kyv::musicxml::testing::PagePlan;
using Numbers = std::vector<std::int64_t>;

TEST(MeasureAssembly, ListText) {
  EXPECT_EQ(list_text({}), "[]");
  EXPECT_EQ(list_text({3, 3, 2}), "[3, 3, 2]");
}

TEST(MeasureAssembly, PrintedBarNumbersAndWhetherTheyStand) {
  // A null entry stands for a measure without a number attribute, which is a different case from a
  // number that cannot be read.
  const auto part = [](std::vector<const char*> numbers) {
    std::string out = "<part>";
    for (const char* n : numbers)
      out += n == nullptr ? std::string("<measure/>") : std::string("<measure number=\"") + n + "\"/>";
    return xml::parse(out + "</part>");
  };
  // The function takes pointers, so the parts have to outlive the call; the temporary lists passed
  // below live to the end of each full expression, which is long enough.
  const auto read = [](const std::vector<xml::Element>& parts) {
    std::vector<const xml::Element*> pointers;
    for (const xml::Element& p : parts) pointers.push_back(&p);
    return printed_bar_numbers(pointers);
  };
  // Blanks and line ends round a number are dropped. One measure without a number, or with one
  // that is not made of digits alone, costs the page its whole answer, not just that entry.
  EXPECT_EQ(read({part({"1", " 2\n", "3"})}), (Numbers{1, 2, 3}));
  EXPECT_EQ(read({part({"1", nullptr})}), std::nullopt);
  EXPECT_EQ(read({part({"1", "2a"})}), std::nullopt);
  // This value would still fit in 64 bits, yet it is refused while the 18 digits of the next case
  // are read: the limit lies in the count of digits, which rules out overflow before any
  // conversion.
  EXPECT_EQ(read({part({"1", "1234567890123456789"})}), std::nullopt);
  EXPECT_EQ(read({part({"123456789012345678"})}), (Numbers{123456789012345678}));
  // A part no longer than the numbers so far is not read; once one fails, no
  // later part is.
  EXPECT_EQ(read({part({"5", "6"}), part({"x", "y"}), part({"7", "8", "9"})}), (Numbers{7, 8, 9}));
  // In the case above, the part with x and y has two measures against two numbers already read, so
  // it is passed over. Here it has two against one, so it is read and fails, and the readable
  // third part no longer helps.
  EXPECT_EQ(read({part({"5"}), part({"x", "y"}), part({"7", "8", "9"})}), std::nullopt);

  struct Case {
    std::optional<Numbers> numbers;
    std::optional<std::int32_t> provenance;
    bool keep;
  };
  // Provenance 0 and 2 drop the numbers and 1 and 3 keep them, even where they read 1, 2, 3.
  // Without provenance the numbers themselves decide: a plain count from 1 says nothing about the
  // print and goes, so {1} is dropped, while {3}, {1, 2, 4} and {2, 1} stay. With a provenance of
  // 9, {5, 6, 7} stays as it would without one.
  const Case cases[] = {
      {Numbers{1, 2, 3}, std::nullopt, false},
      {Numbers{5, 6, 7}, std::nullopt, true},
      {Numbers{1, 2, 4}, std::nullopt, true},
      {Numbers{1}, std::nullopt, false},
      {Numbers{3}, std::nullopt, true},
      {Numbers{0, 1, 2}, 0, false},
      {Numbers{5, 6, 7}, 2, false},
      {Numbers{1, 2, 3}, 1, true},
      {Numbers{1, 2, 3}, 3, true},
      {std::nullopt, 0, false},
      {Numbers{5, 6, 7}, 9, true},
      {Numbers{2, 1}, std::nullopt, true},
  };
  for (const Case& c : cases) EXPECT_EQ(keeps_printed_numbers(c.numbers, c.provenance), c.keep);
}

TEST(MeasureAssembly, WidthsInPageOnesScale) {
  const double factor = 7.5 / 7;
  // 200 * 7.5 / 7 is written with the digits a double needs, while 140 * 7.5 / 7 comes out as
  // plain 150 without a decimal point.
  EXPECT_EQ(rescaled_width("200", factor), "214.28571428571428");
  EXPECT_EQ(rescaled_width(" 140 ", factor), "150");
  // Text that is no finite decimal number comes back unchanged: hexadecimal with or without a
  // sign, a value beyond the range of a double, and nan, which a lenient number parser would
  // accept.
  for (const char* kept : {"", "0x10", "-0X1", "wide", "1e999", "nan"}) EXPECT_EQ(rescaled_width(kept, factor), kept);

  PagePlan first;
  first.width = 200;
  PagePlan second = first;
  second.millimeters = 7.5;
  second.first_number = 3;
  // Page 1 sets the scale, so its own widths stay as written and page 2's are multiplied by 7.5 /
  // 7. Both measures of page 2 change, not just its first.
  const xml::Element merged = xml::parse(merge_texts({page_text(first), page_text(second)}));
  std::vector<std::string> widths;
  for (const xml::Element& m : xml::children_named(xml::children_named(merged, "part")[0], "measure"))
    widths.push_back(*xml::attribute(m, "width"));
  EXPECT_EQ(widths, (std::vector<std::string>{"200", "200", "214.28571428571428", "214.28571428571428"}));
  // With equal scales the factor is 1, and the text must come back as 200, without a trace of the
  // calculation.
  second.millimeters = 7;
  const xml::Element same = xml::parse(merge_texts({page_text(first), page_text(second)}));
  EXPECT_EQ(*xml::attribute(xml::children_named(xml::children_named(same, "part")[0], "measure")[3], "width"), "200");
}

// The padding measure of the alto, absent from page 2, at its first index
// there; page 1's alto ends with the given measure.
TEST(MeasureAssembly, PaddingLengths) {
  const auto measure = [](const std::string& attributes, const std::string& notes, const char* width = nullptr) {
    std::string out = "<measure number=\"1\"";
    if (width != nullptr) out += std::string(" width=\"") + width + "\"";
    out += ">";
    if (!attributes.empty()) out += "<attributes>" + attributes + "</attributes>";
    return out + notes + "</measure>";
  };
  const auto note = [](const std::string& d) { return "<note><rest/><duration>" + d + "</duration></note>"; };
  const auto div = [](const std::string& d) { return "<divisions>" + d + "</divisions>"; };
  const auto time = [](const char* beats, const char* type) {
    return std::string("<time><beats>") + beats + "</beats><beat-type>" + type + "</beat-type></time>";
  };
  // alto_one sets the divisions, and in some cases the meter, that the padding has to be written
  // in. soprano_two is what page 2 does print, and so the first source for the length of the bar.
  struct Case {
    const char* what;
    std::string soprano_one, alto_one, soprano_two;
    std::string padding;
  };
  const auto rest = [](const char* d) {
    return std::string("<note><rest measure=\"yes\"></rest><duration>") + d + "</duration><voice>1</voice></note>";
  };
  // Notes on page 2 give the length in quarters, which is then written in the alto's divisions: 8
  // at divisions 2 is four quarters, so 16 at divisions 4; 7 at divisions 3 becomes 14/3 at
  // divisions 2, written as 5. Without notes the alto's meter serves: 6/8 is three quarters, 6 at
  // divisions 2. With neither, the measure stays without a rest. In the overflow cases
  // 4611686018427387904 is 2 to the power 62, so a further factor of 4 leaves the signed 64-bit
  // range.
  const std::vector<Case> cases = {
      {"divisions 2 against 4", measure(div("2"), note("8")), measure(div("4"), note("16")), measure("", note("8")),
       "<measure>" + rest("16") + "</measure>"},
      {"divisions 3 against 2", measure(div("3"), note("7")), measure(div("2"), note("4")), measure("", note("7")),
       "<measure>" + rest("5") + "</measure>"},
      {"3/4 at divisions 8", measure(div("8"), note("24")), measure(div("8") + time("3", "4"), note("24")),
       measure("", ""), "<measure>" + rest("24") + "</measure>"},
      {"6/8 at divisions 2", measure(div("2"), note("6")), measure(" <divisions> 2 </divisions>" + time("6", "8"), ""),
       measure("", ""), "<measure>" + rest("6") + "</measure>"},
      {"no time", measure(div("2"), note("6")), measure(div("2"), note("6")), measure("", ""), "<measure></measure>"},
      {"the width of the first part that has one", measure(div("2"), note("8")), measure(div("2"), note("8")),
       measure("", note("8"), "123.5"), "<measure width=\"123.5\">" + rest("8") + "</measure>"},
      // Numbers at the ends of the 64-bit range give no length.
      {"a length that does not fit", measure(div("1"), note("4611686018427387904")), measure(div("4"), note("4")),
       measure("", note("4611686018427387904")), "<measure></measure>"},
      {"divisions out of range", measure(div("1"), note("4")), measure(div("1e300") + time("4", "4"), ""),
       measure("", ""), "<measure></measure>"},
      {"a bar out of range", measure(div("1"), note("4")), measure(div("4611686018427387904") + time("4", "1"), ""),
       measure("", ""), "<measure></measure>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string one =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name/></score-part><score-part "
        "id=\"P2\"><part-name/></score-part></part-list><part id=\"P1\">" +
        c.soprano_one + "</part><part id=\"P2\">" + c.alto_one + "</part></score-partwise>";
    // Page 2 has neither a part P2 nor a part list, so the alto's second measure can come from the
    // merge alone.
    const std::string two = "<score-partwise><part id=\"P1\">" + c.soprano_two + "</part></score-partwise>";
    MergeReport report;
    const xml::Element merged =
        xml::parse(merge_pages({one, two}, report, {}, {}, {}, {}, {}, std::nullopt, std::nullopt));
    const auto alto = xml::children_named(xml::children_named(merged, "part")[1], "measure");
    // One measure from each page; the check has to stop the test here, because alto[1] is read
    // next.
    ASSERT_EQ(alto.size(), 2u);
    xml::Element padding = alto[1];
    // The number comes from the numbering pass, which the BarNumbering tests cover; left in place
    // it would have to be repeated in each expected text.
    xml::remove_attribute(padding, "number");
    // The page-start mark and the hidden staff come from later passes.
    std::erase_if(padding.children, [](const xml::Node& n) {
      return n.is_element() && (n.element.name == "print" || n.element.name == "attributes");
    });
    EXPECT_EQ(markup(padding), c.padding);
  }
}

// Parts that only some pages print, and parts of different lengths on one
// page, are padded to the page's longest part.
TEST(MeasureAssembly, PaddingAndTheReportLines) {
  PagePlan three;
  three.names = {"Soprano", "Alto", "Tenor"};
  PagePlan two = three;
  two.names = {"Soprano", "Alto"};
  PagePlan six = three;
  six.measures = 6;
  Score uneven = page_score(six);
  // The first part now has four bars where the others have six, so page 4 needs two padding
  // measures although no part is absent from it.
  uneven.parts[0].measures.resize(4);
  const std::vector<std::string> pages = {page_text(three), page_text(three), page_text(two), write_musicxml(uneven)};

  MergeReport report;
  const std::string text = merge_pages(pages, report, {}, {}, {}, {}, {}, std::nullopt, std::nullopt);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "padded"));
  // The part matching reconciles the pages first; page 3 then prints no tenor.
  EXPECT_EQ(report.messages,
            (std::vector<std::string>{
                "pages disagree on part structure (staves per page: [3, 3, 2, 3]); reconciling to 3 canonical part(s) "
                "of one staff each, matched by clef and pitch range. No measure is dropped.",
                "page 1 (3 part(s), 2 measure(s))", "page 2 (3 part(s), 2 measure(s))",
                "page 3 (2 part(s), 2 measure(s), 2 padding)", "page 4 (3 part(s), 6 measure(s), 2 padding)"}));
  const xml::Element merged = xml::parse(text);
  const auto parts = xml::children_named(merged, "part");
  // The pages' longest parts add up to 2 + 2 + 2 + 6 = 12, and each part has to reach that length,
  // whichever pages it was printed on.
  for (const xml::Element& part : parts) EXPECT_EQ(xml::children_named(part, "measure").size(), 12u);
  // Indexes count through the whole piece: 4 is the first bar of page 3, where the tenor is
  // missing, and 11 is the last bar of page 4, where the soprano had been cut short.
  const auto tenor = xml::children_named(parts[2], "measure");
  EXPECT_THAT(markup(tenor[4]), ::testing::HasSubstr("<rest measure=\"yes\"></rest><duration>4</duration>"));
  EXPECT_THAT(markup(xml::children_named(parts[0], "measure")[11]), ::testing::HasSubstr("<rest measure=\"yes\">"));

  // Without a clef on page 3 the matching declines and parts align by index.
  std::string clefless = page_text(two);
  // The search text leaves the tag open so that a clef with attributes is found too. The 7 is the
  // length of the closing tag, which has to go with the rest or the page would no longer parse.
  for (std::size_t at; (at = clefless.find("<clef")) != std::string::npos;)
    clefless.erase(at, clefless.find("</clef>", at) + 7 - at);
  MergeReport by_index;
  const std::string aligned =
      merge_pages({pages[0], pages[1], clefless, pages[3]}, by_index, {}, {}, {}, {}, {}, std::nullopt, std::nullopt);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(aligned, "aligned by index"));
  ASSERT_FALSE(by_index.messages.empty());
  EXPECT_EQ(by_index.messages[0],
            "part counts differ across pages: [3, 3, 2, 3]. Usually a system-grouping error on a page (issue #56). "
            "No measure is dropped: parts align by index and missing ones get padding measures.");

  // Two pages with the same parts. The line on part counts has to be absent, whatever else the
  // report holds, hence the matcher over the whole list and not a look at its first entry.
  MergeReport same;
  merge_pages({pages[0], pages[1]}, same, {}, {}, {}, {}, {}, std::nullopt, std::nullopt);
  EXPECT_THAT(same.messages, ::testing::Not(::testing::Contains(::testing::StartsWith("part counts differ"))));
}

TEST(MeasureAssembly, APartThatPage1LacksStartsWithPadding) {
  // The merged tree comes in with both parts present but empty; the assembly then fills them from
  // the pages, matching by id.
  xml::Element merged = xml::parse("<score-partwise><part id=\"P1\"/><part id=\"P2\"/></score-partwise>");
  const std::vector<xml::Element> pages = {
      xml::parse("<score-partwise><part id=\"P1\"><measure><attributes><divisions>2</divisions></attributes><note>"
                 "<duration>8</duration></note></measure></part></score-partwise>"),
      xml::parse("<score-partwise><part id=\"P1\"><measure/></part><part id=\"P2\"><measure/></part></score-partwise>"),
  };
  std::vector<std::string> messages;
  const MeasureAssembly a = assemble_measures(merged, pages, {1, 2}, {{}, {}}, {}, false, messages);
  EXPECT_EQ(a.starts_with_padding, (std::vector<bool>{false, true}));
  // One row for each part and one flag for each measure. Only the second part's first measure was
  // made up; its second comes from page 2, where the part is printed.
  EXPECT_EQ(a.padding, (std::vector<std::vector<bool>>{{false, false}, {true, false}}));
  EXPECT_EQ(a.page_starts, (std::vector<PageStart>{{0, 0}, {1, 1}}));
  EXPECT_EQ(a.bar_numbers, (std::vector<BarNumberRecord>(2)));
  // Neither of the second part's measures states divisions, so it has no value here. The first
  // part's 2 is not lent to it.
  EXPECT_EQ(a.first_divisions, (std::vector<std::optional<std::int64_t>>{2, std::nullopt}));
}

// A cut bar joined across a page start: the records and padding flags of
// the measure that went are gone too.
TEST(MeasureAssembly, JoinedBarsShiftTheRecords) {
  PagePlan first;
  first.beats = "3";
  Score one = page_score(first);
  Score two = one;
  // Under three beats, the last bar of page 1 keeps one beat and the first bar of page 2 gets two.
  // Together they make exactly one full bar, which is what marks them as a single bar cut in two.
  for (Part& p : one.parts) std::get<Note>(p.measures[1].elements.back()).duration = 1;
  for (Part& p : two.parts) {
    std::get<Note>(p.measures[0].elements.back()).duration = 2;
    // Page 2 prints 2 and 3, so its bars carry on the number of the cut bar. If the record of the
    // removed measure stayed behind, it would put 2 on the measure that follows the join, and the
    // result would read 1, 2, 2.
    p.measures[0].number = "2";
    p.measures[1].number = "3";
  }
  // The second part ends one bar early and is padded at index 3. When the join takes out index 2,
  // the padding flag has to move down with its measure.
  two.parts[1].measures.pop_back();
  MergeReport report;
  const std::string text =
      merge_pages({write_musicxml(one), write_musicxml(two)}, report, {}, {}, {}, {}, {}, std::nullopt, std::nullopt);
  EXPECT_THAT(report.messages,
              ::testing::Contains("measures 2 and 3 are one bar the recognizer cut at a system break; joined"));
  // Two pages of two bars give four measures, and the join leaves three in each of the four parts,
  // the padded one included.
  EXPECT_EQ(bar_numbers_of(xml::parse(text)), std::vector<std::vector<std::string>>(4, {"1", "2", "3"}));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "joined"));
}

TEST(BarNumbering, OneSequenceForThePiece) {
  // The given attributes go on the first measure alone. The sixth is marked implicit so that the
  // end of the test can see the mark removed, and the width shows where a new number lands among
  // existing attributes.
  const auto parts_of = [](std::size_t n, const std::string& first_attributes) {
    std::string out = "<score-partwise>";
    for (int p = 0; p < 2; ++p) {
      out += "<part>";
      for (std::size_t i = 0; i < n; ++i)
        out += "<measure" + (i == 0 ? first_attributes : std::string(i == 5 ? " implicit=\"yes\"" : "")) +
               " width=\"9\"/>";
      out += "</part>";
    }
    return xml::parse(out + "</score-partwise>");
  };
  const auto numbered = [&](const std::string& first, std::vector<BarNumberRecord> records,
                            std::vector<std::int32_t> provenance, std::size_t n = 20) {
    xml::Element root = parts_of(n, first);
    // The numbering rewrites the tree in place, so each call starts from a freshly built one.
    number_bars(root, records, provenance);
    return root;
  };
  const auto count = [](std::int64_t from, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(from + static_cast<std::int64_t>(i)));
    return out;
  };
  const std::vector<BarNumberRecord> plain(20);
  struct Case {
    const char* what;
    std::string first;
    std::vector<BarNumberRecord> records;
    std::vector<std::int32_t> provenance;
    std::vector<std::string> numbers;
  };
  // A number kept from the print takes over the count from its own measure on: index 20 is measure
  // 21, so 1 to 20 is followed by 40 to 44.
  std::vector<BarNumberRecord> kept_40(25);
  kept_40[20] = {40, true};
  std::vector<std::string> with_40 = count(1, 20);
  for (std::int64_t v = 40; v < 45; ++v) with_40.push_back(std::to_string(v));
  std::vector<BarNumberRecord> from_33 = plain;
  from_33[0] = {33, true};
  // An implicit first measure starts the count at 0 although its attribute says 1. A number that
  // is no plain integer of at most 18 digits starts it at 1. With provenance 1 for the first page,
  // the record's 33 beats the attribute's 5; with provenance 2 the record is ignored and the 5
  // counts. A list of records shorter than the piece is allowed, and the count simply runs on past
  // its end.
  const std::vector<Case> cases = {
      {"counted from the first number", " number=\"1\"", plain, {}, count(1, 20)},
      {"after a pickup", " number=\"1\" implicit=\"yes\"", plain, {}, count(0, 20)},
      {"a number with a letter", " number=\"12a\"", plain, {}, count(1, 20)},
      {"a number with blanks", " number=\" 7 \"", plain, {}, count(7, 20)},
      {"19 digits", " number=\"1234567890123456789\"", plain, {}, count(1, 20)},
      {"no number", "", plain, {}, count(1, 20)},
      {"provenance 1 keeps the first record", " number=\"5\"", from_33, {1, 0}, count(33, 20)},
      {"provenance 2 does not", " number=\"5\"", from_33, {2, 0}, count(5, 20)},
      {"a kept 40 at measure 21", " number=\"1\"", kept_40, {}, with_40},
      {"more measures than records", " number=\"1\"", std::vector<BarNumberRecord>(3), {}, count(1, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The length of the expected list also sets how many measures are built, so the case with a
    // kept 40 gets 25 and the others 20.
    const xml::Element root = numbered(c.first, c.records, c.provenance, c.numbers.size());
    EXPECT_EQ(bar_numbers_of(root), std::vector<std::vector<std::string>>(2, c.numbers));
  }
  // Only the first measure of each part keeps "implicit"; a measure without
  // a number gets one as its first attribute.
  const xml::Element root = numbered(" implicit=\"yes\"", plain, {});
  const auto measures = xml::children_named(xml::children_named(root, "part")[1], "measure");
  EXPECT_EQ(markup(measures[0]), "<measure number=\"0\" implicit=\"yes\" width=\"9\"></measure>");
  EXPECT_EQ(markup(measures[5]), "<measure number=\"5\" width=\"9\"></measure>");
}

// Where the page reader marked the first bar short in some parts only, the
// bar is the piece's pickup unless another part's first bar fills the meter;
// marked in none, it is the pickup where every part's bar is short alike.
TEST(BarNumbering, APickupMarkedInSomePartsOnly) {
  // Each part's first bar: whether marked implicit, and the length of its
  // one note in quarters under 4/4.
  struct Case {
    const char* what;
    // Four quarters fill the bar. A part with exactly 4 therefore overrules another part's mark,
    // while one with 5 does not fit the meter either and is no evidence against the pickup. With
    // no mark at all, 1 and 1 agree on a pickup, but 1 and 2 do not.
    std::vector<std::pair<bool, int>> parts;
    bool pickup;
  } cases[] = {
      {"the other part as short", {{true, 1}, {false, 1}}, true},
      {"the other part misread too long", {{true, 1}, {false, 5}}, true},
      {"marked in every part", {{true, 1}, {true, 1}}, true},
      {"the other part a full bar", {{true, 1}, {false, 4}}, false},
      {"marked in none, short alike", {{false, 1}, {false, 1}}, true},
      {"marked in none, short unlike", {{false, 1}, {false, 2}}, false},
      {"marked in none, one full", {{false, 1}, {false, 4}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<score-partwise>";
    for (const auto& [marked, quarters] : c.parts)
      text += std::string("<part><measure number=\"1\"") + (marked ? " implicit=\"yes\"" : "") +
              "><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
              "</attributes><note><rest/><duration>" +
              std::to_string(quarters) + "</duration></note></measure><measure number=\"2\"/></part>";
    xml::Element root = xml::parse(text + "</score-partwise>");
    number_bars(root, std::vector<BarNumberRecord>(2), {});
    // A pickup is bar 0, so the bar after it becomes 1 although the page had numbered the two 1
    // and 2.
    const std::vector<std::string> numbers =
        c.pickup ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{"1", "2"};
    EXPECT_EQ(bar_numbers_of(root), std::vector<std::vector<std::string>>(c.parts.size(), numbers));
    for (const xml::Element& part : xml::children_named(root, "part")) {
      const std::string* implicit = xml::attribute(*xml::first_child(part, "measure"), "implicit");
      // The mark has to stand in every part of a pickup, also in those that came without it;
      // otherwise the parts would disagree about the same bar.
      if (c.pickup) {
        EXPECT_TRUE(implicit != nullptr && *implicit == "yes");
      }
    }
  }
}

// The reader fills a short first bar to its meter with rests or a forward; the
// first printed number after the counted bars tells whether they count from a
// pickup.
TEST(BarNumbering, AFilledPickupIsTakenWhereThePrintCountsFromIt) {
  // One beat of note and three of rest or forward add up to the full four, so the length of the
  // bar no longer shows that it is short. What sounds in it does, and that is why the whole note
  // below counts as evidence against a pickup.
  const std::string note = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>";
  const std::string rest = "<note><rest/><duration>3</duration></note>";
  const std::string forward = "<forward><duration>3</duration></forward>";
  const std::string whole = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note>";
  // Each part's first bar under 4/4 at divisions 1: whether marked implicit,
  // and what it holds; then three bars. The fourth bar's printed number, if
  // any.
  struct Case {
    const char* what;
    std::vector<std::pair<bool, std::string>> parts;
    // The fourth bar is 3 when the first is counted as 0, and 4 when it is counted as 1, so this
    // one number settles the question. Without it the bar stays number 1, even if a part marks it
    // implicit.
    std::optional<std::int64_t> printed;
    // In the lists that read 1, 2, 3, 3 the pickup is refused, because a part's notes fill the bar
    // or because nothing sounds in it. The printed 3 still applies from its own bar on, which
    // repeats the number.
    std::vector<std::string> numbers;
  } cases[] = {
      {"a beat, then a rest in one part and a forward in the other; printed 3",
       {{true, note + rest}, {false, note + forward}},
       3,
       {"0", "1", "2", "3"}},
      {"marked in neither part", {{false, note + rest}, {false, note + rest}}, 3, {"0", "1", "2", "3"}},
      {"printed 4: the bars count from 1", {{true, note + rest}, {false, note + forward}}, 4, {"1", "2", "3", "4"}},
      {"no number printed", {{true, note + rest}, {false, note + forward}}, std::nullopt, {"1", "2", "3", "4"}},
      {"another part's notes fill the bar: the print wins from its bar on",
       {{true, note + rest}, {false, whole}},
       3,
       {"1", "2", "3", "3"}},
      {"rests alone", {{false, rest + rest}, {false, forward + rest}}, 3, {"1", "2", "3", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<score-partwise>";
    for (const auto& [marked, first] : c.parts) {
      text += std::string("<part><measure number=\"1\"") + (marked ? " implicit=\"yes\"" : "") +
              "><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
              "</attributes>" +
              first + "</measure>";
      for (int m = 2; m <= 4; ++m) text += "<measure number=\"" + std::to_string(m) + "\">" + whole + "</measure>";
      text += "</part>";
    }
    xml::Element root = xml::parse(text + "</score-partwise>");
    // A default record means that no number was kept for the measure. Index 3 is the fourth bar,
    // the one place where a case may set one.
    std::vector<BarNumberRecord> records(4);
    if (c.printed) records[3] = {*c.printed, true};
    number_bars(root, records, {});
    EXPECT_EQ(bar_numbers_of(root), std::vector<std::vector<std::string>>(c.parts.size(), c.numbers));
  }
}

// A page whose printed numbers do not run on from the bars before it keeps
// them, and the report says where and by how much.
TEST(BarNumbering, APageWhosePrintedNumbersDoNotRunOnIsReported) {
  struct Case {
    const char* what;
    std::size_t first_page_bars;
    std::int64_t second_page_from;
    std::vector<std::string> second_page_numbers;
    std::vector<std::string> notes;
  };
  const std::string prefix = "page 2: its bars are numbered from 17 as printed where the bars before it count to ";
  // After 15 bars the next number would be 16, so a printed 17 leaves one bar missing. After 18 it
  // would be 19, so 17 means two bars more than the print has. A page that reads 1, 2 is taken as
  // not numbered by the print and carries on with 16, 17 without a line in the report.
  const std::vector<Case> cases = {
      {"17 after 16 bars", 16, 17, {"17", "18"}, {}},
      {"17 after 15 bars", 15, 17, {"17", "18"}, {prefix + "15 (1 bar(s) missing); the printed numbers stand"}},
      {"17 after 18 bars",
       18,
       17,
       {"17", "18"},
       {prefix + "18 (2 bar(s) more than printed); the printed numbers stand"}},
      {"a page counted from 1 runs on", 15, 1, {"16", "17"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagePlan first;
    first.names = {"Soprano"};
    first.measures = c.first_page_bars;
    PagePlan second = first;
    second.measures = 2;
    second.first_number = c.second_page_from;
    std::vector<std::string> messages;
    const std::string merged = merge_texts({page_text(first), page_text(second)}, &messages);
    const std::vector<std::string> numbers = bar_numbers_of(xml::parse(merged)).at(0);
    // The checks below index up to the last bar of page 1 and step back two from the end, so a
    // wrong length has to stop the case first.
    ASSERT_EQ(numbers.size(), c.first_page_bars + 2);
    EXPECT_EQ(numbers.front(), "1");
    // The bars before the page turn keep their own count, even where page 2 shows that it is off.
    EXPECT_EQ(numbers[c.first_page_bars - 1], std::to_string(c.first_page_bars));
    EXPECT_EQ(std::vector<std::string>(numbers.end() - 2, numbers.end()), c.second_page_numbers);
    std::vector<std::string> notes;
    // The report also has lines on other matters, such as the size of each page, so the list is
    // narrowed to the wording under test before it is compared whole.
    for (const std::string& m : messages)
      if (m.find("numbered from") != std::string::npos) notes.push_back(m);
    EXPECT_EQ(notes, c.notes);
  }
}

// The halves of a bar split by a repeat, as a page writes them, and voltas:
// the numbering a notation program expects.
Note* last_note(Measure& m) {
  // The result points into the measure's own elements, so it is valid until that vector changes,
  // and it is null for a measure without a note. The callers below use it unchecked and so need
  // measures that hold one.
  Note* found = nullptr;
  for (MeasureElement& e : m.elements)
    if (Note* n = std::get_if<Note>(&e)) found = n;
  return found;
}

// Measure `at` of every part is halved: the first half keeps it, with a
// backward repeat, and the second follows it under its number, implicit,
// opening with a forward repeat.
void split_by_repeat(Score& score, std::size_t at) {
  for (Part& p : score.parts) {
    Measure& first = p.measures[at];
    // The note needs a duration that is set and even: a whole bar of 4 becomes 2 and 2. Halving
    // comes before the copy, so that both halves get the shorter length and type.
    Note* note = last_note(first);
    *note->duration /= 2;
    note->type = "half";
    Measure second;
    second.number = first.number;
    second.implicit = true;
    // The note has to be copied before the next barline is appended to the first half, because
    // that append may move the elements and leave the pointer dangling.
    second.elements = {kyv::musicxml::testing::repeat_barline("left", "forward"), *note};
    first.elements.push_back(kyv::musicxml::testing::repeat_barline("right", "backward"));
    // This insert may move the measures, which ends the life of the reference to the first half,
    // so it stays the last step for each part.
    p.measures.insert(p.measures.begin() + static_cast<std::ptrdiff_t>(at) + 1, second);
  }
}

// Whole bars typed whole, so that MuseScore reads them.
Score typed(Score score) {
  // The score is taken by value, so the caller's stays as it was. An empty type alone is filled
  // in, which leaves the notes already typed half by the splitting as they are.
  for (Part& p : score.parts)
    for (Measure& m : p.measures)
      for (MeasureElement& e : m.elements)
        if (Note* n = std::get_if<Note>(&e); n != nullptr && n->type.empty()) n->type = "whole";
  return score;
}

std::vector<bool> implicit_marks(const std::string& text) {
  std::vector<bool> out;
  const xml::Element root = xml::parse(text);
  // Reading the first part is enough for the expected list, which has one flag for each measure;
  // an absent attribute and any value other than yes both count as unmarked.
  for (const xml::Element& m : xml::children_named(xml::children_named(root, "part").at(0), "measure")) {
    const std::string* implicit = xml::attribute(m, "implicit");
    out.push_back(implicit != nullptr && *implicit == "yes");
  }
  return out;
}

TEST(BarNumbering, HalvesOfABarSplitByARepeatAndVoltasAsNotationProgramsNumberThem) {
  PagePlan plan;
  plan.names = {"Soprano", "Bass"};
  plan.clefs = {"G2", "F4"};
  plan.measures = 4;
  PagePlan next = plan;
  next.measures = 2;
  next.first_number = 5;
  struct Case {
    const char* what;
    Score first, second;
    std::vector<std::string> numbers;
    std::vector<bool> implicit;
    std::vector<std::string> notes;  // the report's lines on numbers and halves
  };
  std::vector<Case> cases;
  {
    Case c{"a split bar inside a page", page_score(plan), page_score(next), {}, {}, {}};
    split_by_repeat(c.first, 1);
    // Page 1 now has five measures for four numbers. The second half repeats 2 without using up a
    // number, so page 2's printed 5 follows on 4 and no report line is due.
    c.numbers = {"1", "2", "2", "3", "4", "5", "6"};
    c.implicit = {false, false, true, false, false, false, false};
    cases.push_back(std::move(c));
  }
  {
    // the second page counted from 1, as where no number was read on it:
    // the repeated number of its split bar is no printed one
    PagePlan counted = next;
    counted.first_number = 1;
    Case c{"a split bar on a page counted from 1", page_score(plan), page_score(counted), {}, {}, {}};
    // Page 2 now reads 1, 1, 2. The implicit half must not make this look like numbers worth
    // keeping, or the page would fail to carry on with 5 after page 1's 4.
    split_by_repeat(c.second, 0);
    c.numbers = {"1", "2", "3", "4", "5", "5", "6"};
    c.implicit = {false, false, false, false, false, true, false};
    cases.push_back(std::move(c));
  }
  {
    // the page turns inside the bar: the second page opens with its second
    // half, counted on from the page before
    PagePlan after = next;
    after.first_number = 1;
    Case c{"a split bar across the page turn", page_score(plan), page_score(after), {}, {}, {}};
    // Neither half is marked implicit here, unlike in split_by_repeat. The merge has to recognise
    // the pair from the two short bars and the repeats at the page turn, and must not join them as
    // it would a bar cut without a repeat.
    for (Part& p : c.first.parts) {
      Note* note = last_note(p.measures.back());
      *note->duration /= 2;
      note->type = "half";
      p.measures.back().elements.push_back(kyv::musicxml::testing::repeat_barline("right", "backward"));
    }
    for (Part& p : c.second.parts) {
      Note* note = last_note(p.measures.front());
      *note->duration /= 2;
      note->type = "half";
      // The barline goes behind the measure's first element. The insert follows the changes to the
      // note, since it may move the elements the pointer refers to.
      p.measures.front().elements.insert(p.measures.front().elements.begin() + 1,
                                         kyv::musicxml::testing::repeat_barline("left", "forward"));
    }
    c.numbers = {"1", "2", "3", "4", "4", "5"};
    c.implicit = {false, false, false, false, true, false};
    // The 4 and 5 in this line are places in the merged part, not bar numbers: the fifth measure
    // is written with number 4.
    c.notes = {"measures 4 and 5 are the halves of one bar split by a repeat; the second is written implicit"};
    cases.push_back(std::move(c));
  }
  {
    // first and second endings count on like any bar
    Case c{"a second ending", page_score(plan), page_score(next), {}, {}, {}};
    for (Part& p : c.first.parts) {
      Barline one = kyv::musicxml::testing::repeat_barline("right", "backward");
      one.ending = Ending{"stop", "1"};
      Barline opens;
      opens.location = "left";
      opens.ending = Ending{"start", "1"};
      // The opening barline goes in front of the last element. It is placed before the closing one
      // is appended; the other way round, the same position would fall between the note and the
      // closing barline.
      p.measures[2].elements.insert(p.measures[2].elements.begin() + (p.measures[2].elements.size() - 1), opens);
      p.measures[2].elements.push_back(one);
      Barline two;
      two.location = "left";
      two.ending = Ending{"start", "2"};
      p.measures[3].elements.insert(p.measures[3].elements.begin(), two);
      Barline closes;
      closes.location = "right";
      closes.ending = Ending{"discontinue", "2"};
      p.measures[3].elements.push_back(closes);
    }
    c.numbers = {"1", "2", "3", "4", "5", "6"};
    // The first ending closes with a backward repeat, yet the bar after it is a whole bar. A
    // repeat alone must therefore not turn the next measure into an implicit half.
    c.implicit = std::vector<bool>(6, false);
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const std::string merged =
        merge_texts({write_musicxml(typed(c.first)), write_musicxml(typed(c.second))}, &messages);
    EXPECT_EQ(bar_numbers_of(xml::parse(merged)), std::vector<std::vector<std::string>>(2, c.numbers));
    EXPECT_EQ(implicit_marks(merged), c.implicit);
    // Lines on joining are gathered too, so that halves wrongly merged into one bar show up as an
    // extra entry.
    std::vector<std::string> notes;
    for (const std::string& m : messages)
      if (m.find("numbered from") != std::string::npos || m.find("halves") != std::string::npos ||
          m.find("joined") != std::string::npos)
        notes.push_back(m);
    EXPECT_EQ(notes, c.notes);
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, c.what));
    // The check in the program itself runs where it is installed; elsewhere the case rests on the
    // numbers, the marks and the schema.
    if (kyv::testing::musescore_installed()) {
      EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(merged, c.what));
    }
  }
}

}  // namespace
}  // namespace merge_assembly_test
}  // namespace kyv::musicxml::merge
