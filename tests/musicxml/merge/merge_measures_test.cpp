// Restated clefs and keys, staff visibility, time signatures and header
// elements of the merged score.
#include "musicxml/merge/merge_measures.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_measures_test {
namespace {

using kyv::musicxml::testing::markup;
using xml::parse;

// Feeds the markups to the function in the order given, as if they stood in that order in one
// part, and gets one flag back for each. Every parsed element dies at the end of its own
// push_back, so an entry must hold its own values and not refer into the element.
std::vector<bool> flags_of(std::initializer_list<const char*> elements) {
  std::vector<ClefKeyEntry> entries;
  for (const char* e : elements) entries.push_back(clef_key_entry(parse(e)));
  return restated_clef_key_flags(entries);
}

// A flag is true where an element restates what is already in force for its staff. Clefs and keys
// are followed separately, and the comparison is by markup, so order and spelling both matter in
// the cases below.
TEST(RestatedSigns, Flags) {
  const char* treble = "<clef><sign>G</sign><line>2</line></clef>";
  const char* bass = "<clef><sign>F</sign><line>4</line></clef>";
  const char* d_major = "<key><fifths>2</fifths></key>";
  using B = std::vector<bool>;
  // The first clef and the first key set the state and stay unflagged. The four after them repeat
  // it and are flagged, although a key stands between any two of the clefs.
  EXPECT_EQ(flags_of({treble, d_major, treble, d_major, treble, d_major}), (B{false, false, true, true, true, true}));
  // The last treble equals the first, but the bass between them changed what is in force, so it is
  // a real change. Only the latest clef counts, not any earlier one.
  EXPECT_EQ(flags_of({treble, bass, treble}), (B{false, false, false}));
  // The same sign with and without number="1": one staff, two markups.
  EXPECT_EQ(flags_of({treble, "<clef number=\"1\"><sign>G</sign><line>2</line></clef>"}), (B{false, false}));
  // Staff keys, then a key of all staves (not flagged, it ends them), then a
  // staff's own key again (not flagged, it ends the key of all staves).
  EXPECT_EQ(flags_of({"<key number=\"1\"><fifths>2</fifths></key>", "<key number=\"2\"><fifths>2</fifths></key>",
                      d_major, d_major, "<key number=\"1\"><fifths>2</fifths></key>", d_major}),
            (B{false, false, false, true, false, false}));
  EXPECT_TRUE(restated_clef_key_flags({}).empty());

  // A clef without a number belongs to staff "1", while a key without one gets an empty number,
  // which stands for all staves. That difference is what lets a key for all staves and a staff's
  // own key end each other above.
  EXPECT_EQ(clef_key_entry(parse(treble)), (ClefKeyEntry{0, "1", "<clef><sign>G</sign><line>2</line></clef>"}));
  EXPECT_EQ(clef_key_entry(parse(d_major)).number, "");
  NamedValues pairs = {{"a", "1"}, {"b", "2"}};
  // A known name keeps its place and gets the new value, and an unknown one is appended. The
  // comparison below checks the order too, so moving "b" to the end would fail.
  assign_pair(pairs, "b", "3");
  assign_pair(pairs, "c", "4");
  EXPECT_EQ(pairs, (NamedValues{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
}

// The attribute lands on one staff-details element, which is created where the measure has none.
// The cases differ in where the new element has to go.
TEST(StaffVisibility, SetStaffPrintObject) {
  struct Case {
    const char* measure;
    const char* value;
    const char* after;
  };
  // In order: a new attributes element goes after a leading print, but in front of everything when
  // the print comes later. In an existing one the staff-details goes before transpose, the order
  // MusicXML asks for. Of two attributes elements the first is used. A staff-details already there
  // is changed in place and keeps its number and its children. Empty elements are spelled as a
  // start and an end tag because markup() writes them so.
  const Case cases[] = {
      {"<measure><print/><note/></measure>", "no",
       "<measure><print></print><attributes><staff-details print-object=\"no\"></staff-details></attributes>"
       "<note></note></measure>"},
      {"<measure><note/><print/></measure>", "yes",
       "<measure><attributes><staff-details print-object=\"yes\"></staff-details></attributes><note></note>"
       "<print></print></measure>"},
      {"<measure><attributes><clef/><transpose/></attributes></measure>", "no",
       "<measure><attributes><clef></clef><staff-details print-object=\"no\"></staff-details><transpose></transpose>"
       "</attributes></measure>"},
      {"<measure><attributes><clef/></attributes><attributes/></measure>", "no",
       "<measure><attributes><clef></clef><staff-details print-object=\"no\"></staff-details></attributes>"
       "<attributes></attributes></measure>"},
      {"<measure><attributes><staff-details number=\"1\" print-object=\"no\"><staff-lines>5</staff-lines>"
       "</staff-details></attributes></measure>",
       "yes",
       "<measure><attributes><staff-details number=\"1\" print-object=\"yes\"><staff-lines>5</staff-lines>"
       "</staff-details></attributes></measure>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    // The call changes the measure in place, so every case parses its own copy.
    xml::Element m = parse(c.measure);
    set_staff_print_object(m, c.value);
    EXPECT_EQ(markup(m), c.after);
  }
}

// A part of `count` measures with a time of `beats`/4 at the given positions.
xml::Element timed_part(std::size_t count, std::initializer_list<std::size_t> at, const char* print_object = nullptr) {
  // The time written is 3/4 each time, so parts differ only in where it stands and whether it is
  // shown. Without print_object the attribute is left out altogether, which is a different input
  // from "yes".
  std::string text = "<part>";
  for (std::size_t m = 0; m < count; ++m) {
    text += "<measure>";
    if (std::find(at.begin(), at.end(), m) != at.end())
      text += std::string("<attributes><time") +
              (print_object ? std::string(" print-object=\"") + print_object + "\"" : "") +
              "><beats>3</beats><beat-type>4</beat-type></time></attributes>";
    text += "</measure>";
  }
  return parse(text + "</part>");
}

// The search starts after the given column, looks through all parts and skips times with
// print-object="no". When it finds nothing it returns the measure count, here 12, so the result
// can serve as the end of a range.
TEST(TimeSignatures, NextTimeSignature) {
  // Parts holds references, so the parts are named locals that outlive the calls. A temporary
  // could not be put into it.
  const xml::Element plain = timed_part(12, {0});
  const xml::Element shown = timed_part(12, {8});
  const xml::Element hidden = timed_part(12, {8}, "no");
  using Parts = std::vector<std::reference_wrapper<const xml::Element>>;
  // The first part's time at column 0 lies before the start and is passed over, and the second
  // part's at column 8 is found.
  EXPECT_EQ(next_time_signature(Parts{plain, shown}, 3, 12), 8u);
  EXPECT_EQ(next_time_signature(Parts{plain, hidden}, 3, 12), 12u);
  const xml::Element shown_yes = timed_part(12, {4}, "yes");
  EXPECT_EQ(next_time_signature(Parts{shown_yes}, 3, 12), 4u);
  // The time at the starting column itself is not the next one, so the search runs to the end.
  EXPECT_EQ(next_time_signature(Parts{shown}, 8, 12), 12u);
  EXPECT_EQ(next_time_signature(Parts{shown}, 11, 12), 12u);
  EXPECT_EQ(next_time_signature(Parts{}, 3, 12), 12u);
  // Two times in one attributes element and one in another after a note make three: the list is
  // gathered over the whole measure.
  EXPECT_EQ(time_elements(parse("<measure><attributes><time/><time/></attributes><note/><attributes><time/>"
                                "</attributes></measure>")
                              .children)
                .size(),
            3u);
}

// Passing a rest as the kind gives a bar of the same length with nothing sounding in it.
std::string notes(std::initializer_list<int> durations, const char* kind = "<pitch/>") {
  std::string s;
  for (const int d : durations)
    s += std::string("<note>") + kind + "<duration>" + std::to_string(d) + "</duration></note>";
  return s;
}

// A bar fits when its length equals beats * 4 / beat type * divisions, here 3 * 4 / 4 * 2 = 6. The
// measures are columns 0 to 5.
TEST(TimeSignatures, CountFittingMeasures) {
  // 3/4 at divisions 2: 6 fits, 8 does not; a measure before the part's
  // first divisions, one of rests only and one before `from` do not count.
  const xml::Element part = parse(
      "<part><measure>" + notes({6}) + "</measure><measure><attributes><divisions>2</divisions></attributes>" +
      notes({6}) + "</measure><measure>" + notes({2, 2, 2}) + "</measure><measure>" + notes({8}) +
      "</measure><measure>" + notes({6}, "<rest/>") + "</measure><measure>" + notes({4, 2}) + "</measure></part>");
  const xml::Element three_four = parse("<time><beats>3</beats><beat-type>4</beat-type></time>");
  using Parts = std::vector<std::reference_wrapper<const xml::Element>>;
  // Columns 1, 2 and 5 fit: 6, 2 + 2 + 2 and 4 + 2.
  EXPECT_EQ(count_fitting_measures(Parts{part}, three_four, 0, 6), 3u);
  // Column 1 is now before the range, yet its divisions must still be read, or columns 2 and 5
  // could not be measured.
  EXPECT_EQ(count_fitting_measures(Parts{part}, three_four, 2, 6), 2u);
  EXPECT_EQ(count_fitting_measures(Parts{part}, three_four, 0, 3), 2u);
  // An end beyond the last measure is harmless, and each part adds its own three bars.
  EXPECT_EQ(count_fitting_measures(Parts{part, part}, three_four, 0, 100), 6u);
  // A time whose beats are not a plain number, or which has no beat type, gives no bar length, so
  // nothing can fit it.
  EXPECT_EQ(count_fitting_measures(Parts{part}, parse("<time><beats>3+2</beats><beat-type>4</beat-type></time>"), 0, 6),
            0u);
  EXPECT_EQ(count_fitting_measures(Parts{part}, parse("<time><beats>3</beats></time>"), 0, 6), 0u);

  // Divisions of 1e300 hold at the top of the 64-bit range, and a length near
  // it times the beat type is compared exactly in 128 bits.
  const std::string big = std::to_string(std::numeric_limits<std::int64_t>::max());
  const xml::Element huge = parse(
      "<part><measure><attributes><divisions>1e300</divisions></attributes>"
      "<note><pitch/><duration>" +
      big + "</duration></note></measure></part>");
  // The capped divisions equal the note's duration, so the note is exactly one quarter and fills a
  // bar of 1/4 but not one of 3/4.
  EXPECT_EQ(count_fitting_measures(Parts{huge}, parse("<time><beats>1</beats><beat-type>4</beat-type></time>"), 0, 1),
            1u);
  EXPECT_EQ(count_fitting_measures(Parts{huge}, three_four, 0, 1), 0u);
  // With beats equal to beat type the bar is a whole note, four times the one quarter present. The
  // products needed to see this are far beyond 64 bits.
  EXPECT_EQ(count_fitting_measures(
                Parts{huge}, parse("<time><beats>" + big + "</beats><beat-type>" + big + "</beat-type></time>"), 0, 1),
            0u);
}

// The record carries over from measure to measure, so only values that can be used may overwrite
// it.
TEST(TimeSignatures, ReadDivisionsAndTime) {
  DivisionsAndTime record{1, 4, 4};
  read_divisions_and_time(record, parse("<measure><attributes><divisions>4</divisions><time><beats>2</beats>"
                                        "<beat-type>4</beat-type></time></attributes><attributes><divisions>8"
                                        "</divisions></attributes></measure>")
                                      .children);
  // The second attributes element comes later in the measure, so its 8 replaces the 4 read before
  // it.
  EXPECT_EQ(record.divisions, 8);
  EXPECT_EQ(record.beats, 2);
  EXPECT_EQ(record.beat_type, 4);
  DivisionsAndTime kept{3, 6, 8};
  read_divisions_and_time(kept, parse("<measure><attributes><divisions>0</divisions><time><beats>2</beats>"
                                      "<beat-type>x</beat-type></time></attributes></measure>")
                                    .children);
  // Divisions of 0 are ignored. The time is taken whole or not at all: the unreadable beat type
  // also keeps its valid 2 out of beats.
  EXPECT_EQ(kept.divisions, 3);
  EXPECT_EQ(kept.beats, 6);
  EXPECT_EQ(kept.beat_type, 8);
}

// True needs exactly one note, which is a plain rest. Attributes and directions do not count
// against it, but a backup, a second note, a chord or grace mark, or a pitch beside the rest does,
// and a measure without notes fails as well.
TEST(TimeSignatures, IsSingleRest) {
  struct Case {
    const char* measure;
    bool single;
  };
  const Case cases[] = {
      {"<m><attributes/><direction/><note><rest/></note></m>", true},
      {"<m><note><rest/></note><note><rest/></note></m>", false},
      {"<m><note><rest/></note><backup/></m>", false},
      {"<m><note><chord/><rest/></note></m>", false},
      {"<m><note><grace/><rest/></note></m>", false},
      {"<m><note><pitch/></note></m>", false},
      {"<m><note><rest/><pitch/></note></m>", false},
      {"<m><attributes/></m>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_single_rest(parse(c.measure).children), c.single) << c.measure;
}

// An element of the same name is replaced where it stands, and its old attributes and children go
// with it. Otherwise the new one goes before part-list, failing that before the first part, and
// failing that at the end.
TEST(HeaderElements, InsertHeaderElement) {
  const xml::Element work = parse("<work><work-title>T</work-title></work>");
  struct Case {
    const char* root;
    const char* name;
    const char* after;
  };
  const Case cases[] = {
      {"<score-partwise><work a=\"1\"><x/></work><defaults/><part-list/></score-partwise>", "work",
       "<score-partwise><work><work-title>T</work-title></work><defaults></defaults><part-list></part-list>"
       "</score-partwise>"},
      {"<score-partwise><movement-title/><part-list/></score-partwise>", "work",
       "<score-partwise><movement-title></movement-title><work><work-title>T</work-title></work>"
       "<part-list></part-list></score-partwise>"},
      {"<score-partwise><part/><part/></score-partwise>", "work",
       "<score-partwise><work><work-title>T</work-title></work><part></part><part></part></score-partwise>"},
      {"<score-partwise><x/></score-partwise>", "work",
       "<score-partwise><x></x><work><work-title>T</work-title></work></score-partwise>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    xml::Element root = parse(c.root);
    insert_header_element(root, c.name, work);
    EXPECT_EQ(markup(root), c.after);
  }
  // Both calls act on the same root. The first puts its element between work and part-list, and
  // the second, given no value, adds nothing.
  xml::Element root = parse("<score-partwise><work/><part-list/></score-partwise>");
  insert_header_element(root, "identification", parse("<identification><creator>C</creator></identification>"));
  insert_header_element(root, "movement-title", std::nullopt);
  EXPECT_EQ(markup(root),
            "<score-partwise><work></work><identification><creator>C</creator></identification><part-list></part-list>"
            "</score-partwise>");
}

}  // namespace
}  // namespace merge_measures_test
}  // namespace kyv::musicxml::merge
