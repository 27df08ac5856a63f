// The part matching across pages that print their parts on different
// staves: when it runs, the staves it reads with their names and groups, the
// canonical parts it seeds and continues, its notes, and every page
// rewritten to the same one-staff parts.
#include "musicxml/merge/merge_matching.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_matching_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Map = std::vector<std::vector<std::uint64_t>>;

// One staff of a page part: its clef ("G2", "F4", "percussion") and the
// pitch of its one whole note per bar ("C5"; "" for a rest).
struct StaffPlan {
  std::string clef;
  std::string pitch;
  // A bar past the end of the string sings as well, and a character other than '.' counts as sung:
  // "xx.." rests in bars 3 and 4 and sings from bar 5 on.
  std::string bars;  // per bar, '.' for a rest; empty: every bar sings
  // The defaults and the implicit conversion let the tables below write a staff as {"G2", "C5"}
  // and let PartPlan start from one plain treble staff.
  StaffPlan(std::string c = "G2", std::string p = "C5", std::string b = "")
      : clef(std::move(c)), pitch(std::move(p)), bars(std::move(b)) {}
};

// One part of a page. It gets its id from its position in the list given to page(), so the third
// plan is P3 whatever its name.
struct PartPlan {
  std::string name;
  std::vector<StaffPlan> staves;
  // Matters only from two staves up: false then writes the clefs without a number, so the markup
  // no longer says which staff each one belongs to.
  bool numbered_clefs;
  std::string instruments;  // score-instrument and midi-instrument markup
  // The schema wants an instrument element between the duration and the voice, which is where
  // note_markup puts this text.
  std::string note_extra;   // markup after each note's duration
  PartPlan(std::string n, std::vector<StaffPlan> s = {StaffPlan{}}, bool numbered = true, std::string i = "",
           std::string e = "")
      : name(std::move(n)),
        staves(std::move(s)),
        numbered_clefs(numbered),
        instruments(std::move(i)),
        note_extra(std::move(e)) {}
};

std::string clef_markup(const std::string& clef, std::size_t number, bool numbered) {
  std::string out = numbered ? "<clef number=\"" + std::to_string(number) + "\">" : "<clef>";
  if (clef == "percussion") return out + "<sign>percussion</sign></clef>";
  return out + "<sign>" + clef.substr(0, 1) + "</sign><line>" + clef.substr(1) + "</line></clef>";
}

std::string note_markup(const StaffPlan& s, std::size_t staff, std::size_t staves, const std::string& extra) {
  std::string out = "<note>";
  // The empty pitch is tested first, so a silent bar on a percussion staff is a rest too. A sung
  // percussion note ignores the pitch it was given and is displayed at C5.
  if (s.pitch.empty())
    out += "<rest/>";
  else if (s.clef == "percussion")
    out += "<unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched>";
  else
    out += "<pitch><step>" + s.pitch.substr(0, 1) + "</step><octave>" + s.pitch.substr(1) + "</octave></pitch>";
  // With one division to the quarter, 4 is a whole note and fills the 4/4 bar. All staves write
  // voice 1, so in a part of several staves only the staff element tells their notes apart.
  out += "<duration>4</duration>" + extra + "<voice>1</voice><type>whole</type>";
  if (staves > 1) out += "<staff>" + std::to_string(staff) + "</staff>";
  return out + "</note>";
}

// A page of the parts, `measures` bars each, with `part_list` markup between
// the score-parts when given.
std::string page(const std::vector<PartPlan>& parts, std::size_t measures = 2, const std::string& groups_before = "",
                 const std::string& groups_after = "") {
  // The text in groups_before goes ahead of the first score-part, the text in groups_after behind
  // the last.
  std::string out = "<score-partwise version=\"4.0\"><part-list>" + groups_before;
  for (std::size_t k = 0; k < parts.size(); ++k)
    out += "<score-part id=\"P" + std::to_string(k + 1) + "\"><part-name>" + parts[k].name + "</part-name>" +
           parts[k].instruments + "</score-part>";
  out += groups_after + "</part-list>";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const PartPlan& p = parts[k];
    const std::size_t n = p.staves.size();
    out += "<part id=\"P" + std::to_string(k + 1) + "\">";
    for (std::size_t m = 0; m < measures; ++m) {
      out += "<measure number=\"" + std::to_string(m + 1) + "\">";
      // Only the first bar carries attributes; the later bars rely on the divisions, key, time and
      // clefs set there.
      if (m == 0) {
        out +=
            "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
            "<beat-type>4</beat-type></time>";
        if (n > 1) out += "<staves>" + std::to_string(n) + "</staves>";
        for (std::size_t s = 0; s < n; ++s) out += clef_markup(p.staves[s].clef, s + 1, p.numbered_clefs && n > 1);
        out += "</attributes>";
      }
      for (std::size_t s = 0; s < n; ++s) {
        // Goes back over the whole note just written, so that the next staff starts at the
        // beginning of the bar. The 4 has to equal the note's duration, or the staves would no
        // longer line up.
        if (s > 0) out += "<backup><duration>4</duration></backup>";
        // A copy, because clearing the pitch to turn this bar into a rest must not silence the
        // staff in the bars that follow.
        StaffPlan bar = p.staves[s];
        if (m < bar.bars.size() && bar.bars[m] == '.') bar.pitch.clear();
        out += note_markup(bar, s + 1, n, p.note_extra);
      }
      out += "</measure>";
    }
    out += "</part>";
  }
  return out + "</score-partwise>";
}

// The matching rewrites its pages in place, so a test that needs the same pages again parses the
// texts afresh.
std::vector<xml::Element> parse_all(const std::vector<std::string>& texts) {
  std::vector<xml::Element> out;
  for (const std::string& t : texts) out.push_back(xml::parse(t));
  return out;
}

// Writes a rewritten tree out as a whole document, with the declaration put in front by hand,
// because the schema check takes text.
std::string document(const xml::Element& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml::WriteState state;
  xml::write_element(out, state, root);
  return out;
}

// Names in the order of the part list; a page without one gives an empty list. Each score-part has
// to hold a part-name, since the pointer is dereferenced directly.
std::vector<std::string> part_names(const xml::Element& root) {
  std::vector<std::string> out;
  const xml::Element* list = xml::first_child(root, "part-list");
  if (list == nullptr) return out;
  for (const xml::Element& sp : xml::children_named(*list, "score-part"))
    out.push_back(xml::text_of(*xml::first_child(sp, "part-name")));
  return out;
}

// Reads the ids of the part elements, not those of the score-parts, so it shows which parts the
// body of the page really has, and in which order.
std::vector<std::string> part_ids(const xml::Element& root) {
  std::vector<std::string> out;
  for (const xml::Element& part : xml::children_named(root, "part")) out.push_back(*xml::attribute(part, "id"));
  return out;
}

// Four singers that clef and pitch keep apart. The two-staff plans stack the same staves, soprano
// over alto and tenor over bass, so kWomen with kMen prints the same music as the four single
// parts.
const PartPlan kSoprano{"Soprano", {{"G2", "C5"}}};
const PartPlan kAlto{"Alto", {{"G2", "F4"}}};
const PartPlan kTenor{"Tenor", {{"G2", "C4"}}};
const PartPlan kBass{"Bass", {{"F4", "C3"}}};
const PartPlan kWomen{"Women", {{"G2", "C5"}, {"G2", "F4"}}};
const PartPlan kMen{"Men", {{"G2", "C4"}, {"F4", "C3"}}};

// What counts is the number of staves in each part, not their sum: [2] and [1, 1] both have two
// staves and are reconciled, while [2] against [2] is left alone even with other clefs. A
// percussion staff or clefs without numbers stop the matching although the counts differ.
TEST(MatchCanonicalParts, RunsOnlyWhenThePagesDisagreeAndEveryStaffHasAClef) {
  const PartPlan soprano{"Soprano", {{"G2", "C5"}}};
  const PartPlan bass{"Bass", {{"F4", "C3"}}};
  const PartPlan drum{"Drum", {{"percussion", "C5"}}};
  PartPlan piano{"Piano", {{"G2", "C5"}, {"F4", "C3"}}};
  PartPlan piano_bass_clefs{"Piano", {{"F4", "C3"}, {"F4", "C2"}}};
  // Copied from the piano first, so that the two plans differ in the clef numbers alone.
  PartPlan unnumbered = piano;
  unnumbered.numbered_clefs = false;
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    bool reconciled;
  };
  const std::vector<Case> cases = {
      {"one page", {page({piano})}, false},
      {"[2] against [2], other clefs", {page({piano}), page({piano_bass_clefs})}, false},
      {"a percussion part more", {page({soprano, bass}), page({soprano, drum, bass})}, false},
      {"[2] against [1, 1] without clef numbers", {page({unnumbered}), page({soprano, bass})}, false},
      {"[2] against [1, 1]", {page({piano}), page({soprano, bass})}, true},
  };
  for (const Case& c : cases) {
    std::vector<xml::Element> pages = parse_all(c.pages);
    // Whole trees are compared later, so a change anywhere in a page that should be left alone
    // would show.
    const std::vector<xml::Element> before = pages;
    // Both outputs start with something in them. A call that declines has to leave the earlier
    // note as it is but empty the mappings, so the caller never sees the stale 7.
    std::vector<std::string> notes = {"earlier"};
    Map mappings = {{7}};
    EXPECT_EQ(match_canonical_parts(pages, notes, mappings, true, true, true), c.reconciled) << c.what;
    // For the pair that is reconciled only the return value matters here; the tests below look at
    // the pages and notes it produces.
    if (c.reconciled) continue;
    EXPECT_EQ(pages, before) << c.what;
    EXPECT_EQ(notes, std::vector<std::string>{"earlier"}) << c.what;
    EXPECT_TRUE(mappings.empty()) << c.what;
  }
}

TEST(MatchCanonicalParts, ReadsNamesSourcesAndGroupsOfEachStaff) {
  // Parts 1-2 in a brace, part 2 marked bracket by its own part symbol; a
  // split part (3) inside a bracket group over 3-4; no name for part 5.
  std::string text = page({{"Soprano", {{"G2", "C5"}}},
                           {"Alto", {{"G2", "F4"}}},
                           {"Piano", {{"G2", "C5"}, {"F4", "C3"}}},
                           {"Organ", {{"F4", "C3"}}},
                           {"", {{"F4", "C3"}}}},
                          1);
  // Only P1 and P3 get a recorded source, so the other staves must come out with an empty one.
  text = testing::with_part_basis(text, {{"P1", "role"}, {"P3", "label"}});
  xml::Element root = xml::parse(text);
  xml::Element& list = *xml::first_child(root, "part-list");
  const auto start = [](const char* number, const char* symbol) {
    return xml::parse(std::string("<part-group number=\"") + number + "\" type=\"start\"><group-symbol>" + symbol +
                      "</group-symbol></part-group>");
  };
  const auto stop = [](const char* number) {
    return xml::parse(std::string("<part-group number=\"") + number + "\" type=\"stop\"/>");
  };
  // Positions among the part list's children: score-parts at 0..4.
  list.children.insert(list.children.begin() + 4, xml::Node::of_element(stop("2")));
  // The insertions run from back to front, so the indices still to be used count score-parts only.
  // The list ends up as start 1, P1, P2, stop 1, start 2, P3, P4, stop 2, P5.
  list.children.insert(list.children.begin() + 2, xml::Node::of_element(start("2", "bracket")));
  // Uses the index the line above used, which pushes the start of group 2 behind it: group 1 is
  // closed before group 2 opens.
  list.children.insert(list.children.begin() + 2, xml::Node::of_element(stop("1")));
  list.children.insert(list.children.begin(), xml::Node::of_element(start("1", "brace")));
  // Part 5's score-part loses its id and its part-name.
  xml::Element& last = xml::children_named(list, "score-part").back().get();
  last.attributes.clear();
  last.children.clear();
  xml::Element& alto = xml::children_named(root, "part")[1].get();
  xml::Element& attributes = *xml::first_child(*xml::first_child(alto, "measure"), "attributes");
  // The part's own symbol now disagrees with the brace group it stands in, which the second
  // expected row relies on.
  attributes.children.push_back(xml::Node::of_element(xml::parse("<part-symbol>bracket</part-symbol>")));

  const std::vector<PageStaff> staves = read_page_staves(root);
  // Five parts, of which the piano has two staves, make six; the loop below indexes the expected
  // rows by the same number.
  ASSERT_EQ(staves.size(), 6u);
  struct Expect {
    std::string name, source;
    // 0 is none, 1 a brace, 2 a bracket. The first number is the symbol of the staff itself, the
    // second that of its group. The alto has 2 and 1: its own bracket wins for the staff, but the
    // group stays a brace.
    std::int32_t symbol, group;
    // Counted from 0 in staves, not in parts: the piano takes 0 and 1 in its group, so the organ
    // stands at 2. Outside a group it is 0 as well.
    std::int64_t position;
  };
  const std::vector<Expect> expected = {{"Soprano", "role", 1, 1, 0}, {"Alto", "", 2, 1, 1},
                                        {"Piano", "label", 2, 2, 0},  {"Piano", "label", 2, 2, 1},
                                        {"Organ", "", 2, 2, 2},       {"", "", 0, 0, 0}};
  for (std::size_t i = 0; i < staves.size(); ++i) {
    const StaffSummary& s = staves[i].summary;
    EXPECT_EQ(s.name, expected[i].name) << i;
    EXPECT_EQ(s.name_source, expected[i].source) << i;
    EXPECT_EQ(s.group_symbol, expected[i].symbol) << i;
    EXPECT_EQ(s.group.symbol, expected[i].group) << i;
    EXPECT_EQ(s.group.position, expected[i].position) << i;
  }
  // The group holds one name per staff, so the two-staff piano appears twice.
  EXPECT_THAT(staves[2].summary.group.names, ElementsAre("Piano", "Piano", "Organ"));

  // A split part outside any group is braced.
  const std::vector<PageStaff> plain = read_page_staves(xml::parse(page({kSoprano, kMen})));
  // The soprano stands alone and has an empty group; the two staves of the men's part form a group
  // of their own, with positions 0 and 1.
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_TRUE(plain[0].summary.group.clefs.empty());
  EXPECT_EQ(plain[1].summary.group.symbol, 1);
  EXPECT_EQ(plain[2].summary.group.position, 1);
}

// Each summary carries a single pitch of 60, so the number of 60s in a result tells how many
// summaries went into it.
StaffSummary seeded(ClefInfo clef, std::int32_t symbol, std::string name = "", std::string source = "") {
  StaffSummary s;
  s.clef = std::move(clef);
  s.group_symbol = symbol;
  s.name = std::move(name);
  s.name_source = std::move(source);
  s.pitches = {60};
  return s;
}

// The most staves on a page is 2, so pages 1 and 3 seed the parts column by column and page 2,
// with a single staff, is passed over. Clef, symbol and name are each settled separately, so one
// part can take its clef from one page and its name from another.
TEST(AbsorbColumns, SeedsFromThePagesWithTheMostStaves) {
  const ClefInfo none, g2{true, "G", "2", 0}, f4{true, "F", "4", 0};
  const std::vector<std::vector<StaffSummary>> pages = {
      {seeded(none, 1, "S.", "inferred"), seeded(f4, 2)},
      {seeded(g2, 0)},  // fewer staves: not a seed
      {seeded(g2, 2, "Soprano", "role"), seeded(g2, 2, "Bass", "label")},
  };
  const std::vector<StaffSummary> parts = absorb_columns(pages, 2);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].clef, g2);         // the first page had none
  EXPECT_EQ(parts[0].group_symbol, 0);  // braced on one page, bracketed on another
  EXPECT_EQ(parts[0].name, "Soprano");  // a role outranks an inferred name
  // Two pitches, from pages 1 and 3. A third would mean that the page with fewer staves had been
  // taken in.
  EXPECT_EQ(parts[0].pitches, (std::vector<std::int64_t>{60, 60}));
  // Page 1 has an F4 clef here and page 3 a G2; the clef found first stays.
  EXPECT_EQ(parts[1].clef, f4);
  // Both pages say bracket, so the symbol is kept, unlike in the first column.
  EXPECT_EQ(parts[1].group_symbol, 2);
  // Page 1 has no name in this column, so the label of page 3 fills it.
  EXPECT_EQ(parts[1].name, "Bass");
}

// Pages of [2, 2], [1, 1, 1, 1] and [1, 1, 1] staves come down to four one-staff parts.
TEST(MatchCanonicalParts, NotesTheWalkSplitPartsAndMovedStaves) {
  // Page 1 prints the choir on two two-staff parts, page 2 on four staves,
  // page 3 drops the alto.
  std::vector<xml::Element> pages =
      parse_all({page({kWomen, kMen}), page({kSoprano, kAlto, kTenor, kBass}), page({kSoprano, kTenor, kBass})});
  std::vector<std::string> notes;
  Map mappings;
  ASSERT_TRUE(match_canonical_parts(pages, notes, mappings, true, true, true));
  // One row per page and one entry per staff, holding its canonical part from 0. Page 3 skips 1:
  // without an alto, its second staff is the tenor, part 2, and its third the bass, part 3.
  EXPECT_EQ(mappings, (Map{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2, 3}}));
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0],
            "pages disagree on part structure (staves per page: [4, 4, 3]); reconciling to 4 canonical part(s) of "
            "one staff each, matched by clef and pitch range. No measure is dropped.");
  EXPECT_THAT(notes, ::testing::Contains("page 1: part P1 declares 2 staves; split into 2 one-staff part(s)"));
  EXPECT_THAT(notes, ::testing::Contains("page 1: part P2 declares 2 staves; split into 2 one-staff part(s)"));
  // The notes count from 1 where the mappings count from 0, so the second entry of page 3's row, a
  // 2, is reported as part 3. The median is C4 because the tenor sings nothing else.
  EXPECT_THAT(notes, ::testing::Contains("page 3: staff 2 (clef G2, median C4) continues canonical part 3, not 2"));
  EXPECT_THAT(notes, ::testing::Contains("page 3: staff 3 (clef F4, median C3) continues canonical part 4, not 3"));
  std::size_t split_notes = 0;
  // The comparison adds 1 for a note that holds the text and 0 for the others.
  for (const std::string& n : notes) split_notes += n.find("split into") != std::string::npos;
  EXPECT_EQ(split_notes, 2u);  // one per part, not one per staff

  for (const xml::Element& p : pages) {
    // Page 3 gets all four parts too, though it prints three. The names come from page 1, where a
    // split part adds the staff number to its name, and they are the same on every page.
    EXPECT_THAT(part_ids(p), ElementsAre("P1", "P2", "P3", "P4"));
    EXPECT_THAT(part_names(p), ElementsAre("Women (staff 1)", "Women (staff 2)", "Men (staff 1)", "Men (staff 2)"));
  }
  // The first two pages print every part; the merge fills page 3's empty one.
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(document(pages[0]), "rewritten page"));
  // Merged from fresh texts, since the trees above have already been rewritten.
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(
      testing::merge_texts(
          {page({kWomen, kMen}), page({kSoprano, kAlto, kTenor, kBass}), page({kSoprano, kTenor, kBass})}),
      "three pages merged"));
  // Page 3's alto part is empty; its tenor moved to P3.
  const auto third = xml::children_named(pages[2], "part");
  EXPECT_TRUE(third[1].get().children.empty());
  // The tenor was P2 on page 3 as printed. Both of its bars have to arrive under P3.
  EXPECT_EQ(xml::children_named(third[2].get(), "measure").size(), 2u);
}

// The part that only page 2 prints goes behind the two they share, so the numbers of the shared
// parts do not move.
TEST(MatchCanonicalParts, GivesAPartOnlyOnePagePrintsToEveryPage) {
  // Page 2 adds a low drone under the two voices: a part page 1 lacks.
  const PartPlan drone{"Drone", {{"F4", "C2"}}};
  std::vector<xml::Element> pages = parse_all({page({kSoprano, kBass}), page({kSoprano, kBass, drone})});
  std::vector<std::string> notes;
  Map mappings;
  ASSERT_TRUE(match_canonical_parts(pages, notes, mappings, true, true, true));
  // Page 1 maps just the two staves it prints; nothing points to part 2 on that page, and the
  // rewriting adds it empty.
  EXPECT_EQ(mappings, (Map{{0, 1}, {0, 1, 2}}));
  for (const xml::Element& p : pages) EXPECT_THAT(part_names(p), ElementsAre("Soprano", "Bass", "Drone"));
  const auto first = xml::children_named(pages[0], "part");
  ASSERT_EQ(first.size(), 3u);
  // The added part is an element with an id and no measure. The schema asks for at least one, so
  // the check below is made on page 2, which prints all three.
  EXPECT_EQ(testing::markup(first[2].get()), "<part id=\"P3\"></part>");
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(document(pages[1]), "page 2 rewritten"));
}

// Pages with a part list of `names` one-staff G-clef parts and the given groups.
xml::Element grouped_page(std::size_t parts, const std::vector<std::pair<std::size_t, std::size_t>>& brackets) {
  // The pairs in `brackets` are the first and last part of a group, counted from 0 and inclusive;
  // the place of a pair in the list plus 1 is its group number.
  std::vector<PartPlan> plans(parts, kSoprano);
  xml::Element root = xml::parse(page(plans, 1));
  xml::Element& list = *xml::first_child(root, "part-list");
  std::vector<xml::Node> children;
  // Copies the nodes before the list is replaced. page() wrote no groups here, so the child at
  // index k is the score-part of part k.
  const auto score_parts = [&] {
    std::vector<xml::Node> out;
    for (const xml::Node& n : list.children) out.push_back(n);
    return out;
  }();
  for (std::size_t k = 0; k < parts; ++k) {
    for (std::size_t g = 0; g < brackets.size(); ++g)
      if (brackets[g].first == k)
        children.push_back(xml::Node::of_element(xml::parse("<part-group number=\"" + std::to_string(g + 1) +
                                                            "\" type=\"start\"><group-symbol>bracket</group-symbol>"
                                                            "</part-group>")));
    children.push_back(score_parts[k]);
    // Stops run from the highest group down, so groups ending at the same part close from the
    // inside out. The decrement inside the condition lets the unsigned counter end at 0 without
    // wrapping.
    for (std::size_t g = brackets.size(); g-- > 0;)
      if (brackets[g].second == k)
        children.push_back(
            xml::Node::of_element(xml::parse("<part-group number=\"" + std::to_string(g + 1) + "\" type=\"stop\"/>")));
  }
  list.children = std::move(children);
  return root;
}

// Flattens the part list to a line such as "start1 P1 P2 stop1 ", with a blank after each entry,
// so the nesting can be compared as a string. Text nodes are skipped.
std::string group_marks(const xml::Element& root) {
  std::string out;
  for (const xml::Node& n : xml::first_child(root, "part-list")->children) {
    if (!n.is_element()) continue;
    if (n.element.name == "score-part")
      out += *xml::attribute(n.element, "id") + " ";
    else
      out += *xml::attribute(n.element, "type") + *xml::attribute(n.element, "number") + " ";
  }
  return out;
}

TEST(RewriteToCanonicalParts, CarriesThePrintedBracketsOverAsPartGroups) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::size_t>> brackets;
    std::string marks;
    std::vector<std::string> notes;
  };
  // The pairs count from 0, the notes from 1: {2, 3} becomes parts 3-4. A nested group survives
  // with its own number, while the same span printed twice comes out as one group.
  const std::vector<Case> cases = {
      {"0-5 with 2-3 nested",
       {{0, 5}, {2, 3}},
       "start1 P1 P2 start2 P3 P4 stop2 P5 P6 stop1 ",
       {"canonical parts 1-6 keep the bracket the pages printed",
        "canonical parts 3-4 keep the bracket the pages printed"}},
      {"0-3 twice, not nested",
       {{0, 3}, {0, 3}},
       "start1 P1 P2 P3 P4 stop1 P5 P6 ",
       {"canonical parts 1-4 keep the bracket the pages printed"}},
  };
  for (const Case& c : cases) {
    std::vector<xml::Element> pages = {grouped_page(6, c.brackets), grouped_page(6, c.brackets)};
    std::vector<std::vector<PageStaff>> staves;
    for (const xml::Element& p : pages) staves.push_back(read_page_staves(p));
    std::vector<std::string> notes;
    // Called directly because both pages print the same staves, and the matching would decline to
    // run on them. Each staff maps to itself, which leaves the groups as the only thing under
    // test.
    rewrite_to_canonical_parts(pages, staves, {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}, 6, notes);
    // Both pages print the brackets, but each group is reported once, not once per page.
    EXPECT_EQ(notes, c.notes) << c.what;
    for (const xml::Element& p : pages) {
      EXPECT_EQ(group_marks(p), c.marks) << c.what;
      EXPECT_TRUE(kyv::testing::validates_as_musicxml(document(p), c.what));
    }
  }
}

TEST(RewriteToCanonicalParts, KeepsOtherChildrenAndPagesWithoutAPartList) {
  xml::Element first = xml::parse(page({kSoprano, kBass}, 1));
  // A text node between the part list and the first part stays in place.
  std::erase_if(first.children, [](const xml::Node& n) { return n.is_text(); });
  // With the text nodes gone the part list is the first child, so index 1 is the place right
  // behind it.
  first.children.insert(first.children.begin() + 1, xml::Node::of_text("\n  "));
  xml::Element second = xml::parse(page({kSoprano, kBass}, 1));
  std::erase_if(second.children, [](const xml::Node& n) { return n.is_element() && n.element.name == "part-list"; });
  std::vector<xml::Element> pages = {first, second};
  // Staves are read before the rewriting, and also from the page that has no part list.
  std::vector<std::vector<PageStaff>> staves = {read_page_staves(pages[0]), read_page_staves(pages[1])};
  std::vector<std::string> notes;
  // Part 3 is printed by no page.
  rewrite_to_canonical_parts(pages, staves, {{1, 0}, {0, 1}}, 3, notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_GE(pages[0].children.size(), 2u);
  EXPECT_EQ(pages[0].children[0].element.name, "part-list");
  EXPECT_TRUE(pages[0].children[1].is_text());
  // The row {1, 0} sends page 1's first staff to part 2 and its second to part 1, so the bass
  // comes first. The third part has no staff on either page and gets an empty name.
  EXPECT_THAT(part_ids(pages[0]), ElementsAre("P1", "P2", "P3"));
  EXPECT_THAT(part_names(pages[0]), ElementsAre("Bass", "Soprano", ""));
  // The score-parts come from page 1, where part 1 is its second staff.
  const auto parts = xml::children_named(pages[0], "part");
  EXPECT_THAT(testing::markup(parts[0].get()), HasSubstr("<sign>F</sign>"));
  EXPECT_TRUE(parts[2].get().children.empty());
  // A page without a part list is not given one, yet its parts are still brought to the same
  // three.
  EXPECT_EQ(xml::first_child(pages[1], "part-list"), nullptr);
  EXPECT_THAT(part_ids(pages[1]), ElementsAre("P1", "P2", "P3"));
}

// Splitting the band puts its two instruments into both new parts. An id may occur only once in a
// document, so the second part needs ids of its own, and whatever refers to them has to follow.
TEST(RewriteToCanonicalParts, KeepsEveryInstrumentItsOwnId) {
  PartPlan band{"Band",
                {{"G2", "C5"}, {"F4", "C3"}},
                true,
                "<score-instrument id=\"P1-I1\"><instrument-name>Flute</instrument-name></score-instrument>"
                "<score-instrument id=\"P1-I2\"><instrument-name>Oboe</instrument-name></score-instrument>"
                "<midi-instrument id=\"P1-I2\"><midi-program>69</midi-program></midi-instrument>",
                "<instrument id=\"P1-I2\"/>"};
  // The second page is there to make the pages disagree, [2] against [1, 1]; without it nothing
  // would be split.
  std::vector<xml::Element> pages = parse_all({page({band}), page({kSoprano, kBass})});
  std::vector<std::string> notes;
  Map mappings;
  ASSERT_TRUE(match_canonical_parts(pages, notes, mappings, true, true, true));
  const std::string text = document(pages[0]);
  // P1-I1 and P1-I2 turn into P2-I1 and P2-I2 in the second part. The MIDI entry and the reference
  // in each note have to change along with them, or they would point into the first part.
  EXPECT_THAT(text, HasSubstr("<score-instrument id=\"P2-I1\">"));
  EXPECT_THAT(text, HasSubstr("<score-instrument id=\"P2-I2\">"));
  EXPECT_THAT(text, HasSubstr("<midi-instrument id=\"P2-I2\">"));
  EXPECT_THAT(text, HasSubstr("<instrument id=\"P2-I2\""));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "two instruments"));
}

// The whole way through the merge: two bars on two parts, then three bars on four parts, give four
// parts of five bars.
TEST(MergePages, JoinsAChoirPrintedOnDifferentStavesIntoOnePartPerSinger) {
  std::vector<std::string> messages;
  const std::string merged =
      testing::merge_texts({page({kWomen, kMen}, 2), page({kSoprano, kAlto, kTenor, kBass}, 3)}, &messages);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "choir on two and four staves"));
  const xml::Element root = xml::parse(merged);
  EXPECT_THAT(part_ids(root), ElementsAre("P1", "P2", "P3", "P4"));
  const std::vector<std::vector<std::string>> numbers = testing::bar_numbers_of(root);
  ASSERT_EQ(numbers.size(), 4u);
  // The second page starts again at bar 1, so its bars have to be numbered on as 3 to 5.
  for (const auto& part : numbers) EXPECT_THAT(part, ElementsAre("1", "2", "3", "4", "5"));
  // Each part keeps its singer's notes on both pages: the alto's F4 and the bass's C3.
  const auto parts = xml::children_named(root, "part");
  // Strings together step and octave of the notes that have a pitch, so a rest leaves no trace. A
  // part that took over another singer's staff on page 2 would show two different pitches.
  const auto steps = [](const xml::Element& part) {
    std::string out;
    for (const xml::Element& m : xml::children_named(part, "measure"))
      for (const xml::Element& n : xml::children_named(m, "note"))
        if (const xml::Element* pitch = xml::first_child(n, "pitch"))
          out += xml::text_of(*xml::first_child(*pitch, "step")) + xml::text_of(*xml::first_child(*pitch, "octave"));
    return out;
  };
  EXPECT_EQ(steps(parts[0].get()), "C5C5C5C5C5");
  EXPECT_EQ(steps(parts[1].get()), "F4F4F4F4F4");
  EXPECT_EQ(steps(parts[2].get()), "C4C4C4C4C4");
  EXPECT_EQ(steps(parts[3].get()), "C3C3C3C3C3");
  // The sums are equal, 4 and 4; the pages disagree in how those staves are spread over parts.
  EXPECT_THAT(messages, ::testing::Contains(HasSubstr("pages disagree on part structure (staves per page: [4, 4])")));
}

// Sets just the fields a label key is built from. `number` counts from 1 within the part, so the
// second staff of two is count 2, number 2.
PageStaff labelled(std::string name, std::string source, std::size_t count = 1, std::size_t number = 1) {
  PageStaff s;
  s.summary.name = std::move(name);
  s.summary.name_source = std::move(source);
  s.staff_count = count;
  s.staff_number = number;
  return s;
}

TEST(SamePageMerges, LabelKeysAndMostlyLabelled) {
  EXPECT_EQ(staff_label_text(labelled(" Soprano ", "role")), "Soprano");
  // The "(staff 2)" is taken off the name and the place in the part is appended, so the two staves
  // of one piano get different keys. The literal is written in two pieces because a hex escape
  // takes in every hex digit that follows, and the 2 would become part of it.
  EXPECT_EQ(staff_label_text(labelled("Piano (staff 2)", "label", 2, 2)), std::string("Piano\x01"
                                                                                      "2/2"));
  // An inferred name gives no key, so it can never join two staves, and neither does a label
  // without a name.
  EXPECT_EQ(staff_label_text(labelled("Soprano", "inferred")), "");
  EXPECT_EQ(staff_label_text(labelled("", "label")), "");
  const PageStaff on = labelled("Alto", "label"), off = labelled("Alto", "");
  // Staves are counted over all pages together: one labelled of three is too few, two of three are
  // enough, and no staves at all count as not labelled.
  EXPECT_FALSE(mostly_labelled({{on, off, off}}));
  EXPECT_TRUE(mostly_labelled({{on, on}, {off}}));
  EXPECT_FALSE(mostly_labelled({{}, {}}));
}

// The page's staves, each part's name printed by a label.
std::vector<PageStaff> labelled_staves(const std::vector<PartPlan>& parts, std::size_t measures,
                                       const char* source = "label") {
  // Gives every part the same source, under the ids P1, P2 and so on that page() hands out.
  std::map<std::string, std::string> sources;
  for (std::size_t k = 0; k < parts.size(); ++k) sources["P" + std::to_string(k + 1)] = source;
  return read_page_staves(xml::parse(testing::with_part_basis(page(parts, measures), sources)));
}

// One entry per bar, "-" where no note has a pitch, each followed by a blank; this is why the
// expected strings end in one.
std::string pitches_by_bar(const PageStaff& staff) {
  std::string out;
  for (const xml::Element& m : xml::children_named(staff.part, "measure")) {
    std::string bar;
    for (const xml::Element& n : xml::children_named(m, "note"))
      if (const xml::Element* pitch = xml::first_child(n, "pitch"))
        bar += xml::text_of(*xml::first_child(*pitch, "step")) + xml::text_of(*xml::first_child(*pitch, "octave"));
    out += (bar.empty() ? "-" : bar) + " ";
  }
  return out;
}

// Two staves of the same printed name become one if no bar is sung by both. The cases that must
// stay apart each break one condition: bar 4 sung by both, a different number of bars, or a name
// that is not printed.
TEST(SamePageMerges, JoinsPrintedNameTwinsThatNeverSingTogether) {
  struct Case {
    const char* what;
    std::string first, second;  // the two Soprano staves' bars
    std::size_t second_measures;
    const char* source;
    // For each staff as read, its index after the joining. {0, 0, 1} means the second Soprano went
    // into the first and the bass moved up from 2 to 1.
    std::vector<std::size_t> places;
    std::string joined;  // the first staff's bars afterwards
  };
  const std::vector<Case> cases = {
      {"bars 1-4 and 5-8", "xxxx....", "....xxxx", 8, "label", {0, 0, 1}, "C5 C5 C5 C5 D5 D5 D5 D5 "},
      {"a bar sung by both", "xxxx....", "...xxxxx", 8, "label", {0, 1, 2}, "C5 C5 C5 C5 - - - - "},
      {"8 against 9 bars", "xxxx....", "....xxxxx", 9, "label", {0, 1, 2}, "C5 C5 C5 C5 - - - - "},
      {"inferred names", "xxxx....", "....xxxx", 8, "inferred", {0, 1, 2}, "C5 C5 C5 C5 - - - - "},
  };
  for (const Case& c : cases) {
    // Both Soprano staves on one page; the second with its own measure count.
    std::vector<PageStaff> staves = labelled_staves({{"Soprano", {{"G2", "C5", c.first}}}}, 8, c.source);
    // Read from a page of its own, because page() gives all its parts the same number of bars and
    // one case needs 8 against 9.
    std::vector<PageStaff> rest =
        labelled_staves({{"Soprano", {{"G2", "D5", c.second}}}, {"Bass", {{"F4", "C3"}}}}, c.second_measures, c.source);
    staves.insert(staves.end(), rest.begin(), rest.end());
    StaffPlaces places = {0, 1, 2};
    // Changes both arguments: a joined staff leaves the list, and the places keep pointing from
    // the staves as read to those that remain.
    merge_printed_name_twins(staves, places);
    EXPECT_EQ(places, c.places) << c.what;
    EXPECT_EQ(pitches_by_bar(staves[0]), c.joined) << c.what;
    if (c.places[1] == 0) {
      // Four bars of C5 and four of D5 now stand in one staff. Its own notes alone would still
      // give C5, so D5 shows that the summary was made anew.
      EXPECT_EQ(median_text(staves[0].summary), "D5") << c.what;
    }
  }
}

TEST(SamePageMerges, JoinsSingerVoicesOnlyWithTheOption) {
  // Seven staves in all: three parts of one staff and two parts of two.
  const std::vector<PartPlan> parts = {{"Soprano", {{"G2", "C5"}}},
                                       {"Soprano I", {{"G2", "E5"}}},
                                       {"Soprano", {{"G2", "D5"}}},
                                       {"Alto", {{"G2", "F4"}, {"F4", "C3"}}},
                                       {"Alto", {{"G2", "A4"}, {"F4", "E3"}}}};
  std::vector<PageStaff> staves = labelled_staves(parts, 2);
  ASSERT_EQ(staves.size(), 7u);
  StaffPlaces places = {0, 1, 2, 3, 4, 5, 6};
  merge_printed_name_twins(staves, places);  // both Sopranos sing every bar: no twins
  EXPECT_EQ(staves.size(), 7u);
  merge_singer_voices(staves, places);
  // Only the two plain Sopranos join; "Soprano I" and the two-staff Altos stay.
  EXPECT_EQ(places, (StaffPlaces{0, 1, 0, 2, 3, 4, 5}));
  ASSERT_EQ(staves.size(), 6u);
  // Both voices sound in the same bar now, the first staff's note ahead of the joined one.
  EXPECT_EQ(pitches_by_bar(staves[0]), "C5D5 C5D5 ");
  const std::string bar = testing::markup(xml::children_named(staves[0].part, "measure")[1].get());
  EXPECT_THAT(bar, HasSubstr("<voice>1</voice>"));
  // The two voices share a bar, so the second must go back the full 4 divisions to start with the
  // first. It was written as voice 1 as well and comes out as voice 5, which keeps the two apart.
  EXPECT_THAT(bar, HasSubstr("<backup><duration>4</duration></backup>"));
  EXPECT_THAT(bar, HasSubstr("<voice>5</voice>"));

  // Through the entry: with the option off the page keeps both Sopranos.
  std::map<std::string, std::string> sources = {{"P1", "label"}, {"P2", "label"}, {"P3", "label"}};
  // Three parts against two, so the matching has work to do with the option on or off.
  const std::string two = testing::with_part_basis(page({kSoprano, kSoprano, kBass}), sources);
  const std::string one = testing::with_part_basis(page({kSoprano, kBass}), {{"P1", "label"}, {"P2", "label"}});
  for (const bool voices : {true, false}) {
    std::vector<xml::Element> pages = parse_all({two, one});
    std::vector<std::string> notes;
    Map mappings;
    // The last flag is the option to join singer voices. With it on, the pages have two staves
    // each once the Sopranos are joined, yet the call still reports true.
    ASSERT_TRUE(match_canonical_parts(pages, notes, mappings, true, true, voices));
    // With the option on, both Sopranos go to part 0 and the bass to 1. With it off the page keeps
    // three parts, and page 2 is given a third to match.
    EXPECT_EQ(mappings[0], voices ? (std::vector<std::uint64_t>{0, 0, 1}) : (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(xml::children_named(pages[1], "part").size(), voices ? 2u : 3u);
  }
}

// On page 1 the first Soprano sings bars 1 and 2 and the second bars 3 and 4, so they are twins
// and join. The merged score must list one Soprano, with its name unchanged.
TEST(MergePages, NamesThePartsOfJoinedTwinsByTheStavesAsRead) {
  const std::vector<PartPlan> first = {{"Soprano", {{"G2", "C5", "xx.."}}},
                                       {"Soprano", {{"G2", "D5", "..xx"}}},
                                       {"Alto", {{"G2", "F4"}}},
                                       {"Bass", {{"F4", "C3"}}}};
  const std::vector<PartPlan> second = {{"Soprano", {{"G2", "C5"}}}, {"Alto", {{"G2", "F4"}}}, kBass};
  // Builds the label entries for P1 to Pn; n has to be the number of parts on the page, or some
  // names would stay without a source.
  const auto labels = [](std::size_t n) {
    std::map<std::string, std::string> out;
    for (std::size_t k = 0; k < n; ++k) out["P" + std::to_string(k + 1)] = "label";
    return out;
  };
  std::vector<std::string> messages;
  const std::string merged = testing::merge_texts(
      {testing::with_part_basis(page(first, 4), labels(4)), testing::with_part_basis(page(second, 2), labels(3))},
      &messages);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "twins joined"));
  const xml::Element root = xml::parse(merged);
  EXPECT_THAT(part_names(root), ElementsAre("Soprano", "Alto", "Bass"));
  // Four bars and two bars make six in each part, the joined one included: joining fills bars that
  // were silent and adds none.
  for (const auto& part : testing::bar_numbers_of(root)) EXPECT_THAT(part, ElementsAre("1", "2", "3", "4", "5", "6"));
}

}  // namespace
}  // namespace merge_matching_test
}  // namespace kyv::musicxml::merge
