// Every kind of edit on a page the engine wrote (the hymn page): the edited
// text is the page with exactly those edits made by plain string surgery,
// and it still validates against the MusicXML schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::score::testing {
namespace {

using mm::DirectionMark;
using mm::Document;

// One change to the original text: at `at`, `length` bytes become `text`.
struct Splice {
  std::size_t at;
  std::size_t length;
  std::string text;
};

std::string spliced(std::string text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.at > b.at; });
  for (const Splice& s : splices) text.replace(s.at, s.length, s.text);
  return text;
}

// Where the measure of that number begins in a part's text.
std::size_t measure_start(const std::string& page, const std::string& part, const std::string& number) {
  const std::size_t p = page.find("<part id=\"" + part + "\">");
  return page.find("<measure number=\"" + number + "\">", p);
}

// A lyric appended to a note whose end tag stands at six spaces, as the
// writer would have written it: on lines of its own, eight spaces in, before
// the line of the end tag.
std::string lyric(const std::string& text) {
  return "\n        <lyric number=\"1\">\n          <syllabic>single</syllabic>\n          <text>" + text +
         "</text>\n        </lyric>";
}

TEST(EnginePage, EveryEditLandsWhereItShouldAndNowhereElse) {
  const std::string page = sample_page("satb-hymn");
  ASSERT_FALSE(page.empty());
  Document d = Document::parse(page);
  std::vector<Splice> expected;

  // A lyric on every note, "Ah & oh 0", "Ah & oh 1", ... in document order.
  std::size_t count = 0;
  for (const mm::PartView& p : d.parts)
    for (const mm::MeasureView& m : p.measures)
      for (const mm::NoteView& n : m.notes)
        ASSERT_TRUE(d.insert_lyric(n.address(), 1, "single", "Ah & oh " + std::to_string(count++)));
  ASSERT_EQ(count, 97u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    at = page.find("\n      </note>", at);
    expected.push_back({at, 0, lyric("Ah &amp; oh " + std::to_string(i))});
    at += 7;
  }

  // One direction of each kind: at measure heads (after the first measure's
  // attributes, at the start of the others) and before a note.
  struct Head {
    std::string part, measure;
    DirectionMark mark;
  };
  const Head heads[] = {
      {"P1", "1", {"above", mm::Words{"Andante & <sotto voce>"}, {}}},
      {"P1", "2", {"below", mm::Dynamics{"mp"}, {}}},
      {"P2", "1", {"above", mm::WordsAndMetronome{"Lento", "quarter", true, 50}, 75}},
      {"P2", "3", {"above", mm::Segno{}, {}}},
      {"P3", "2", {"below", mm::Wedge{"crescendo", 0, 1}, {}}},
      {"P3", "3", {"below", mm::Wedge{"stop", -1, 1}, {}}},
      {"P4", "2", {"below", mm::OctaveShift{"up", 8, 1}, {}}},
      {"P4", "4", {"below", mm::StaffWords{"simile", 1}, {}}},
  };
  for (const Head& h : heads) {
    ASSERT_TRUE(d.insert_direction(h.part, h.measure, h.mark)) << h.part << " " << h.measure;
    const std::size_t m = measure_start(page, h.part, h.measure);
    std::size_t head = page.find('\n', m) + 1;
    if (h.measure == "1") head = page.find("</attributes>\n", m) + 14;
    expected.push_back({head, 0, mm::render_direction(h.mark)});
  }
  ASSERT_TRUE(d.place_direction("P1", "3", {"above", "half", false, 60}));
  expected.push_back({page.find('\n', measure_start(page, "P1", "3")) + 1, 0,
                      mm::render_direction(mm::direction_of_tempo({"above", "half", false, 60}))});
  const mm::NoteAddress second{1, 1, 1};
  ASSERT_TRUE(d.insert_direction_before(second, {"above", mm::Dynamics{"f"}, {}}));
  {
    const std::size_t m = measure_start(page, "P2", "2");
    const std::size_t note = page.find("\n      <note>", page.find("\n      <note>", m) + 1) + 1;
    expected.push_back({note, 0, mm::render_direction({"above", mm::Dynamics{"f"}, {}})});
  }

  // A transposition after the tenor's clef.
  const mm::ElementRef tenor = d.element(static_cast<std::int64_t>(d.find_part("P3")->element));
  const mm::ElementRef clef = tenor.find("clef");
  const mm::ElementRef attributes = d.element(clef.get().parent);
  ASSERT_TRUE(d.insert_element(attributes.index, clef.index, "transpose", {{"diatonic", "-7"}, {"chromatic", "-12"}}));
  {
    const std::size_t c = page.find("</clef>", page.find("<part id=\"P3\">")) + 7;
    expected.push_back(
        {c, 0,
         "\n        <transpose>\n          <diatonic>-7</diatonic>\n          <chromatic>-12</chromatic>\n"
         "        </transpose>"});
  }

  // A pitch with its accidental: an accidental after the note's type, then F sharp 5.
  const mm::NoteAddress moved{0, 2, 0};
  const mm::ElementRef note = d.element(static_cast<std::int64_t>(d.note(moved)->element));
  ASSERT_TRUE(d.insert_text_element(note.index, note.child("type").index, "accidental", "natural"));
  ASSERT_TRUE(d.set_pitch(moved, 'F', 1, 5));
  {
    const std::size_t n = page.find("<note>", measure_start(page, "P1", "3"));
    const std::size_t pitch = page.find("<pitch>", n) + 7;
    const std::size_t pitch_end = page.find("</pitch>", n);
    expected.push_back(
        {pitch, pitch_end - pitch,
         "\n          <step>F</step>\n          <alter>1</alter>\n          <octave>5</octave>\n        "});
    expected.push_back({page.find("</type>", n) + 7, 0, "\n        <accidental>sharp</accidental>"});
  }
  EXPECT_EQ(d.note(moved)->diatonic(), 3 + 35);

  const std::string edited = d.text();
  EXPECT_EQ(edited, spliced(page, expected));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(edited, "edited hymn page"));
  // The edited text reads back as itself, with the lyrics and directions now in it.
  const Document again = Document::parse(edited);
  EXPECT_EQ(again.text(), edited);
  EXPECT_EQ(again.root().find_all("lyric").size(), 97u);
  EXPECT_EQ(again.root().find_all("direction").size(), 10u);
}

}  // namespace
}  // namespace kyv::score::testing
