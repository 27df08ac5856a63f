// A page that read no key, or C major where its signs read as the key in
// force, continues the key of the pages before it and spells its plain notes
// in it.
#include "musicxml/merge/merge_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "merge_pages.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_keys_test {
namespace {

// One note: step, then an optional printed sign ("n" natural, "b" flat, "#"
// sharp; "-" and "+" a flat and a sharp the key gives, no sign printed), then
// the octave; a leading "~" ends a tie, a trailing "~" starts one. "B4" is a
// plain B, "Bn4" a B with a natural printed, "Bb4" with a flat.
std::string note_of(std::string written) {
  const bool stops = written.starts_with("~");
  if (stops) written.erase(0, 1);
  const bool starts = written.ends_with("~");
  if (starts) written.pop_back();
  const char step = written[0];
  const char octave = written.back();
  const std::string sign = written.substr(1, written.size() - 2);
  const int alter = sign == "b" || sign == "-" ? -1 : sign == "#" || sign == "+" ? 1 : 0;
  const bool printed = sign == "b" || sign == "#" || sign == "n";
  std::string out = "<note><pitch><step>" + std::string(1, step) + "</step>";
  if (alter != 0) out += "<alter>" + std::to_string(alter) + "</alter>";
  out += "<octave>" + std::string(1, octave) + "</octave></pitch><duration>1</duration>";
  if (stops) out += "<tie type=\"stop\"/>";
  if (starts) out += "<tie type=\"start\"/>";
  out += "<type>quarter</type>";
  if (printed)
    out += std::string("<accidental>") + (alter < 0 ? "flat" : alter > 0 ? "sharp" : "natural") + "</accidental>";
  return out + "</note>";
}

// Bars of four quarter notes, separated by "|", notes by blanks; `key` is the
// first bar's <key> markup (empty for none); `change` opens bar `change_at`.
std::string page_text(const std::string& key, const std::string& bars, const std::string& change = {},
                      std::size_t change_at = 0) {
  std::string measures;
  std::istringstream bar_list(bars);
  std::string bar;
  std::size_t index = 0;
  while (std::getline(bar_list, bar, '|')) {
    measures += "<measure number=\"" + std::to_string(index + 1) + "\">";
    if (index == 0)
      measures += "<attributes><divisions>1</divisions>" + key +
                  "<time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>"
                  "</attributes>";
    if (index == change_at && !change.empty()) measures += "<attributes>" + change + "</attributes>";
    std::istringstream notes(bar);
    std::string written;
    while (notes >> written) measures += note_of(written);
    measures += "</measure>";
    ++index;
  }
  return "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Soprano</part-name>"
         "<score-instrument id=\"P1-I1\"><instrument-name>Soprano</instrument-name></score-instrument></score-part>"
         "</part-list><part id=\"P1\">" +
         measures + "</part></score-partwise>";
}

std::string key_of(int fifths) { return "<key><fifths>" + std::to_string(fifths) + "</fifths></key>"; }

// Each note of the page as step, alteration and octave, bars split by "|";
// then the page's keys.
std::string spelling_of(const xml::Element& page) {
  std::string out;
  for (const xml::Element& part : xml::children_named(page, "part"))
    for (const xml::Element& m : xml::children_named(part, "measure")) {
      if (!out.empty()) out += " |";
      for (const xml::Element& a : xml::children_named(m, "attributes"))
        for (const xml::Element& k : xml::children_named(a, "key"))
          out += " key" + xml::text_of(*xml::first_child(k, "fifths"));
      for (const xml::Element& n : xml::children_named(m, "note")) {
        const xml::Element& pitch = *xml::first_child(n, "pitch");
        const xml::Element* alter = xml::first_child(pitch, "alter");
        out += " " + xml::text_of(*xml::first_child(pitch, "step")) + (alter ? xml::text_of(*alter) : "0") +
               xml::text_of(*xml::first_child(pitch, "octave"));
      }
    }
  return out.substr(1);
}

TEST(KeyAcrossPages, APageTakesTheKeyInForceOnlyWhereItReadNoneOrItsSignsSayIt) {
  const std::string two_flats = page_text(key_of(-2), "B-4 E-4 F4 G4");
  const struct {
    const char* what;
    std::string page;      // page 2, after a page 1 in two flats
    std::string spelling;  // of page 2, after
    std::vector<std::string> messages;
  } cases[] = {
      {"no key read: the plain B and E take their flats, a printed natural and its bar keep theirs",
       page_text("", "B4 E4 F4 Bn4 | B4 Bn5 B5 E5 | ~E5 C5 D5 E5"),
       "B-14 E-14 F04 B04 | B-14 B05 B05 E-15 | E-15 C05 D05 E-15",
       {"page 2: no key read; the key of page 1 (2 flats) goes on, 6 note(s) spelled in it"}},
      {"a tie over the bar line carries a printed natural into the next bar",
       page_text("", "C4 D4 F4 En4~ | ~E4 E4 F4 G4"),
       "C04 D04 F04 E04 | E04 E-14 F04 G04",
       {"page 2: no key read; the key of page 1 (2 flats) goes on, 1 note(s) spelled in it"}},
      {"C major read, but its naturals cancel what only the key can have put there",
       page_text(key_of(0), "Bn4 C5 D5 E5 | En5 D5 C5 B4"),
       "key-2 B04 C05 D05 E-15 | E05 D05 C05 B-14",
       {"page 2: C major read where the signs read as the key of page 1 (2 flats), 2 natural(s) against 0; 2 "
        "note(s) spelled in it"}},
      {"C major with flats printed on the key's steps is a change to C major",
       page_text(key_of(0), "Bb4 C5 Bn4 E5 | Eb5 En5 Bb4 B4"),
       "key0 B-14 C05 B04 E05 | E-15 E05 B-14 B04",
       {}},
      {"C major with no sign to say otherwise stays", page_text(key_of(0), "B4 C5 D5 E5"), "key0 B04 C05 D05 E05", {}},
      {"one natural is not enough", page_text(key_of(0), "Bn4 C5 D5 E5"), "key0 B04 C05 D05 E05", {}},
      {"a page that reads a key of its own keeps it",
       page_text(key_of(1), "Bn4 E4 Bn4 F#4 | En4 B4 E4 F4"),
       "key1 B04 E04 B04 F14 | E04 B04 E04 F04",
       {}},
      {"the notes after the page's own key change are not touched",
       page_text("", "B4 E4 F4 G4 | B4 E4 F4 G4", key_of(1), 1),
       "B-14 E-14 F04 G04 | key1 B04 E04 F04 G04",
       {"page 2: no key read; the key of page 1 (2 flats) goes on, 2 note(s) spelled in it"}},
  };
  for (const auto& c : cases) {
    std::vector<xml::Element> pages = {xml::parse(two_flats), xml::parse(c.page)};
    std::vector<std::string> messages;
    continue_key_across_pages(pages, messages);
    EXPECT_EQ(spelling_of(pages[1]), c.spelling) << c.what;
    EXPECT_EQ(messages, c.messages) << c.what;
    EXPECT_EQ(spelling_of(pages[0]), "key-2 B-14 E-14 F04 G04") << c.what;
  }
}

TEST(KeyAcrossPages, TheKeyInForceIsTheLastOneReadAndCMajorContinuesNothing) {
  std::vector<xml::Element> pages = {
      xml::parse(page_text(key_of(0), "B4 E4 F4 G4")), xml::parse(page_text("", "B4 E4 F4 G4", key_of(3), 0)),
      xml::parse(page_text("", "F4 C5 G4 B4")), xml::parse(page_text("", "B4 E4 F4 G4"))};
  std::vector<std::string> messages;
  continue_key_across_pages(pages, messages);
  // Page 2 follows a page in C major: nothing goes on; its own change to three
  // sharps goes on to pages 3 and 4.
  EXPECT_EQ(spelling_of(pages[1]), "key3 B04 E04 F04 G04");
  EXPECT_EQ(spelling_of(pages[2]), "F14 C15 G14 B04");
  EXPECT_EQ(spelling_of(pages[3]), "B04 E04 F14 G14");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "page 3: no key read; the key of page 2 (3 sharps) goes on, 3 note(s) spelled in it",
                          "page 4: no key read; the key of page 2 (3 sharps) goes on, 2 note(s) spelled in it"}));
}

TEST(KeyAcrossPages, AThreePagePieceInOneFlatIsWrittenInItThroughout) {
  std::vector<std::string> texts = {page_text(key_of(-1), "F4 G4 A4 B-4 | C5 B-4 A4 G4"),
                                    page_text("", "B4 A4 Bn4 C5 | B4 G4 A4 F4"),
                                    page_text(key_of(0), "Bn4 A4 B4 C5 | Bn4 G4 A4 F4")};
  std::vector<std::string> messages;
  const std::string merged = testing::merge_texts(texts, &messages);
  const xml::Element root = xml::parse(merged);
  EXPECT_EQ(spelling_of(root),
            "key-1 F04 G04 A04 B-14 | C05 B-14 A04 G04 | B-14 A04 B04 C05 | B-14 G04 A04 F04 | B04 A04 B04 C05 | "
            "B04 G04 A04 F04");
  const auto said = [&](const std::string& line) {
    return std::find(messages.begin(), messages.end(), line) != messages.end();
  };
  EXPECT_TRUE(said("page 2: no key read; the key of page 1 (1 flat) goes on, 2 note(s) spelled in it"));
  EXPECT_TRUE(
      said("page 3: C major read where the signs read as the key of page 1 (1 flat), 2 natural(s) against 0; 0 note(s) "
           "spelled in it"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "three pages in one flat"));
  if (kyv::testing::musescore_installed()) {
    EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(merged, "three pages in one flat"));
  }
}

}  // namespace
}  // namespace merge_keys_test
}  // namespace kyv::musicxml::merge
