// Page staves of the merge: summaries, the split of multi-staff parts, and
// the cost and kinds of staves.
#include "musicxml/merge/merge_staves.hpp"

#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_staves_test {
namespace {

using kyv::musicxml::testing::markup;
using xml::parse;

// Turning a list of parts into text lets one comparison check their number, order and content.
std::vector<std::string> markups(const std::vector<xml::Element>& parts) {
  std::vector<std::string> out;
  for (const xml::Element& p : parts) out.push_back(markup(p));
  return out;
}

// The last argument is extra markup inside the pitch, such as an alter, and not a musical rest. It
// follows the octave, so a reader of these notes has to find the parts of a pitch by name and not
// by position.
std::string note(const std::string& step, std::int64_t octave, const std::string& rest = "") {
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave>" + rest +
         "</pitch></note>";
}

TEST(PageStaves, SummarizeStaffTakesTheFirstClefAndEveryReadablePitch) {
  const xml::Element part = parse(
      "<part><measure><attributes><divisions>1</divisions></attributes>"
      "<attributes><clef number=\"2\"><sign> G </sign><clef-octave-change>-1</clef-octave-change></clef></attributes>" +
      note("C", 4) + note("B", 3, "<alter>-1</alter>") + note("C", 4, "<alter>0.5</alter>") +
      note("C", 4, "<alter>1.9</alter>") + note("c", 4) + note("H", 4) + note("CC", 4) + note("D", 1, "") +
      "<note><rest/></note><note><unpitched><display-step>E</display-step></unpitched></note>"
      "<note><pitch><step>C</step><octave>x</octave></pitch></note>"
      "<note><pitch><step>C</step></pitch></note>"
      "</measure><measure><attributes><clef><sign>F</sign><line>4</line></clef></attributes>" +
      note("C", 9223372036854775807LL / 12 + 1) + "</measure></part>");
  // The summary covers the whole part: the first clef found wins, here in the second attributes
  // element, whatever its number, and the F clef of the next measure is ignored.
  const StaffSummary s = summarize_staff(part);
  // The sign is trimmed, and the missing line becomes an empty text and not a default.
  EXPECT_EQ(s.clef, (ClefInfo{true, "G", "", -1}));
  // A pitch is 12 x octave + step + alter, so C4 is 48 and B3 with an alter of -1 is 36 + 11 - 1 =
  // 46. A fractional alter is cut toward zero: 0.5 adds 0 and 1.9 adds 1. Lower-case or unknown
  // steps, rests, unpitched notes and unreadable or missing octaves add no entry. The last octave
  // passes the 64-bit range when multiplied by 12 and is held at the maximum.
  EXPECT_EQ(s.pitches, (std::vector<std::int64_t>{48, 46, 48, 49, 14, std::numeric_limits<std::int64_t>::max()}));
  EXPECT_TRUE(s.name.empty() && s.name_source.empty());
  EXPECT_EQ(s.group_symbol, 0);

  const xml::Element odd = parse(
      "<part><measure><attributes><clef><sign>G</sign><line>2</line><clef-octave-change>x</clef-octave-change>"
      "</clef></attributes></measure></part>");
  // An octave change that is no number counts as 0 and does not spoil the rest of the clef.
  EXPECT_EQ(summarize_staff(odd).clef, (ClefInfo{true, "G", "2", 0}));
  EXPECT_EQ(summarize_staff(parse("<part/>")), StaffSummary{});
}

TEST(PageStaves, DeclaredStavesAndStaffElements) {
  struct Case {
    const char* staves;  // the <staves> texts of successive attributes
    std::int64_t declared;
  };
  const auto part = [](std::initializer_list<const char*> staves) {
    std::string text = "<part><measure>";
    for (const char* s : staves) text += std::string("<attributes><staves>") + s + "</staves></attributes>";
    return parse(text + "</measure></part>");
  };
  EXPECT_EQ(declared_staves(part({"  +3 "})), 3);
  // Texts that are not wholly a number are passed over, so the first readable one, 2, decides.
  EXPECT_EQ(declared_staves(part({"3x", "0x3", "", "2"})), 2);
  // Zero is readable and therefore ends the search; neither it nor a negative count is corrected
  // here, so callers have to expect values below 1. Only a part without a declaration gives 1.
  EXPECT_EQ(declared_staves(part({"0", "2"})), 0);
  EXPECT_EQ(declared_staves(part({"-2"})), -2);
  EXPECT_EQ(declared_staves(part({})), 1);
  EXPECT_TRUE(has_staff_elements(parse("<part><measure><direction><staff>2</staff></direction></measure></part>")));
  // A staff element counts inside a child of the measure, such as a note or direction, not as a
  // child of the measure itself.
  EXPECT_FALSE(has_staff_elements(parse("<part><measure><note><pitch/></note><staff>1</staff></measure></part>")));
  EXPECT_FALSE(has_staff_elements(parse("<part/>")));
}

TEST(PageStaves, PartBasisPartSymbolsAndTheMostCommonText) {
  const xml::Element root = parse(
      "<score-partwise><identification><miscellaneous>"
      "<miscellaneous-field name=\"kyv:part-basis:P1\">label</miscellaneous-field>"
      "<miscellaneous-field name=\"kyv:part-basis:P1\"> role </miscellaneous-field>"
      "<miscellaneous-field name=\"kyv:part-basis:\">inferred</miscellaneous-field>"
      "<miscellaneous-field name=\"kyv:part-basis\">label</miscellaneous-field>"
      "<miscellaneous-field name=\"other\">x</miscellaneous-field>"
      "</miscellaneous></identification></score-partwise>");
  // The text after the last colon of the name is the key, even when it is empty, while a name
  // without that colon is ignored. Of the two fields for P1 the later one wins, and its value is
  // trimmed.
  EXPECT_EQ(read_part_basis(root), (std::map<std::string, std::string>{{"", "inferred"}, {"P1", "role"}}));

  // The search goes on past "none" to a later measure and finds the bracket. A lone "line" gives
  // an empty text.
  EXPECT_EQ(read_part_symbols(parse("<part><measure><attributes><part-symbol>none</part-symbol></attributes>"
                                    "</measure><measure><attributes><part-symbol> bracket </part-symbol>"
                                    "</attributes></measure></part>")),
            "bracket");
  EXPECT_EQ(read_part_symbols(parse("<part><measure><attributes><part-symbol>line</part-symbol></attributes>"
                                    "</measure></part>")),
            "");

  // Texts are trimmed before they are counted and blank ones are left out, so Alto and Tenor tie
  // at two each. The tie goes to Alto, which is first both in the list and in the alphabet.
  EXPECT_EQ(most_common_text({" Alto", "Tenor", "Alto ", "Tenor", ""}), "Alto");
  EXPECT_EQ(most_common_text({"S.", "Soprano", "Soprano "}), "Soprano");
  // Nothing but blanks is told apart from an empty winner by returning no value at all.
  EXPECT_EQ(most_common_text({"", "  "}), std::nullopt);
}

// Four quarters on staff 1, a backup of 4, two halves on staff 2.
const char* const kTwoStaffMeasure =
    "<measure number=\"1\"><attributes><divisions>1</divisions><staves>2</staves>"
    "<clef number=\"1\"><sign>G</sign></clef><clef number=\"2\"><sign>F</sign></clef></attributes>"
    "<note><duration>1</duration><voice>1</voice><staff>1</staff></note>"
    "<note><duration>1</duration><voice>1</voice><staff>1</staff></note>"
    "<note><duration>1</duration><voice>1</voice><staff>1</staff></note>"
    "<note><duration>1</duration><voice>1</voice><staff>1</staff></note>"
    "<backup><duration>4</duration></backup>"
    "<note><duration>2</duration><voice>5</voice><staff>2</staff></note>"
    "<note><duration>2</duration><voice>5</voice><staff>2</staff></note></measure>";

std::string quarters(int n, const std::string& voice) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<note><duration>1</duration><voice>" + voice + "</voice><staff>1</staff></note>";
  return s;
}

TEST(SplitStaffParts, TheTwoStavesOfAMeasureWhicheverComesFirst) {
  // Each staff becomes a part of its own with the same id. The staves element is gone, and the
  // clef, staff and voice numbers start again at 1: what was voice 5 on staff 2 is now voice 1 on
  // staff 1.
  const std::string staff_one =
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><clef number=\"1\"><sign>G</sign>"
      "</clef></attributes>" +
      quarters(4, "1") + "</measure></part>";
  const std::string staff_two =
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><clef number=\"1\"><sign>F</sign>"
      "</clef></attributes><note><duration>2</duration><voice>1</voice><staff>1</staff></note>"
      "<note><duration>2</duration><voice>1</voice><staff>1</staff></note></measure></part>";
  // No backup appears in either expected part: once the staves are apart, each one runs from 0 to
  // 4 without going back.
  const std::vector<std::string> expected = {markup(parse(staff_one)), markup(parse(staff_two))};
  EXPECT_EQ(markups(split_staff_parts(parse(std::string("<part id=\"P1\">") + kTwoStaffMeasure + "</part>"), 2)),
            expected);

  // Here staff 2 is written first and the backup leads to staff 1. The same expectation holds, so
  // the order of the output follows the staff numbers and not the order of writing.
  const std::string reversed =
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><staves>2</staves>"
      "<clef number=\"1\"><sign>G</sign></clef><clef number=\"2\"><sign>F</sign></clef></attributes>"
      "<note><duration>2</duration><voice>5</voice><staff>2</staff></note>"
      "<note><duration>2</duration><voice>5</voice><staff>2</staff></note>"
      "<backup><duration>4</duration></backup>" +
      quarters(4, "1") + "</measure></part>";
  EXPECT_EQ(markups(split_staff_parts(parse(reversed), 2)), expected);
}

TEST(SplitStaffParts, TimingChordsAndDirections) {
  // A staff-2 note after a staff-1 half note starts at 2: a forward first,
  // and staff 1 moves on to 4 in turn. A chord from staff 1 to staff 2: the
  // staff-2 head opens its own chord at the chord's start; a third head on
  // staff 2 keeps its <chord>.
  const xml::Element part = parse(
      "<part id=\"P\"><measure>"
      "<note><duration>2</duration><staff>1</staff></note>"
      "<note><duration>2</duration><staff>2</staff></note>"
      "<note><duration>1</duration><staff>1</staff></note>"
      "<note><chord/><duration>1</duration><staff>2</staff></note>"
      "<note><chord/><duration>1</duration><staff>2</staff></note>"
      "<direction><staff>2</staff></direction><direction/>"
      "<barline location=\"right\"/><print/></measure></part>");
  // On the shared time line the first note covers 0 to 2, the second 2 to 4 and the chord 4 to 5.
  // Staff 1 has only reached 2 when its next note starts at 4, hence a forward of 2 there; staff 2
  // has to fill 0 to 2 before its first note.
  const std::vector<xml::Element> staves = split_staff_parts(part, 2);
  EXPECT_EQ(markup(staves[0]),
            "<part id=\"P\"><measure><note><duration>2</duration><staff>1</staff></note>"
            "<forward><duration>2</duration></forward>"
            "<note><duration>1</duration><staff>1</staff></note><direction></direction>"
            "<barline location=\"right\"></barline><print></print></measure></part>");
  // The direction for staff 2 arrives here with its staff renumbered to 1, while the one without a
  // staff went to the first staff. Barline and print belong to the measure as a whole and are
  // copied to both.
  EXPECT_EQ(markup(staves[1]),
            "<part id=\"P\"><measure><forward><duration>2</duration></forward>"
            "<note><duration>2</duration><staff>1</staff></note>"
            "<note><duration>1</duration><staff>1</staff></note>"
            "<note><chord></chord><duration>1</duration><staff>1</staff></note>"
            "<direction><staff>1</staff></direction>"
            "<barline location=\"right\"></barline><print></print></measure></part>");

  // A first note with <chord> is placed as a plain note at the cursor.
  const xml::Element opening = parse("<part><measure><note><chord/><duration>1</duration></note></measure></part>");
  // There is no earlier note it could share a start with, so the chord mark is dropped and the
  // note stands by itself.
  EXPECT_EQ(markup(split_staff_parts(opening, 2)[0]),
            "<part><measure><note><duration>1</duration></note></measure></part>");
}

TEST(SplitStaffParts, AttributesGoToTheirStaves) {
  struct Case {
    const char* attributes;
    const char* staff_one;
    const char* staff_two;
  };
  // Divisions are copied to both staves, since each needs its own time unit, and the staves count
  // to neither. Numbered children go to the staff they name and are renumbered to 1; " +2" is read
  // as 2. An attributes element left with nothing is removed, but in the last case a space remains
  // as text, and that is enough to keep it.
  const Case cases[] = {
      {"<attributes><divisions>2</divisions><staves>2</staves><clef number=\"1\"><sign>G</sign></clef>"
       "<clef number=\" +2\"><sign>F</sign></clef></attributes>",
       "<attributes><divisions>2</divisions><clef number=\"1\"><sign>G</sign></clef></attributes>",
       "<attributes><divisions>2</divisions><clef number=\"1\"><sign>F</sign></clef></attributes>"},
      // A clef numbered 3 of a two-staff part reaches neither; one without a
      // number reaches staff 1 and stays without.
      {"<attributes><clef number=\"3\"><sign>C</sign></clef><clef><sign>G</sign></clef>"
       "<staff-details number=\"2\"/></attributes>",
       "<attributes><clef><sign>G</sign></clef></attributes>",
       "<attributes><staff-details number=\"1\"></staff-details></attributes>"},
      {"<attributes><staves>2</staves></attributes>", "", ""},
      {"<attributes> <staves>2</staves></attributes>", "<attributes> </attributes>", "<attributes> </attributes>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto staves =
        split_staff_parts(parse(std::string("<part><measure>") + c.attributes + "</measure></part>"), 2);
    EXPECT_EQ(markup(staves[0]), std::string("<part><measure>") + c.staff_one + "</measure></part>");
    EXPECT_EQ(markup(staves[1]), std::string("<part><measure>") + c.staff_two + "</measure></part>");
  }
}

TEST(SplitStaffParts, VoicesAreNumberedPerStaffAndStaffIndicesHeld) {
  // New voice numbers follow the order of first appearance on a staff and last for the whole part:
  // on staff 1 voice 5 becomes 1 and 6 becomes 2, and 6 is still 2 in the second measure, where it
  // appears alone. Staff 9 is held to the last staff and staff 0 to the first, so no note is lost.
  const xml::Element part = parse(
      "<part><measure><note><voice>5</voice><staff>1</staff></note><note><voice>6</voice><staff>1</staff></note>"
      "<note><voice>1</voice><staff>2</staff></note><note><voice>3</voice><staff>9</staff></note></measure>"
      "<measure><note><voice>6</voice><staff>0</staff></note></measure></part>");
  const auto staves = split_staff_parts(part, 2);
  EXPECT_EQ(markup(staves[0]),
            "<part><measure><note><voice>1</voice><staff>1</staff></note><note><voice>2</voice><staff>1</staff></note>"
            "</measure><measure><note><voice>2</voice><staff>1</staff></note></measure></part>");
  // The second measure has nothing for this staff but is still written, empty, so that both staves
  // keep the same number of measures.
  EXPECT_EQ(markup(staves[1]),
            "<part><measure><note><voice>1</voice><staff>1</staff></note><note><voice>2</voice><staff>1</staff></note>"
            "</measure><measure></measure></part>");

  struct Case {
    const char* element;
    std::size_t index;
  };
  // The index counts from zero and is held within the three staves: "2" gives 1 and "7" the last
  // index, 2. Negative, unreadable, empty and missing values all fall to the first staff.
  const Case cases[] = {
      {"<n><staff>2</staff></n>", 1},
      {"<n><staff> +2 </staff></n>", 1},
      {"<n><staff>7</staff></n>", 2},
      {"<n><staff>-1</staff></n>", 0},
      {"<n><staff>x</staff></n>", 0},
      {"<n><staff/></n>", 0},
      {"<n/>", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(staff_index(parse(c.element), 3), c.index) << c.element;
}

// Each note's start and the staff positions saturate: durations near 2^62
// neither wrap nor reach undefined behaviour.
TEST(SplitStaffParts, HugeDurationsSaturate) {
  // This is 2^62, so two of them add up to 2^63, one more than a signed 64-bit integer can hold.
  const std::string big = "4611686018427387904";
  const xml::Element part =
      parse("<part><measure><note><duration>" + big + "</duration><staff>1</staff></note><note><duration>" + big +
            "</duration><staff>1</staff></note><note><duration>" + big +
            "</duration><staff>1</staff></note>"
            "<note><duration>" +
            big +
            "</duration><staff>2</staff></note>"
            "<backup><duration>-" +
            big + "</duration></backup><backup><duration>-" + big +
            "</duration></backup>"
            "<note><chord/><duration>-" +
            big + "</duration><staff>2</staff></note></measure></part>");
  const auto staves = split_staff_parts(part, 2);
  // The three notes on staff 1 bring the time to the maximum, where it stops, and the staff-2 note
  // starts there: its forward is the maximum itself. Backups of a negative length push the time
  // further forward and leave it held at the same value. The chord note still finds its head on
  // staff 2 and keeps its mark, negative duration and all.
  EXPECT_EQ(markup(staves[1]),
            "<part><measure><forward><duration>9223372036854775807</duration></forward><note><duration>" + big +
                "</duration><staff>1</staff></note><note><chord></chord><duration>-" + big +
                "</duration><staff>1</staff></note></measure></part>");
}

TEST(SplitStaffParts, RefusesMoreStavesThanAnyScorePrints) {
  const xml::Element part = parse("<part><measure><note><staff>2</staff></note></measure></part>");
  // The limit itself is allowed: a part can be asked for 64 staves even though its notes use only
  // one, and every one of them is returned. One more throws.
  EXPECT_EQ(split_staff_parts(part, kMaxStavesPerPart).size(), 64u);
  EXPECT_THROW(split_staff_parts(part, kMaxStavesPerPart + 1), std::logic_error);
  // The single staff element matters. A part that declares several staves but routes nothing is
  // kept as one staff, so without it the huge count would never reach the split.
  const xml::Element page = parse(
      "<score-partwise><part><measure><attributes><staves>1000000000</staves></attributes>"
      "<note><staff>1</staff></note></measure></part></score-partwise>");
  // Catching by hand, unlike the check above, lets the test compare the message, which has to name
  // the count and the limit.
  try {
    summarize_page_parts(page);
    ADD_FAILURE() << "a part of a thousand million staves was split";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "split_staff_parts: 1000000000 staves is more than the 64 a part is split into");
  }
}

TEST(PageStaves, SummarizePageParts) {
  const std::string two_staves = std::string("<part id=\"P2\">") + kTwoStaffMeasure + "</part>";
  // Two staves are declared, but no note says which staff it is on, so there is nothing to split
  // by.
  const std::string unrouted =
      "<part id=\"P3\"><measure><attributes><staves>2</staves><clef number=\"2\"><sign>F</sign></clef>"
      "</attributes>" +
      note("A", 2) + "</measure></part>";
  const xml::Element page = parse("<score-partwise><part-list/><part id=\"P1\"><measure>" + note("C", 5) +
                                  "</measure></part>" + two_staves + unrouted + "</score-partwise>");
  const std::vector<PageStaff> staves = summarize_page_parts(page);
  ASSERT_EQ(staves.size(), 4u);
  // The part index counts from zero and the staff number from one. The count says how many staves
  // the part was really split into, so the unrouted part has 1 and not its declared 2. The
  // part-list in front of the parts is not counted.
  const std::size_t part_index[] = {0, 1, 1, 2}, number[] = {1, 1, 2, 1}, count[] = {1, 2, 2, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(staves[i].page_part_index, part_index[i]);
    EXPECT_EQ(staves[i].staff_number, number[i]);
    EXPECT_EQ(staves[i].staff_count, count[i]);
  }
  EXPECT_EQ(staves[0].summary.pitches, std::vector<std::int64_t>{60});
  EXPECT_EQ(staves[1].summary.clef.sign, "G");
  EXPECT_EQ(staves[2].summary.clef.sign, "F");
  // Each page staff carries the split part itself, not just its summary.
  EXPECT_EQ(markup(staves[2].part), markup(split_staff_parts(parse(two_staves), 2)[1]));
  // Two staves declared but nothing routed: one staff, with its part's first clef.
  EXPECT_EQ(staves[3].summary.clef, (ClefInfo{true, "F", "", 0}));
  // An unsplit part is passed on whole, with its staves element and the clef numbered 2 still in
  // it.
  EXPECT_EQ(markup(staves[3].part), markup(parse(unrouted)));
  EXPECT_TRUE(summarize_page_parts(parse("<score-partwise><part-list/></score-partwise>")).empty());
}

// The defaults stand for a staff without a group symbol and without a clef, so a test names only
// the properties that matter to it.
StaffSummary staff(const std::string& name, const std::string& source, std::int32_t symbol = 0, ClefInfo clef = {}) {
  StaffSummary s;
  s.name = name;
  s.name_source = source;
  s.group_symbol = symbol;
  s.clef = std::move(clef);
  return s;
}

TEST(StaffKinds, MatchCost) {
  StaffSummary a = staff("", "", 0, {true, "G", "2", -1});
  StaffSummary b = staff("", "", 0, {true, "G", "2", 0});
  // Sign and line agree; the differing octave change alone costs 12.
  EXPECT_EQ(staff_match_cost(a, b), 12);
  b.clef = {};
  // A clef that one side lacks is no evidence against a match and costs nothing. The same goes for
  // pitches further down, once one list is empty.
  EXPECT_EQ(staff_match_cost(a, b), 0);
  a.pitches = {48, 50};
  b.pitches = {60};
  // With an even number of pitches the upper of the two middle ones is the median, 50 and not 49,
  // which gives 60 - 50 = 10.
  EXPECT_EQ(staff_match_cost(a, b), 10);  // medians 50 and 60
  b.pitches.clear();
  EXPECT_EQ(staff_match_cost(a, b), 0);
  a.pitches = {std::numeric_limits<std::int64_t>::min()};
  b.pitches = {std::numeric_limits<std::int64_t>::max()};
  b.clef = {true, "F", "4", 0};
  // The distance between the smallest and the largest integer does not fit 64 bits, and the
  // differing clefs come on top. Both steps must stop at the maximum, as a wrapped sum would make
  // the worst match look cheap.
  EXPECT_EQ(staff_match_cost(a, b), std::numeric_limits<std::int64_t>::max());
}

TEST(StaffKinds, KeyboardAndChoirStaves) {
  // The two kinds do not exclude each other: this staff is a choir staff by its name and a
  // keyboard staff by its group symbol 1, so a caller that needs just one answer depends on which
  // it asks first.
  EXPECT_TRUE(is_choir_staff(staff("Tenor", "", 1)));
  EXPECT_TRUE(is_keyboard_staff(staff("Tenor", "", 1), {}));
  // Group symbol 2 is enough without any name.
  EXPECT_TRUE(is_choir_staff(staff("", "", 2)));
  // Outer spaces and a "(staff 1)" ending are removed before the name is compared, but the number
  // in "Alto 2" is part of the name and makes it a different one.
  EXPECT_TRUE(is_choir_staff(staff(" Alto (staff 1)", "")));
  EXPECT_FALSE(is_choir_staff(staff("Alto 2", "")));
  const std::vector<StaffSummary> organ_page = {staff("Organ", "label"), staff("", "")};
  const std::vector<StaffSummary> plain_page = {staff("Flute", "label"), staff("", "")};
  // A nameless staff can be a keyboard staff through its neighbours: it needs an F clef and a
  // keyboard name such as Organ elsewhere on the page. Change any one of these, with a G clef, a
  // page with only a flute, a name of its own or no page at all, and the answer is no.
  EXPECT_TRUE(is_keyboard_staff(staff("", "", 0, {true, "F", "4", 0}), organ_page));
  EXPECT_FALSE(is_keyboard_staff(staff("", "", 0, {true, "G", "2", 0}), organ_page));
  EXPECT_FALSE(is_keyboard_staff(staff("", "", 0, {true, "F", "4", 0}), plain_page));
  EXPECT_FALSE(is_keyboard_staff(staff("Bassoon", "", 0, {true, "F", "4", 0}), organ_page));
  EXPECT_FALSE(is_keyboard_staff(staff("", "", 0, {true, "F", "4", 0}), {}));
  EXPECT_TRUE(is_keyboard_staff(staff("Piano (staff 2)", ""), {}));
  EXPECT_TRUE(is_keyboard_staff(staff(" Piano ", ""), {}));
  // Names are compared with their case, and "Piano 1" is not shortened to "Piano".
  EXPECT_FALSE(is_keyboard_staff(staff("piano", ""), {}));
  EXPECT_FALSE(is_keyboard_staff(staff("Piano 1", ""), {}));
}

// A voice name is no distinct part name from either source: choir parts are
// named by their role, and such a staff must stay free to continue its voice.
TEST(StaffKinds, DistinctPartNames) {
  struct Case {
    const char* name;
    const char* source;
    bool distinct;
  };
  // The source decides along with the name: "Piano" is distinct by role but not by label, whereas
  // "Flute" is distinct by either, and the source is trimmed first. An inferred or empty source
  // never suffices here, nor does a blank name. "Tenor (staff 1)" is reduced to the voice name and
  // fails; "Tenor 1" is not reduced and passes.
  const Case cases[] = {
      {"Soprano", "role", false},
      {"Alto", "role", false},
      {"Tenor", "role", false},
      {"Bass", "role", false},
      {"Soprano", "label", false},
      {"Alto", "label", false},
      {"Tenor", "label", false},
      {"Bass", "label", false},
      {"Piano", "role", true},
      {"Piano", "label", false},
      {"Flute", " label ", true},
      {"Flute", "role", true},
      {"Tenor (staff 1)", "role", false},
      {"Tenor 1", "role", true},
      {"Flute", "inferred", false},
      {"Flute", "", false},
      {"", "role", false},
      {"  ", "label", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " by " + c.source);
    EXPECT_EQ(has_distinct_part_name(staff(c.name, c.source)), c.distinct);
  }
}

TEST(StaffKinds, SoundingNotes) {
  EXPECT_FALSE(has_sounding_note(parse("<measure><note><rest/></note><note><rest/></note></measure>")));
  // One note that is no rest is enough, and an unpitched one counts as sounding too.
  EXPECT_TRUE(has_sounding_note(parse("<measure><note><rest/></note><note><unpitched/></note></measure>")));
  EXPECT_TRUE(has_sounding_note(parse("<measure><note><pitch/></note></measure>")));
  // The pitch has to be inside a note; the same element under a direction does not count.
  EXPECT_FALSE(has_sounding_note(parse("<measure><direction><pitch/></direction></measure>")));
}

}  // namespace
}  // namespace merge_staves_test
}  // namespace kyv::musicxml::merge
