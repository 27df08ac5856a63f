// The score text of a page: the header and the part names written into its
// MusicXML, each edited page checked against the MusicXML schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "part_texts.hpp"
#include "pipeline/page_text/roles/score_text.hpp"
#include "support/musicxml_schema.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

using fixtures::score_part;
using fixtures::score_with_parts;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";

// A two-part score after the root's line, with `head` before its part list.
std::string two_parts(const std::string& head = "") {
  // Tests build both the input and the expected output through this function, so comparing the two
  // strings also catches a change anywhere outside the head.
  return score_with_parts(score_part("P1") + score_part("P2"), {"P1", "P2"}, head);
}

// Whatever is left out stays `nullopt`, which is not the same request for every field: without a
// title an existing work is removed, while without a movement or a creator the existing element
// stays.
PageHeader header(std::optional<std::string> title, std::optional<std::string> movement = std::nullopt,
                  std::optional<std::string> creator = std::nullopt) {
  PageHeader h;
  h.title = std::move(title);
  h.movement_title = std::move(movement);
  h.creator = std::move(creator);
  return h;
}

const std::string kRoot = "<score-partwise>\n";
// Serves as the old head in some cases and as part of the expected one in another, so its
// indentation has to match what `write_header` produces, character for character.
const std::string kWork = "  <work>\n    <work-title>Old</work-title>\n  </work>\n";

// Each case gives the head before and after one call. The elements must come out in the order the
// schema asks for: work, movement title, identification, part list.
TEST(Header, WrittenAtEachAnchor) {
  struct Case {
    const char* what;
    std::string head;
    PageHeader page;
    std::string expected_head;
  };
  // Values are trimmed and escaped, so "  New  " becomes "New" and "&" becomes "&amp;". A blank
  // title counts as no title. A composer with text is replaced in place; otherwise the new one
  // goes first in the identification, even before an empty composer element, which is kept. "3fr"
  // is a price, so not even an empty identification is written. "Words by" with no name after it
  // is kept whole as the composer.
  const std::vector<Case> cases = {
      {"a new work", "", header("Ave & verum"), "  <work>\n    <work-title>Ave &amp; verum</work-title>\n  </work>\n"},
      {"a work title replaced", kWork, header("  New  "), "  <work>\n    <work-title>New</work-title>\n  </work>\n"},
      {"no title removes the work", kWork, header(std::nullopt), ""},
      {"a blank title removes the work", kWork, header(" "), ""},
      {"a movement after the work", kWork, header("Old", "Kyrie"),
       kWork + "  <movement-title>Kyrie</movement-title>\n"},
      {"a movement after the root", "", header(std::nullopt, "Kyrie"), "  <movement-title>Kyrie</movement-title>\n"},
      {"a movement title replaced", "  <movement-title>M</movement-title>\n", header(std::nullopt, "Gloria"),
       "  <movement-title>Gloria</movement-title>\n"},
      {"a composer after the movement", "  <movement-title>M</movement-title>\n",
       header(std::nullopt, std::nullopt, "Music by: K. L. Marsh"),
       "  <movement-title>M</movement-title>\n  <identification>\n    <creator type=\"composer\">K. L. "
       "Marsh</creator>\n"
       "  </identification>\n"},
      {"a composer replaced", "  <identification>\n    <creator type=\"composer\">Old</creator>\n  </identification>\n",
       header(std::nullopt, std::nullopt, "A & B"),
       "  <identification>\n    <creator type=\"composer\">A &amp; B</creator>\n  </identification>\n"},
      {"a composer added to an identification",
       "  <identification>\n    <creator type=\"lyricist\">L</creator>\n  </identification>\n",
       header(std::nullopt, std::nullopt, "C"),
       "  <identification>\n    <creator type=\"composer\">C</creator>\n    <creator type=\"lyricist\">L</creator>\n"
       "  </identification>\n"},
      {"an empty composer is kept and one with text added",
       "  <identification>\n    <creator type=\"composer\" />\n    <creator type=\"lyricist\">L</creator>\n"
       "  </identification>\n",
       header(std::nullopt, std::nullopt, "C"),
       "  <identification>\n    <creator type=\"composer\">C</creator>\n    <creator type=\"composer\" />\n"
       "    <creator type=\"lyricist\">L</creator>\n  </identification>\n"},
      {"a price is no composer", "", header(std::nullopt, std::nullopt, "3fr"), ""},
      {"a credit prefix alone stays", "", header(std::nullopt, std::nullopt, "Words by"),
       "  <identification>\n    <creator type=\"composer\">Words by</creator>\n  </identification>\n"},
  };
  for (const Case& c : cases) {
    const std::string out = write_header(two_parts(c.head), c.page);
    // The exact comparison pins place and spacing; the schema check after it shows that the
    // expected text is itself valid MusicXML.
    EXPECT_EQ(out, two_parts(c.expected_head)) << c.what;
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, c.what));
  }
}

// A header line may credit several people. Each piece that opens with a credit word gets that
// word's creator type and loses the word.
TEST(Header, CreditsOfAHeaderLine) {
  struct Case {
    const char* line;
    // The creator type for a line without a usable credit word; a credit word that is found
    // overrides it, as "Text: M. Grey" is a lyricist despite the composer fallback.
    const char* fallback;
    // Credits are expected in the order they are printed, so the lyricist may come first here,
    // though `write_header` puts the composer first.
    std::vector<Credit> expected;
  };
  // A semicolon or a comma cuts the line where a new credit follows: ", music by T. Hale" starts a
  // second one. The Russian pair runs the same path with a semicolon.
  const std::vector<Case> cases = {
      {"Words by Anna Reed; music by T. Hale", "composer", {{"lyricist", "Anna Reed"}, {"composer", "T. Hale"}}},
      {"Words by Anna Reed, music by T. Hale", "composer", {{"lyricist", "Anna Reed"}, {"composer", "T. Hale"}}},
      {"Text: M. Grey", "composer", {{"lyricist", "M. Grey"}}},
      {"arr. P. Lowe", "composer", {{"arranger", "P. Lowe"}}},
      {"Слова А. Фета; музыка П. Чайковского", "composer", {{"lyricist", "А. Фета"}, {"composer", "П. Чайковского"}}},
      // A comma inside a name does not cut it; no credit word: the fallback.
      {"J. Hale, 1852-1920", "composer", {{"composer", "J. Hale, 1852-1920"}}},
      {"Anna Reed", "lyricist", {{"lyricist", "Anna Reed"}}},
      // A word that only begins like a credit word credits nobody.
      {"Textures of Spring", "lyricist", {{"lyricist", "Textures of Spring"}}},
      {"Words by", "composer", {{"composer", "Words by"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(header_credits(c.line, c.fallback), c.expected) << c.line;
}

// The creator, lyricist and arranger lines are read for credits and then merged. Each may hold
// someone else's credit, so the element type follows the credit word and not the field the line
// came from.
TEST(Header, LyricistAndArrangerAreWrittenBesideTheComposer) {
  struct Case {
    const char* what;
    std::optional<std::string> creator, lyricist;
    std::string expected_creators;
    // Kept last and with a default, so the cases that have no arranger line can leave it out.
    std::optional<std::string> arranger = std::nullopt;
  };
  // The composer is written first, even when the line prints the lyricist first. In the lyricist
  // field a text without a credit word is not taken on trust: "for mixed voices" gives no creator,
  // while "Trad." does. The arranger comes out the same with or without "arr.".
  const std::vector<Case> cases = {
      {"composer and lyricist on two lines", "T. Hale", "Words by Anna Reed",
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"lyricist\">Anna Reed</creator>\n"},
      {"both on one line", std::nullopt, "Words by Anna Reed; music by T. Hale",
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"lyricist\">Anna Reed</creator>\n"},
      {"a composer line that names the arranger", "Music by T. Hale; arr. P. Lowe", std::nullopt,
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"arranger\">P. Lowe</creator>\n"},
      {"a left line that is no name", "T. Hale", "for mixed voices",
       "    <creator type=\"composer\">T. Hale</creator>\n"},
      {"a tradition names the lyricist", "T. Hale", "Trad.",
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"lyricist\">Trad.</creator>\n"},
      {"the arranger under the composer", "T. Hale", std::nullopt,
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"arranger\">P. Lowe</creator>\n",
       "P. Lowe"},
      {"an arranger line with its credit word", "T. Hale", std::nullopt,
       "    <creator type=\"composer\">T. Hale</creator>\n    <creator type=\"arranger\">P. Lowe</creator>\n",
       "arr. P. Lowe"},
  };
  for (const Case& c : cases) {
    PageHeader h;
    h.creator = c.creator;
    h.lyricist = c.lyricist;
    h.arranger = c.arranger;
    const std::string out = write_header(two_parts(), h);
    // The input has no identification, so the whole element is new here, and the comparison fails
    // on any extra creator.
    EXPECT_EQ(out, two_parts("  <identification>\n" + c.expected_creators + "  </identification>\n")) << c.what;
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, c.what));
  }
}

// Covers the header fields that go elsewhere than to a creator: the catalogue number becomes the
// work number, and the collection line a subtitle credit on page 1.
TEST(Header, CatalogueNumberAndCollectionLine) {
  PageHeader h = header("The Ferryman's Daughter");
  // The creator line repeats the catalogue number. It must be cut off together with its comma,
  // leaving "T. Hale" as the composer checked below.
  h.creator = "T. Hale, Op. 12 No. 3";
  h.catalogue = "Op. 12 No. 3";
  h.subtitle = "from Songs of the Western Isles";
  const std::string out = write_header(two_parts(), h);
  // The number has to stand before the title, as the schema fixes the order inside a work.
  EXPECT_NE(out.find("  <work>\n    <work-number>Op. 12 No. 3</work-number>\n    <work-title>The Ferryman's "
                     "Daughter</work-title>\n  </work>\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<creator type=\"composer\">T. Hale</creator>"), std::string::npos) << out;
  // The searched text runs on into the part list, which pins the credit directly before it and not
  // merely somewhere in the head.
  EXPECT_NE(out.find("  <credit page=\"1\">\n    <credit-type>subtitle</credit-type>\n    <credit-words>from Songs "
                     "of the Western Isles</credit-words>\n  </credit>\n  <part-list>"),
            std::string::npos)
      << out;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "catalogue and collection"));
  // Written once: the header of a second fragment adds no second credit.
  EXPECT_EQ(write_header(out, h), out);

  // A catalogue number without a title still has a work to stand in.
  PageHeader bare;
  // No title is set, which on its own would remove the work; the catalogue number is enough to
  // have one written, without an empty title element.
  bare.catalogue = "BWV 269";
  const std::string numbered = write_header(two_parts(), bare);
  EXPECT_NE(numbered.find("  <work>\n    <work-number>BWV 269</work-number>\n  </work>\n"), std::string::npos)
      << numbered;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(numbered, "catalogue alone"));
}

TEST(Header, EscapedTitleValidates) {
  // Only the title's escaping is compared as text. The movement and the creator are covered by the
  // validation, since a bare "&" would make the document ill-formed.
  const std::string out = write_header(two_parts(), header("A & B <i>", "x > y", "Q & A"));
  EXPECT_NE(out.find("<work-title>A &amp; B &lt;i&gt;</work-title>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "escaped header"));
}

// When the places to write at are not found, the text must come back unchanged, not half edited.
TEST(Header, WithoutAnchorsTheTextStays) {
  // The root carries an attribute and the part list is a single empty element, unlike the
  // documents of the other tests, so a full header finds no place here.
  const std::string bare = kDeclaration + "<score-partwise version=\"4.0\">\n  <part-list />\n</score-partwise>\n";
  EXPECT_EQ(write_header(bare, header("T", "M", "C")), bare);
  // `remove_work_element` edits its argument in place, hence the named copies.
  std::string no_work = two_parts();
  remove_work_element(no_work);
  EXPECT_EQ(no_work, two_parts());
  // A work that is opened and never closed has no end to cut to, so it is left as it is.
  std::string open_work = kRoot + "  <work>\n";
  remove_work_element(open_work);
  EXPECT_EQ(open_work, kRoot + "  <work>\n");
}

TEST(Header, CreatorPrefixesAndPrices) {
  // The prefix is matched whatever its case, in Latin and Cyrillic, and the colon is optional. The
  // rest is trimmed. When nothing would remain, as with "Words by", the text is kept whole.
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"Music by: K. L. Marsh", "K. L. Marsh"},
      {"МУЗЫКА: X", "X"},
      {"words by J. Reed", "J. Reed"},
      {"Слова А. Фета", "А. Фета"},
      {"сл. народные", "народные"},
      {"Words by", "Words by"},
      {"  J. S. Bach ", "J. S. Bach"},
      {"", ""},
  };
  for (const auto& [text, expected] : prefixes) EXPECT_EQ(strip_creator_prefix(text), expected) << text;
  for (const char* price : {"3fr", "12FR"}) EXPECT_TRUE(is_price_mark(price)) << price;
  // A price is digits directly followed by "fr" or "FR" and nothing else: a space, mixed case, a
  // leading letter, or a missing half all rule it out.
  for (const char* other : {"fr", "3 fr", "3fR", "x3fr", "3"}) EXPECT_FALSE(is_price_mark(other)) << other;
}

// The empty `<part-name />` is filled and the abbreviation already there is replaced. Adding one
// after the name instead would leave two, and the schema allows a `score-part` at most one.
TEST(PartNames, AnEmptyNameBesideAnAbbreviationGetsNoSecondOne) {
  const std::string part =
      "    <score-part id=\"P1\">\n      <part-name />\n"
      "      <part-abbreviation>S</part-abbreviation>\n    </score-part>\n";
  const std::string out = score_part_xml(score_with_parts(part, {"P1"}), {{"P1", {"Alto", "A.", 1}}});
  const std::string expected =
      "    <score-part id=\"P1\">\n      <part-name>Alto</part-name>\n"
      "      <part-abbreviation>A.</part-abbreviation>\n    </score-part>\n";
  EXPECT_EQ(out, score_with_parts(expected, {"P1"}));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "empty name beside an abbreviation"));
}

// Part labels can also be read as crops on a staff. Those crops join the other lines, while the
// lyric crop stays out, so two lines and two crops give three lines.
TEST(LabelCrops, MergedByY) {
  PageTextResult result;
  result.other = {fixtures::line_box("Title", 100, 900, 50), fixtures::line_box("Alto", 100, 200, 300)};
  // The crop is given by its centre and size: centre x 150 with width 40 starts at 130, and centre
  // y 300 with height 20 ends at 310. These are the edges checked below.
  StaffToken token = fixtures::crop_at(1, 150, 300, "A.", 40, 0.8, 20);
  token.role = Role::part_label;
  StaffToken lyric = fixtures::crop_at(1, 150, 100, "la", 40);
  lyric.role = Role::lyric;
  result.staffs = {token, lyric};
  const std::vector<OtherLine> lines = lines_with_label_crops(result);
  ASSERT_EQ(lines.size(), 3u);
  // The crop lies at the same height as "Alto" and comes after it; the title at y 50 stays ahead
  // of both.
  EXPECT_EQ(lines[2].text, "A.");
  EXPECT_EQ(lines[2].x0, 130);
  EXPECT_EQ(lines[2].y1, 310);
  EXPECT_EQ(lines[2].role, Role::part_label);
}

// Four staves in one system, unit 10, from x 300; tops 300 to 600.
PageShape four_staves() {
  std::vector<StaffGeom> staffs;
  // Each entry is top, bottom, left, right and unit; a five-line staff is four units high, so 300
  // goes with 340.
  for (int k = 0; k < 4; ++k) staffs.push_back({300.0 + 100 * k, 340.0 + 100 * k, 300, 1800, 10});
  PageShape shape(std::move(staffs));
  shape.staffs_per_system = {4};
  shape.page_staffs_per_system = {4};
  return shape;
}

// Lines that already carry their roles. The names end at x 290, just left of the staves at 300,
// and sit 20 below each top, which is the middle of a staff 40 high, so each name pairs with one
// staff.
PageTextResult choir_page(const PageShape& shape) {
  PageTextResult result;
  result.other.push_back(fixtures::line_box("Morning & <Light>", 700, 1300, 100, 20, 0.95, Role::title));
  result.other.push_back(fixtures::line_box("Music by A. Composer", 1400, 1800, 200, 10, 0.9, Role::creator));
  const char* names[] = {"Soprano", "Alto", "Tenor", "Bass"};
  for (int k = 0; k < 4; ++k)
    result.other.push_back(fixtures::line_box(names[k], 200, 290, shape.staffs[static_cast<std::size_t>(k)].top + 20, 8,
                                              0.9, Role::part_label));
  return result;
}

// Four parts inside one bracket. A test may swap the opening tag of the first part to change how
// its id is read; the default puts the same tag back.
std::string choir_xml(const std::string& first_tag = "    <score-part id=\"P1\">\n") {
  std::string list = fixtures::group_start(1, "bracket");
  for (const char* id : {"P1", "P2", "P3", "P4"}) list += score_part(id);
  list += fixtures::group_stop(1);
  // The tag has to be in the fixture's output exactly as written here. If it were not found,
  // `replace` would get `npos` as its position and throw `std::out_of_range`.
  const std::size_t at = list.find("    <score-part id=\"P1\">\n");
  list.replace(at, std::string_view("    <score-part id=\"P1\">\n").size(), first_tag);
  return score_with_parts(list, {"P1", "P2", "P3", "P4"});
}

TEST(ScoreText, AChoirPageGetsItsHeaderAndPartNames) {
  const PageShape shape = four_staves();
  const PageTextResult result = choir_page(shape);
  const std::string out = assemble_score_text({}, choir_xml(), result, shape, 2000, {});
  EXPECT_NE(out.find("<work-title>Morning &amp; &lt;Light&gt;</work-title>"), std::string::npos) << out;
  EXPECT_NE(out.find("<creator type=\"composer\">A. Composer</creator>"), std::string::npos);
  for (const char* name : {"Soprano", "Alto", "Tenor", "Bass"})
    EXPECT_NE(out.find(std::string("<part-name>") + name + "</part-name>"), std::string::npos) << name;
  // Beside the name, the score records what it rests on in a miscellaneous field per part id; for
  // P4 it is the printed label.
  EXPECT_NE(out.find("<miscellaneous-field name=\"kyv:part-basis:P4\">label</miscellaneous-field>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "choir page"));

  // A part named by its role before page text keeps its name.
  const std::string settled = assemble_score_text({}, choir_xml(), result, shape, 2000, {{}, BasisCodes{2}});
  // The one basis code passed in belongs to the first part, so "Soprano" is not written over P1,
  // while P2, which has no code, still takes its label.
  EXPECT_EQ(settled.find("<part-name>Soprano</part-name>"), std::string::npos);
  EXPECT_NE(settled.find("<part-name>Alto</part-name>"), std::string::npos);
}

// Three staves per system share two parts, so staves and parts cannot be paired by index: the
// hands at 400 and 500 both belong to P2.
TEST(ScoreText, AGrandPianoNamedAtTheFirstSystemAndAbbreviatedLater) {
  // Two systems of a voice over a piano's braced hands; the first names
  // "Voice" and "Grand Piano" (between the hands), the second "Pno.".
  std::vector<StaffGeom> staffs;
  for (const double top : {300.0, 1100.0})
    for (int k = 0; k < 3; ++k) staffs.push_back({top + 100 * k, top + 40 + 100 * k, 300, 1800, 10});
  PageShape shape(std::move(staffs));
  shape.staffs_per_system = {3, 3};
  shape.page_staffs_per_system = {3, 3};
  PageTextResult result;
  result.other.push_back(fixtures::line_box("Voice", 150, 280, 320, 8, 0.9, Role::part_label));
  // Height 470 is the middle between the top of the upper hand, 400, and the bottom of the lower
  // one, 540. "Pno." at 1270 lies the same way between 1200 and 1340 in the second system.
  result.other.push_back(fixtures::line_box("Grand Piano", 100, 280, 470, 8, 0.9, Role::part_label));
  result.other.push_back(fixtures::line_box("Pno.", 220, 280, 1270, 8, 0.9, Role::part_label));
  std::string list = score_part("P1") + fixtures::group_start(1, "brace") + score_part("P2") + fixtures::group_stop(1);
  const std::string xml = score_with_parts(list, {"P1", "P2"});
  const std::string out = assemble_score_text({}, xml, result, shape, 2000, {});
  EXPECT_NE(out.find("<part-name>Voice</part-name>"), std::string::npos) << out;
  EXPECT_NE(out.find("<part-name>Grand Piano</part-name>"), std::string::npos) << out;
  EXPECT_NE(out.find("<part-abbreviation>Pno.</part-abbreviation>"), std::string::npos) << out;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "voice and piano"));

  // Read from the margin's ink, the later system's "Pno." and "V." name the
  // parts as a detected line does.
  result.other.pop_back();
  result.margin_labels = {fixtures::line_box("V.", 250, 280, 1120, 8, 0.9),
                          fixtures::line_box("Pno.", 220, 280, 1270, 8, 0.9)};
  const std::string read = assemble_score_text({}, xml, result, shape, 2000, {});
  EXPECT_NE(read.find("<part-abbreviation>V.</part-abbreviation>"), std::string::npos) << read;
  EXPECT_NE(read.find("<part-abbreviation>Pno.</part-abbreviation>"), std::string::npos) << read;
}

TEST(ScoreText, AnUnreadIdNamesNoPart) {
  // A long attribute puts the first part's id out of the reader's reach: the
  // remaining ids would pair each name with the part below it.
  const std::string xml =
      choir_xml("    <score-part print-object=\"yes\" data-note=\"" + std::string(70, 'x') + "\" id=\"P1\">\n");
  const PageShape shape = four_staves();
  const PageTextResult result = choir_page(shape);
  // Three ids can still be read for four staves. Naming must then stop for the whole page, since
  // going on would write "Soprano" into P2.
  const std::string out = assemble_score_text({}, xml, result, shape, 2000, {});
  EXPECT_EQ(out.find("<part-name>"), std::string::npos);
  EXPECT_EQ(out.find("kyv:part-basis"), std::string::npos);
  // Equality with a plain `write_header` shows that the header does not depend on the part ids and
  // that nothing else was touched.
  EXPECT_EQ(out, write_header(xml, header_of_page(result.other, shape.staffs, 2000)));
}

// A default `PageShape` has no staves and no systems, so no label can be tied to a part. The title
// is still written, and P1's basis is recorded as inferred.
TEST(ScoreText, APageWithoutStavesGetsItsHeader) {
  const PageShape shape;
  PageTextResult result;
  result.other.push_back(fixtures::line_box("Hymn", 700, 1300, 100, 20, 0.95, Role::title));
  const std::string xml = score_with_parts(score_part("P1", "Voice"), {"P1"});
  const std::string out = assemble_score_text({}, xml, result, shape, 2000, {});
  EXPECT_NE(out.find("<work-title>Hymn</work-title>"), std::string::npos);
  EXPECT_NE(out.find("kyv:part-basis:P1\">inferred<"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "page without staves"));
}

TEST(ScoreText, APercussionPageNamesItsLineAndItsVoices) {
  // A five-line staff for the voice over a one-line staff for the drum.
  PageShape shape(std::vector<StaffGeom>{{300, 340, 300, 1800, 10}, {500, 500, 300, 1800, 10}});
  shape.staff_kinds = {0, 1};
  shape.staffs_per_system = {2};
  shape.page_staffs_per_system = {2};
  shape.voice_map = VoiceMap{{300.0}};
  PageTextResult result;
  result.other.push_back(fixtures::line_box("Soprano", 200, 290, 320, 8, 0.9, Role::part_label));
  result.other.push_back(fixtures::line_box("Tambourine", 200, 290, 500, 8, 0.9, Role::part_label));
  const std::string xml = score_with_parts(score_part("P1") + score_part("P2", "", true), {"P1", "P2"});
  const std::string out = assemble_score_text({}, xml, result, shape, 2000, {});
  EXPECT_NE(out.find("<part-name>Soprano</part-name>"), std::string::npos) << out;
  EXPECT_NE(out.find("<part-name>Tambourine</part-name>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "percussion page"));

  // The result has an entry for the one-line staff alone; the soprano's five-line staff takes no
  // slot in it.
  EXPECT_EQ(one_line_staff_label_names(result, shape.staffs, shape.staff_kinds, true),
            (std::vector<std::optional<std::string>>{"Tambourine"}));
  // A kinds list shorter than the two staves gives no names, and neither does a list in which no
  // staff is of the one-line kind.
  EXPECT_TRUE(one_line_staff_label_names(result, shape.staffs, {1}, true).empty());
  EXPECT_TRUE(one_line_staff_label_names(result, shape.staffs, {0, 0}, true).empty());
}

}  // namespace
}  // namespace kyv::pipeline::page_text
