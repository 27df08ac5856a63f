// Dynamics, segno signs and tempo marks written into small pages.
#include "pipeline/page_text/marks/directions.hpp"

#include <gtest/gtest.h>

#include "pipeline/page_text/marks/tempo_directions.hpp"
#include "score/document.hpp"
#include "score_fixtures.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// One system of two staves 10 units apart (no keyboard pair), unit 10.
PageShape choir_shape() {
  // The lower staff's top at 240 lies 100 below the upper staff's bottom at 140, which is the 10
  // units. Both staves belong to one system, so tests without part origins expect staff 0 in P1
  // and staff 1 in P2.
  PageShape shape(std::vector<StaffGeom>{{100, 140, 50, 1950, 10}, {240, 280, 50, 1950, 10}});
  shape.staffs_per_system = {2};
  return shape;
}

// Puts the token 2 units under its own staff: 160 against a bottom of 140, or 300 against 280.
// Only staves 0 and 1 have a matching height; any other index gets 300 too.
StaffToken dynamic_token(std::uint64_t staff, double x, std::string text, double conf) {
  StaffToken t;
  t.staff = staff;
  t.x = x;
  t.y = staff == 0 ? 160 : 300;
  t.w = 20;
  t.h = 20;
  t.text = std::move(text);
  t.conf = conf;
  t.role = Role::dynamic;
  return t;
}

// The box is centred on the given point, 60 wide and 16 high. The confidence is fixed at 0.9, so a
// test that varies confidence has to use a staff token instead.
OtherLine page_line(double x, double y, std::string text, Role role) {
  OtherLine l;
  l.x = x;
  l.y = y;
  l.x0 = x - 30;
  l.x1 = x + 30;
  l.y0 = y - 8;
  l.y1 = y + 8;
  l.text = std::move(text);
  l.role = role;
  l.conf = 0.9;
  return l;
}

// The directions of a part's measure, as markup.
std::string measure_markup(const mx::Document& document, const std::string& part, const std::string& measure) {
  // A measure the part lacks gives an empty string, the same result as a measure without
  // directions.
  const std::optional<std::uint64_t> m = document.measure_element(part, measure);
  if (!m) return {};
  std::string out;
  for (const std::uint64_t d : document.children_named(*m, "direction")) out += document.outer_markup(d);
  return out;
}

// The text is taken after the marks are written, for the schema check. A test that fills this
// struct itself can leave it empty and ask the document directly.
struct Written {
  mx::Document document;
  std::string text;
};

// Bar lines at 500 and 1000 on both staves cut the system into three measures, so x 300 falls in
// measure 1, 700 in measure 2 and 1200 in measure 3. The bars are built from the parsed document
// before anything is written into it.
Written dynamics_on(const PageTextResult& result, const PageShape& shape, const std::string& xml) {
  Written w{mx::Document::parse(xml), {}};
  const PageBars bars(w.document, {{500, 1000}, {500, 1000}}, shape.staffs_per_system);
  write_words_and_dynamics(w.document, result, Array2<std::uint8_t>(400, 2000, 0), shape, &bars, std::nullopt);
  w.text = w.document.text();
  return w;
}

TEST(WordsAndDynamics, LoneGlyphGateAndPlacement) {
  const std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2);
  PageTextResult result;
  // The two confidences stand on either side of the lone glyph's gate: 0.29 fails, and 0.3 itself
  // passes. The word has 0.2, lower than both, to show that the gate does not apply to it.
  result.staffs = {dynamic_token(1, 700, "p", 0.29), dynamic_token(1, 1200, "p", 0.3),
                   dynamic_token(0, 300, "cresc.", 0.2)};
  // The staff runs from 100 to 140, so its middle is 120 and a line at 90 counts as above.
  result.other = {page_line(700, 90, "mf", Role::dynamic)};
  const Written w = dynamics_on(result, choir_shape(), xml);
  // The 0.29 glyph is dropped; the 0.3 one stands in measure 3 of the lower part.
  EXPECT_EQ(measure_markup(w.document, "P2", "2"), "");
  EXPECT_NE(measure_markup(w.document, "P2", "3").find("<direction placement=\"below\">"), std::string::npos);
  EXPECT_NE(measure_markup(w.document, "P2", "3").find("<p/>"), std::string::npos);
  // A word passes the gate whatever its confidence and is written as words.
  EXPECT_NE(measure_markup(w.document, "P1", "1").find("<words>cresc.</words>"), std::string::npos);
  // A page line above its staff's middle is placed above.
  EXPECT_NE(measure_markup(w.document, "P1", "2").find("<direction placement=\"above\">"), std::string::npos);
  EXPECT_NE(measure_markup(w.document, "P1", "2").find("<mf/>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(w.text, "dynamics"));
}

TEST(WordsAndDynamics, OriginsThatDoNotMatchThePartsPlaceNothing) {
  const std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2);
  PageTextResult result;
  result.staffs = {dynamic_token(1, 700, "p", 0.9)};
  result.other = {page_line(700, 230, "%", Role::unknown)};
  PageShape shape = choir_shape();
  // One voice position per staff, given as the tops of the two staves, 100 and 240.
  shape.voice_map = VoiceMap{{100.0}, {240.0}};
  mx::Document document = mx::Document::parse(xml);
  const PageBars bars(document, {{500, 1000}, {500, 1000}}, shape.staffs_per_system);
  // The document has two parts, so a single origin cannot say where each one stands.
  const std::vector<PartOrigin> one = {{0, 0}};
  write_words_and_dynamics(document, result, Array2<std::uint8_t>(400, 2000, 0), shape, &bars, one);
  write_segno_directions(document, result, shape, &bars, one, nullptr);
  // Compared with the whole input text, so neither writer may change anything at all, not even in
  // another measure.
  EXPECT_EQ(document.text(), xml);
  // One origin per part: both are written on the part the origins give the
  // lower staff (a lone glyph takes its staff's part; the segno always does).
  const std::vector<PartOrigin> two = {{0, 1}, {0, 0}};
  // The same document serves again because the first two calls left it untouched. The origins are
  // now crossed: the first part stands on staff 1 and the second on staff 0, so marks on the lower
  // staff must land in P1.
  write_words_and_dynamics(document, result, Array2<std::uint8_t>(400, 2000, 0), shape, &bars, two);
  write_segno_directions(document, result, shape, &bars, two, nullptr);
  EXPECT_NE(measure_markup(document, "P1", "2").find("<p/>"), std::string::npos);
  EXPECT_NE(measure_markup(document, "P1", "2").find("<segno/>"), std::string::npos);
}

TEST(WordsAndDynamics, AGuardedGlyphIsANote) {
  const std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2);
  PageShape shape = choir_shape();
  // The head lies exactly on the centre of both tokens, x 700 and y 300. Only the text differs
  // between them: the single letter is taken for the note head and dropped, while the two-letter
  // mark stays.
  const std::vector<HeadPosition> heads = {{700, 300}};
  shape.head_positions = &heads;
  PageTextResult result;
  result.staffs = {dynamic_token(1, 700, "p", 0.9), dynamic_token(1, 700, "mf", 0.9)};
  const Written w = dynamics_on(result, shape, xml);
  const std::string markup = measure_markup(w.document, "P2", "2");
  EXPECT_EQ(markup.find("<p/>"), std::string::npos);
  EXPECT_NE(markup.find("<mf/>"), std::string::npos);
}

TEST(WordsAndDynamics, AKeyboardGapDynamicGoesToTheLastPart) {
  // The staves stand 6 units apart: a keyboard pair. The upper part holds
  // only rests, so the line's own staff gives no measure.
  std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2);
  // Turns each pitch of the first part into a rest. The start of P2 is looked up again on every
  // turn because each replacement shifts it; the loop ends once the first pitch left lies in P2.
  // The 8 is the length of the closing tag.
  for (std::size_t at = xml.find("<pitch>"); at < xml.find("<part id=\"P2\">"); at = xml.find("<pitch>")) {
    const std::size_t end = xml.find("</pitch>", at) + 8;
    xml.replace(at, end - at, "<rest/>");
  }
  PageShape shape(std::vector<StaffGeom>{{100, 140, 50, 1950, 10}, {200, 240, 50, 1950, 10}});
  shape.staffs_per_system = {2};
  PageTextResult result;
  // At 165 the line is 25 below the upper staff and 35 above the lower one. It is nearer the upper
  // staff, yet it must be written in P2.
  result.other = {page_line(700, 165, "f", Role::dynamic)};
  Written w{mx::Document::parse(xml), {}};
  const PageBars none;
  write_words_and_dynamics(w.document, result, Array2<std::uint8_t>(400, 2000, 0), shape, &none, std::nullopt);
  EXPECT_NE(measure_markup(w.document, "P2", "1").find("<f/>"), std::string::npos);
  EXPECT_EQ(measure_markup(w.document, "P1", "1"), "");
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(w.document.text(), "keyboard gap"));
}

TEST(Segno, SignsAndStaves) {
  // Blanks around the sign are ignored, but the sign must be the whole text: a doubled sign or one
  // beside a digit is refused.
  EXPECT_TRUE(is_segno_text(" % "));
  EXPECT_TRUE(is_segno_text("\xC2\xA7"));
  EXPECT_TRUE(is_segno_text("\xEF\xBC\x85"));
  EXPECT_FALSE(is_segno_text("%%"));
  EXPECT_FALSE(is_segno_text("5%"));
  const PageShape shape = choir_shape();
  EXPECT_EQ(segno_staff(page_line(700, 230, "%", Role::unknown), shape.staffs), 1u);  // nearer the lower staff
  EXPECT_EQ(segno_staff(page_line(700, 150, "%", Role::unknown), shape.staffs), 0u);
  // The top staff begins at 100, so 96 is 0.4 units above it and 90 is a full unit. The limit
  // concerns the space over the first staff: 230 is also a unit above its staff, but it lies
  // between two staves and is accepted.
  EXPECT_EQ(segno_staff(page_line(700, 96, "%", Role::unknown), shape.staffs), 0u);  // within half a unit
  EXPECT_EQ(segno_staff(page_line(700, 90, "%", Role::unknown), shape.staffs), std::nullopt);
  // The same place as the first case, so the lyric role alone rules it out.
  EXPECT_EQ(segno_staff(page_line(700, 230, "%", Role::lyric), shape.staffs), std::nullopt);

  mx::Document document = mx::Document::parse(fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2));
  const PageBars bars(document, {{500, 1000}, {500, 1000}}, {2});
  PageTextResult result;
  result.other = {page_line(700, 230, "\xC2\xA7", Role::unknown)};
  // Without origins the parts follow the order of the staves, so the lower staff's sign goes to
  // P2.
  write_segno_directions(document, result, shape, &bars, std::nullopt, nullptr);
  EXPECT_NE(measure_markup(document, "P2", "2").find("<segno/>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(document.text(), "segno"));
}

TEST(TempoWriter, HeaderWordAndMetronomeJoin) {
  // The measures are numbered 5 to 7, so the header must find the page's first measure by its
  // place and not by the number 1.
  std::string xml = fixtures::systems_xml(fixtures::numbers_from(5, 3), {}, 2);
  PageTextResult result;
  result.other = {page_line(400, 40, "Allegro", Role::tempo)};
  const PageShape shape = choir_shape();
  mx::Document document = mx::Document::parse(xml);
  write_tempo_directions(document, result, Array2<std::uint8_t>(400, 2000, 0), shape, nullptr, nullptr, nullptr,
                         std::nullopt, {});
  std::string markup = measure_markup(document, "P1", "5");
  EXPECT_NE(markup.find("<words>Allegro</words>"), std::string::npos) << markup;
  // With no metronome mark on the page, the word supplies the tempo that sounds.
  EXPECT_NE(markup.find("<sound tempo=\"144\"/>"), std::string::npos) << markup;

  // With a metronome mark above the first staff the two join; the word's own pace does not sound.
  result.other.push_back(page_line(800, 40, "\xE2\x99\xA9 = 132", Role::unknown));
  // Parsed afresh, since the document already holds the direction from the first pass and the
  // count below must see only this one.
  document = mx::Document::parse(xml);
  write_tempo_directions(document, result, Array2<std::uint8_t>(400, 2000, 0), shape, nullptr, nullptr, nullptr,
                         std::nullopt, {});
  markup = measure_markup(document, "P1", "5");
  EXPECT_NE(markup.find("<per-minute>132</per-minute>"), std::string::npos) << markup;
  EXPECT_NE(markup.find("<sound tempo=\"132\"/>"), std::string::npos) << markup;
  EXPECT_EQ(markup.find("144"), std::string::npos) << markup;
  // A single direction holds both the word and the mark; two separate ones would pass the checks
  // above.
  EXPECT_EQ(document.children_named(*document.measure_element("P1", "5"), "direction").size(), 1u);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(document.text(), "tempo"));

  // Words only: no sound, no metronome.
  document = mx::Document::parse(xml);
  // The same two lines are used, so the mark is present on the page and has to be left out by the
  // option.
  TempoPassOptions words_only;
  words_only.words_only = true;
  write_tempo_directions(document, result, Array2<std::uint8_t>(400, 2000, 0), shape, nullptr, nullptr, nullptr,
                         std::nullopt, words_only);
  markup = measure_markup(document, "P1", "5");
  EXPECT_EQ(markup.find("<sound"), std::string::npos) << markup;
  EXPECT_EQ(markup.find("<metronome"), std::string::npos) << markup;
}

TEST(TempoWriter, ATempoTokenBelowItsStaffMiddle) {
  const std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {}, 2);
  PageTextResult result;
  StaffToken t = dynamic_token(0, 700, "rit.", 0.9);
  t.role = Role::tempo;
  // Inside the staff, between its middle at 120 and its bottom at 140.
  t.y = 135;
  result.staffs = {t};
  const PageBars bars(mx::Document::parse(xml), {{500, 1000}, {500, 1000}}, {2});
  // With the option on, the word goes to the side of the middle it was read on, here below. With
  // it off, it goes above in spite of its position. Each pass writes into its own document.
  for (const bool side : {true, false}) {
    mx::Document document = mx::Document::parse(xml);
    TempoPassOptions options;
    options.tempo_words_side = side;
    write_tempo_directions(document, result, Array2<std::uint8_t>(400, 2000, 0), choir_shape(), nullptr, nullptr, &bars,
                           std::nullopt, options);
    const std::string markup = measure_markup(document, "P1", "2");
    EXPECT_NE(markup.find(side ? "placement=\"below\"" : "placement=\"above\""), std::string::npos) << markup;
    EXPECT_NE(markup.find("<words>rit.</words>"), std::string::npos) << markup;
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
