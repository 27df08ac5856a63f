// Unpitched parts across pages: which page is the reference, where a page's
// own unpitched parts are placed (by name, by the page before, by position),
// the empty parts inserted, the part lists rebuilt and the notes.
#include "musicxml/merge/merge_unpitched.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_pages.hpp"
#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_unpitched_test {
namespace {

using ::testing::ElementsAre;
using Positions = std::vector<std::vector<std::uint64_t>>;

// A page part: its printed name, "*" first for an unpitched part and "=" for
// a name printed by a label ("*=Perc 1"); an empty name prints none.
std::string page(const std::vector<std::string>& parts, const std::string& groups = "") {
  std::string list = "<part-list>" + groups, body;
  std::map<std::string, std::string> sources;
  // The star is taken off before the equals sign is looked for, so the two marks work only in the
  // order "*=". Ids follow the list order from P1, and the same id ties the score-part, the part
  // and its name source together.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string name = parts[k];
    const bool unpitched = name.starts_with("*");
    if (unpitched) name.erase(0, 1);
    const std::string id = "P" + std::to_string(k + 1);
    sources[id] = name.starts_with("=") ? "label" : "role";
    if (name.starts_with("=")) name.erase(0, 1);
    list += "<score-part id=\"" + id + "\"><part-name>" + name + "</part-name></score-part>";
    // The percussion sign is what makes a part count as unpitched in these pages. The part also
    // holds a measure with a rest, so it has children and cannot be mistaken for an inserted empty
    // part.
    const std::string clef = unpitched ? "<sign>percussion</sign>" : "<sign>G</sign><line>2</line>";
    body += "<part id=\"" + id + "\"><measure number=\"1\"><attributes><clef>" + clef +
            "</clef></attributes><note><rest measure=\"yes\"/><duration>4</duration></note></measure></part>";
  }
  return testing::with_part_basis(
      "<score-partwise version=\"4.0\">" + list + "</part-list>" + body + "</score-partwise>", sources);
}

std::vector<xml::Element> parse_all(const std::vector<std::string>& texts) {
  std::vector<xml::Element> out;
  for (const std::string& t : texts) out.push_back(xml::parse(t));
  return out;
}

// The page's parts: "-" for an inserted empty one, "x" for a percussion
// part, "p" for a pitched one; and its score-part names.
std::string shape(const xml::Element& root) {
  // The empty test comes first: an inserted part has no measures and therefore no clef from which
  // its kind could be read.
  std::string out;
  for (const xml::Element& p : xml::children_named(root, "part"))
    out += p.children.empty() ? '-' : is_percussion_part(p) ? 'x' : 'p';
  return out;
}

std::vector<std::string> score_part_names(const xml::Element& root) {
  std::vector<std::string> out;
  for (const xml::Element& sp : xml::children_named(*xml::first_child(root, "part-list"), "score-part"))
    out.push_back(xml::text_of(*xml::first_child(sp, "part-name")));
  return out;
}

TEST(MissingUnpitchedSlots, OnlyWhereThePagePrintsTheFirstOfARun) {
  using V = std::vector<std::size_t>;
  // The first list holds the reference's unpitched positions, the second the page's. A page with
  // none misses every slot.
  EXPECT_EQ(missing_unpitched_slots({2, 3}, {}), (V{2, 3}));
  // The page's one unpitched part stands where the run begins, and it is taken to be the last of
  // the run. It fills slot 3, so slot 2 is the missing one.
  EXPECT_EQ(missing_unpitched_slots({2, 3}, {2}), (V{2}));
  EXPECT_EQ(missing_unpitched_slots({2, 3}, {3}), V{});  // misplaced
  EXPECT_EQ(missing_unpitched_slots({1, 4}, {1}), V{});  // not a run
  // An uneven set of slots is no obstacle when the page has no unpitched part, because there is
  // nothing to assign to a slot.
  EXPECT_EQ(missing_unpitched_slots({1, 4}, {}), (V{1, 4}));
  EXPECT_EQ(missing_unpitched_slots({2, 3}, {2, 3}), V{});
}

TEST(InsertUnpitchedParts, LeavesPagesThatAgreeOrEndInTheirPercussion) {
  // The three pairs cover pages that match, pages without unpitched parts whose counts differ, and
  // a reference that ends in its percussion. In the last pair the missing parts would come after
  // everything the page prints, so no part would move and nothing is inserted.
  const std::vector<std::vector<std::string>> cases = {
      {page({"Soprano", "*Perc 1", "*Perc 2", "Bass"}), page({"Soprano", "*Perc 1", "*Perc 2", "Bass"})},
      {page({"Soprano", "Bass"}), page({"Soprano", "Alto", "Bass"})},
      {page({"Soprano", "Bass", "*Perc 1", "*Perc 2"}), page({"Soprano", "Bass"})},
  };
  for (const auto& texts : cases) {
    std::vector<xml::Element> pages = parse_all(texts);
    const std::vector<xml::Element> before = pages;
    std::vector<std::string> notes;
    const Positions positions = insert_unpitched_parts(pages, notes);
    EXPECT_EQ(pages, before);
    EXPECT_TRUE(notes.empty());
    for (std::size_t p = 0; p < pages.size(); ++p)
      EXPECT_EQ(positions[p].size(), xml::children_named(pages[p], "part").size());
    // The last part still maps to its own index, so nothing in the second page was shifted.
    EXPECT_EQ(positions[1].back(), positions[1].size() - 1);
  }
}

TEST(InsertUnpitchedParts, PlacesEachPagesOwnPartsAndInsertsTheRest) {
  // The reference prints two unpitched parts, at positions 2 and 3, and their names come from
  // labels. It is picked over a page with just one, even when that page comes first, as in the
  // case where the note points to page 2.
  const std::string reference = page({"Soprano", "Alto", "*=Perc 1", "*=Perc 2", "Tenor", "Bass"});
  // The names are the same but come from roles, not labels. They do not count as printed names,
  // and the note then leaves out the word "unnamed".
  const std::string unnamed_refs = page({"Soprano", "Alto", "*Perc 1", "*Perc 2", "Tenor", "Bass"});
  struct Case {
    const char* what;
    std::vector<std::string> pages;  // the reference first
    // This index counts from 0, while the notes count pages from 1: index 2 is "page 3".
    std::size_t page;                // the page looked at
    std::string shape;
    // One entry for each part the page printed, giving its index after the insertion. Inserted
    // parts have no entry, so {0, 1, 3, 4, 5} shows a gap at 2.
    std::vector<std::uint64_t> positions;
    std::string note;  // empty: the page gets none
  };
  // A page's single unpitched part is placed by a printed name that fits one slot, then by the
  // slot the page before gave it, and otherwise last. "Perc 1" fits slot 2, so the empty part goes
  // to 3. "Drum 1" agrees with both "Drum 1" and "Drum 12", so its name decides nothing, the part
  // goes to slot 3 and the empty one to 2. A reference page in between ends the carry from an
  // earlier page.
  const std::vector<Case> cases = {
      {"one unnamed, by position, slots unnamed",
       {unnamed_refs, page({"Soprano", "Alto", "*Perc", "Tenor", "Bass"})},
       1,
       "pp-xpp",
       {0, 1, 3, 4, 5},
       "page 2: 1 of 2 Unpitched Part(s); empty ones inserted at [2], where page 1 prints them (ADR 0474)"},
      {"one unnamed, by position, slots named",
       {reference, page({"Soprano", "Alto", "*Perc", "Tenor", "Bass"})},
       1,
       "pp-xpp",
       {0, 1, 3, 4, 5},
       "page 2: 1 of 2 Unpitched Part(s), unnamed, placed last; empty ones inserted at [2], where page 1 prints "
       "them (ADR 0474)"},
      {"named like slot 0",
       {reference, page({"Soprano", "Alto", "*=Perc 1", "Tenor", "Bass"})},
       1,
       "ppx-pp",
       {0, 1, 2, 4, 5},
       "page 2: 1 of 2 Unpitched Part(s), placed by the names it prints; empty ones inserted at [3], where page 1 "
       "prints them (ADR 0479)"},
      {"a name agreeing with two slots",
       {page({"Soprano", "Alto", "*=Drum 1", "*=Drum 12", "Tenor", "Bass"}),
        page({"Soprano", "Alto", "*=Drum 1", "Tenor", "Bass"})},
       1,
       "pp-xpp",
       {0, 1, 3, 4, 5},
       "page 2: 1 of 2 Unpitched Part(s), its names do not place it, placed last; empty ones inserted at [2], "
       "where page 1 prints them (ADR 0474)"},
      {"no unpitched part",
       {reference, page({"Soprano", "Alto", "Tenor", "Bass"})},
       1,
       "pp--pp",
       {0, 1, 4, 5},
       "page 2: no Unpitched Part; empty ones inserted at [2, 3], where page 1 prints them (ADR 0107)"},
      {"the second after a named one, by carry",
       {reference, page({"Soprano", "Alto", "*=Perc 1", "Tenor", "Bass"}),
        page({"Soprano", "Alto", "*Perc", "Tenor", "Bass"})},
       2,
       "ppx-pp",
       {0, 1, 2, 4, 5},
       "page 3: 1 of 2 Unpitched Part(s), placed on the ladder by carry; empty ones inserted at [3], where page 1 "
       "prints them (ADR 0480)"},
      {"the reference page between, by position",
       {page({"Soprano", "Alto", "*=Perc 1", "Tenor", "Bass"}), reference,
        page({"Soprano", "Alto", "*Perc", "Tenor", "Bass"})},
       2,
       "pp-xpp",
       {0, 1, 3, 4, 5},
       "page 3: 1 of 2 Unpitched Part(s), unnamed, placed last; empty ones inserted at [2], where page 2 prints "
       "them (ADR 0474)"},
      {"a misplaced unpitched part",
       {reference, page({"Soprano", "Alto", "Tenor", "*Perc", "Bass"})},
       1,
       "",
       {0, 1, 2, 3, 4},
       ""},
  };
  for (const Case& c : cases) {
    std::vector<xml::Element> pages = parse_all(c.pages);
    const xml::Element before = pages[c.page];
    std::vector<std::string> notes;
    const Positions positions = insert_unpitched_parts(pages, notes);
    EXPECT_EQ(positions[c.page], c.positions) << c.what;
    // An empty note stands for a page that is left alone: it must equal its state before the call,
    // and its positions are simply 0 to 4.
    if (c.note.empty()) {
      EXPECT_EQ(pages[c.page], before) << c.what;
      continue;
    }
    EXPECT_EQ(shape(pages[c.page]), c.shape) << c.what;
    // Contains is used because other pages may add notes of their own; in the carry case page 2
    // gets one as well.
    EXPECT_THAT(notes, ::testing::Contains(c.note)) << c.what;
  }
}

TEST(InsertUnpitchedParts, FailsThePlacementWhenANamedPartLeavesNoSlotBefore) {
  // Three slots; the page's second part is named like slot 0, its first
  // unnamed: no order fits both, so both take the last two slots.
  std::vector<xml::Element> pages = parse_all(
      {page({"Soprano", "*=Snare", "*=Cymbal", "*=Bass Drum", "Bass"}), page({"Soprano", "*Perc", "*=Snare", "Bass"})});
  std::vector<std::string> notes;
  const Positions positions = insert_unpitched_parts(pages, notes);
  EXPECT_EQ(shape(pages[1]), "p-xxp");
  // Snare ends at 3 although its name asks for slot 1: at slot 1 it would leave no room for the
  // unnamed part that is printed before it. The empty part takes 1 instead.
  EXPECT_EQ(positions[1], (std::vector<std::uint64_t>{0, 2, 3, 4}));
  EXPECT_THAT(notes, ElementsAre("page 2: 2 of 3 Unpitched Part(s), its names do not place it, placed last; empty "
                                 "ones inserted at [1], where page 1 prints them (ADR 0474)"));
}

TEST(InsertUnpitchedParts, RebuildsThePartListOfAChangedPage) {
  const std::string bracket =
      "<part-group type=\"start\" number=\"1\"><group-symbol>bracket</group-symbol></part-group>";
  // The reference bracket spans its two unpitched parts, at 2 and 3.
  const std::string reference =
      "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Soprano</part-name></score-part>"
      "<score-part id=\"P2\"><part-name>Alto</part-name></score-part>" +
      bracket +
      "<score-part id=\"P3\"><part-name>Perc 1</part-name></score-part>"
      "<score-part id=\"P4\"><part-name>Perc 2</part-name></score-part><part-group type=\"stop\" number=\"1\"/>"
      "<score-part id=\"P5\"><part-name>Bass</part-name></score-part></part-list></score-partwise>";
  xml::Element root = xml::parse(reference);
  // The body of the reference: the page helper's parts, under this list.
  xml::Element body = xml::parse(page({"Soprano", "Alto", "*Perc 1", "*Perc 2", "Bass"}));
  // Just the part elements are copied over. They fit the list above because both number their
  // parts P1 to P5 in the same order.
  for (const xml::Node& n : body.children)
    if (xml::named(n, "part")) root.children.push_back(n);
  std::vector<xml::Element> pages = {root, xml::parse(page({"Soprano", "Alto", "*Perc", "Bass"}))};
  std::vector<std::string> notes;
  insert_unpitched_parts(pages, notes);
  EXPECT_EQ(shape(pages[1]), "pp-xp");
  // The inserted entry takes its name from the reference, "Perc 1", while the page's own part
  // keeps "Perc" although it now stands in the slot of "Perc 2".
  EXPECT_THAT(score_part_names(pages[1]), ElementsAre("Soprano", "Alto", "Perc 1", "Perc", "Bass"));
  const xml::Element& list = *xml::first_child(pages[1], "part-list");
  // The second page printed no group, so this bracket was taken over from the reference. Its span
  // counts from 0 and includes both ends: 2 is the inserted part and 3 is the page's own.
  const std::vector<PartGroupSpan> groups = read_part_list(list);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].first, 2u);
  EXPECT_EQ(groups[0].last, 3u);
  std::vector<std::string> ids;
  for (const xml::Element& p : xml::children_named(pages[1], "part")) ids.push_back(*xml::attribute(p, "id"));
  // Ids are numbered again by position, so Bass moves from P4 to P5.
  EXPECT_THAT(ids, ElementsAre("P1", "P2", "P3", "P4", "P5"));
}

TEST(InsertUnpitchedParts, NotesAnInsertPastTheReferencePartListWithoutInsertingIt) {
  // The reference page's part list names only its first two parts.
  xml::Element reference = xml::parse(page({"Soprano", "*Perc 1", "*Perc 2", "Bass"}));
  xml::Element& list = *xml::first_child(reference, "part-list");
  std::erase_if(list.children, [n = 0](const xml::Node& c) mutable { return xml::named(c, "score-part") && ++n > 2; });
  std::vector<xml::Element> pages = {reference, xml::parse(page({"Soprano", "Bass"}))};
  std::vector<std::string> notes;
  // The note reports both missing positions, 1 and 2, but an empty part is inserted at 1 alone,
  // because the reference list has no entry to copy for position 2. Bass therefore stands at index
  // 2, not 3, and the positions follow what was really inserted.
  const Positions positions = insert_unpitched_parts(pages, notes);
  EXPECT_EQ(shape(pages[1]), "p-p");
  EXPECT_EQ(positions[1], (std::vector<std::uint64_t>{0, 2}));
  EXPECT_THAT(notes, ElementsAre("page 2: no Unpitched Part; empty ones inserted at [1, 2], where page 1 prints "
                                 "them (ADR 0107)"));
}

TEST(InsertUnpitchedParts, InsertsAtEveryReferencePositionOfAnUnevenRun) {
  // U = [1, 4]: a page with none gets both; a page with one is left alone.
  const std::string reference = page({"Soprano", "*Perc 1", "Alto", "Tenor", "*Perc 2", "Bass"});
  std::vector<xml::Element> pages =
      parse_all({reference, page({"Soprano", "Alto", "Tenor", "Bass"}), page({"Soprano", "*Perc", "Alto", "Bass"})});
  const xml::Element third = pages[2];
  std::vector<std::string> notes;
  const Positions positions = insert_unpitched_parts(pages, notes);
  EXPECT_EQ(shape(pages[1]), "p-pp-p");
  // The four pitched parts move around the empty ones at 1 and 4, which leaves them 0, 2, 3 and 5.
  EXPECT_EQ(positions[1], (std::vector<std::uint64_t>{0, 2, 3, 5}));
  // The third page has its one unpitched part at 1, but slots 1 and 4 are not neighbours, so the
  // part cannot be taken for the last of a run. The page stays as it was and gets no note, which
  // leaves one note in all, for page 2.
  EXPECT_EQ(pages[2], third);
  EXPECT_EQ(notes.size(), 1u);
}

}  // namespace
}  // namespace merge_unpitched_test
}  // namespace kyv::musicxml::merge
