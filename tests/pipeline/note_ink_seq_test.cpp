// Linking an ink map to its MusicXML text by note ordinal, and following
// fragment notes through a merge by their ink sequence.
#include <gtest/gtest.h>

#include "pipeline/ink_map.hpp"

namespace {

using kyv::pipeline::InkLayerEntry;
using kyv::pipeline::InkMap;
using kyv::pipeline::InkNote;
using kyv::pipeline::NotePlace;

// Two parts; the second part's first measure repeats number 1.
const std::string kText =
    "<?xml version=\"1.0\"?>\n<!-- <note> in a comment is read as a tag -->\n<score-partwise>\n"
    "<part id=\"P1\"><measure number=\"1\"><note><notations/></note><note/></measure>"
    "<measure number=\"2a\"><note\n>x</note></measure></part>\n"
    "<part xml:id=\"x\" id=\"P2\"><measure number=\"1\"><notehead/><note\tdefault-x=\"3\"/></measure></part>\n"
    "</score-partwise>\n";

// Ordinals count note start tags in text order. The one in the comment is counted and has no part
// or measure yet, while notations and notehead are not notes. A line break or tab after the name
// is accepted, and the count within a measure starts again at each measure tag.
TEST(NotePlaces, CountEveryNoteStartTagWhateverFollowsTheName) {
  EXPECT_EQ(kyv::pipeline::note_places(kText),
            (std::vector<NotePlace>{{"", "", 0}, {"P1", "1", 0}, {"P1", "1", 1}, {"P1", "2a", 0}, {"x", "1", 0}}));
  EXPECT_TRUE(kyv::pipeline::note_places("").empty());
  // A text that ends inside a tag ends the walk.
  EXPECT_EQ(kyv::pipeline::note_places("<measure number=\"4\"><note><note").size(), 1u);
}

TEST(TagTextAttribute, IsAPlainSearchOfTheTag) {
  // The search finds id=" inside xml:id=" first and stops there, so the part is known as x. The
  // same happens to the second part of kText.
  EXPECT_EQ(kyv::pipeline::tag_text_attribute("<part xml:id=\"x\" id=\"P2\">", "id"), "x");
  EXPECT_EQ(kyv::pipeline::tag_text_attribute("<measure number=\"3\">", "id"), "");
  // A value whose closing quote is not found gives an empty result, as an absent attribute does.
  EXPECT_EQ(kyv::pipeline::tag_text_attribute("<measure number=\"3>", "number"), "");
}

InkNote ink_note(const char* part, const char* measure, std::uint64_t note, std::uint64_t seq) {
  InkNote n;
  n.part = part;
  n.measure = measure;
  n.note = note;
  n.seq = seq;
  return n;
}

// The notes' addresses are wrong on purpose: just their seq, 1 and 3, can lead to the right places
// in kText. One bar has a seq and one has none, to show that the second is left alone.
InkMap map_of_two_notes() {
  InkMap map;
  map.notes = {ink_note("old", "9", 7, 1), ink_note("old", "9", 7, 3)};
  InkLayerEntry bar;
  bar.seq = 2;
  InkLayerEntry no_seq;
  no_seq.measure = "kept";
  map.bars = {bar, no_seq};
  InkLayerEntry staff;
  staff.parts = {"P2", "P1", "gone"};
  map.staves = {staff};
  return map;
}

TEST(RelinkInkMap, TakesEachNotesAddressFromTheText) {
  InkMap map = map_of_two_notes();
  ASSERT_TRUE(kyv::pipeline::relink_ink_map(map, kText));
  EXPECT_EQ(map.notes[0].part, "P1");
  EXPECT_EQ(map.notes[0].measure, "1");
  EXPECT_EQ(map.notes[0].note, 0u);
  EXPECT_EQ(map.notes[0].seq, 1u);
  // Ordinal 0 is the note in the comment, 1 and 2 are measure 1, so 3 is the first note of measure
  // 2a.
  EXPECT_EQ(map.notes[1].measure, "2a");
  EXPECT_EQ(map.notes[1].note, 0u);
  EXPECT_EQ(map.bars[0].measure, "1");
  EXPECT_EQ(map.bars[1].measure, "kept");
  // Parts without a note in the text leave the staves.
  EXPECT_EQ(map.staves[0].parts, std::vector<std::string>{"P1"});
}

TEST(RelinkInkMap, LeavesTheMapUnchangedWhenANoteOrBarPointsPastTheText) {
  const std::string shorter = "<part id=\"P1\"><measure number=\"1\"><note/><note/><note/></measure></part>";
  InkMap late_note = map_of_two_notes();  // seq 3 is the fourth note
  InkMap late_bar = map_of_two_notes();
  // With the second note gone, the remaining note's seq 1 fits the three notes of the text, so the
  // refusal can come just from the bar's seq 3.
  late_bar.notes.pop_back();
  late_bar.bars[0].seq = 3;
  for (InkMap* map : {&late_note, &late_bar}) {
    const InkMap before = *map;
    EXPECT_FALSE(kyv::pipeline::relink_ink_map(*map, shorter));
    // The whole map is compared: the note and staff that would have fitted must not be changed
    // before the refusal.
    EXPECT_EQ(*map, before);
  }
  // A self-closing note counts; with it the map fits again.
  InkMap fits = map_of_two_notes();
  EXPECT_TRUE(kyv::pipeline::relink_ink_map(fits, shorter + "<note/>"));
}

// Relinking rewrites the address and leaves seq, so it can be done again on a later text. Ordinal
// 1 is first the second note of measure 1, then, after the first note has moved to measure 0, the
// first note there.
TEST(RelinkInkMap, FollowsATextTheTranspositionOrPageTextRewrote) {
  InkMap map;
  map.notes = {ink_note("P1", "1", 0, 1)};
  const std::string before = "<part id=\"P1\"><measure number=\"1\"><note/><note/></measure></part>";
  const std::string after =
      "<part id=\"P1\"><measure number=\"0\"><note/></measure><measure number=\"1\"><note/></measure></part>";
  ASSERT_TRUE(kyv::pipeline::relink_ink_map(map, before));
  EXPECT_EQ(map.notes[0].note, 1u);
  ASSERT_TRUE(kyv::pipeline::relink_ink_map(map, after));
  EXPECT_EQ(map.notes[0].measure, "1");
  EXPECT_EQ(map.notes[0].note, 0u);
}

// The tag is fragment.ordinal, both from 0, put right after the tag name. In the merged text
// untagged notes get no entry but still count: 0.0 becomes note 1 of its measure. Closing a part
// does not clear it, so the last note is still in P1.
TEST(NoteInkSeq, TagsEveryNoteAndReadsItBackAfterAMerge) {
  const std::vector<std::string> fragments = {
      "<part id=\"P1\"><measure number=\"1\"><note default-x=\"1\"><notations/></note><note\n/></measure></part>",
      "<part id=\"P1\"><measure number=\"1\"><note>unclosed"};
  const std::vector<std::string> tagged = kyv::pipeline::tag_note_ink_seq(fragments);
  EXPECT_EQ(tagged[0],
            "<part id=\"P1\"><measure number=\"1\"><note kyv-ink-seq=\"0.0\" default-x=\"1\"><notations/></note>"
            "<note kyv-ink-seq=\"0.1\"\n/></measure></part>");
  EXPECT_EQ(tagged[1], "<part id=\"P1\"><measure number=\"1\"><note kyv-ink-seq=\"1.0\">unclosed");
  // A stand-in for the merge: the fragments' parts one after another, with a
  // note the merge made up and a second part.
  const std::string merged =
      "<part id=\"P2\"><measure number=\"1\"><note/></measure></part>"
      "<part id=\"P1\"><measure number=\"1\"><note/>" +
      tagged[0].substr(tagged[0].find("<note")) + "<measure number=\"2\">" + tagged[1].substr(tagged[1].find("<note")) +
      "</measure></part>";
  const kyv::pipeline::NoteInkPlacement placed = kyv::pipeline::read_note_ink_seq(merged);
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  const std::map<Key, NotePlace> expected = {
      {{0, 0}, {"P1", "1", 1}}, {{0, 1}, {"P1", "1", 2}}, {{1, 0}, {"P1", "2", 0}}};
  EXPECT_EQ(placed.notes, expected);
  EXPECT_EQ(placed.part_order, (std::map<std::string, std::uint64_t>{{"P2", 0}, {"P1", 1}}));
}

}  // namespace
