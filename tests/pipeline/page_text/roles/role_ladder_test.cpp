// The role facts of crops and lines, the label repairs of the ladder's run,
// a whole choir page, and a ladder that cannot be read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../../scratch.hpp"
#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/roles/role_ladder.hpp"
#include "pipeline/page_text/roles/sung_slots.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;

// Four staves of unit 10, left edge 300; tops at 600, 800, 1000 and 1200.
PageShape choir_shape(std::vector<std::uint64_t> per_system = {4}) {
  std::vector<StaffGeom> geoms;
  // Tops step by 200 px and each staff is 40 px high, so y 660 lies 2 units under staff 0 and y
  // 860 as far under staff 1. With {2, 2} the systems open at staves 0 and 2, tops 600 and 1000.
  for (int k = 0; k < 4; ++k) geoms.push_back({600.0 + 200 * k, 640.0 + 200 * k, 300, 1800, 10});
  PageShape shape(std::move(geoms));
  shape.staffs_per_system = std::move(per_system);
  return shape;
}

// x is the middle of the crop, not its left edge: x 330 with w 50 covers 305 to 355. The default
// confidence of 0.9 is high enough for the tests that need a trusted reading; those about low
// confidence pass their own.
StaffToken word(std::uint64_t staff, double x, double y, const char* text, double w = 40, double conf = 0.9) {
  return fixtures::crop_at(staff, x, y, text, w, conf, 16);
}

// Unlike a crop, a line is given by its left and right edges. No staff is named, so whatever ties
// a line to a staff has to come from its position.
OtherLine text_line(const char* text, double x0, double x1, double y, double conf = 0.9, Role role = Role::unknown) {
  return fixtures::line_box(text, x0, x1, y, 10, conf, role);
}

// The chord rows are worked out first because crop_facts takes them as input. No sung slots are
// passed here, so a test about unsung staves has to call crop_facts itself.
std::vector<CropFacts> facts_of(const std::vector<StaffToken>& crops, const PageShape& shape,
                                RoleSwitches switches = {}) {
  return crop_facts(crops, chord_rows(crops, {}, shape).crops, shape, std::nullopt, switches);
}

std::vector<LineFacts> facts_of(const std::vector<OtherLine>& lines, const PageShape& shape) {
  return line_facts(lines, chord_rows({}, lines, shape).lines, shape, 2000, {});
}

TEST(RoleFacts, DynamicsAmongSyllables) {
  const PageShape shape = choir_shape();
  // The row decides for a word such as "cresc.": with syllables on both sides it counts as sung
  // text, but at the end of the row, as in the next check, it is a dynamic.
  EXPECT_EQ(
      facts_of({word(0, 400, 660, "Glo-"), word(0, 500, 660, "cresc."), word(0, 600, 660, "ri-")}, shape)[1].dynamic,
      0);
  EXPECT_EQ(facts_of({word(0, 400, 660, "Glo-"), word(0, 500, 660, "cresc.")}, shape)[1].dynamic, 1);

  // The hyphen marks "f-" as a piece of a cut word. Only the hyphen_not_dynamic switch holds it
  // back: with the switch off the same crop becomes a dynamic. "mf" below stands in the same place
  // without a hyphen and is a dynamic either way.
  const std::vector<StaffToken> cut = {word(0, 400, 660, "Glo-"), word(0, 500, 660, "f-"), word(0, 600, 660, "ri-")};
  RoleSwitches off;
  off.hyphen_not_dynamic = false;
  EXPECT_EQ(facts_of(cut, shape)[1].dynamic, 0);
  EXPECT_EQ(facts_of(cut, shape, off)[1].dynamic, 1);
  const std::vector<StaffToken> mark = {word(0, 400, 660, "Glo-"), word(0, 500, 660, "mf"), word(0, 600, 660, "ri-")};
  EXPECT_EQ(facts_of(mark, shape)[1].dynamic, 1);
  EXPECT_EQ(facts_of(mark, shape, off)[1].dynamic, 1);
}

TEST(RoleFacts, TempoSpeakerAndGroups) {
  const PageShape shape = choir_shape();
  // A syllable 9 units off on another row of the staff keeps Allegro a lyric; 11 units off it does not.
  EXPECT_EQ(facts_of({word(0, 500, 660, "Allegro"), word(0, 590, 690, "Glo-")}, shape)[0].tempo, 0);
  EXPECT_EQ(facts_of({word(0, 500, 660, "Allegro"), word(0, 610, 690, "Glo-")}, shape)[0].tempo, 1);

  // The flags are 0 or 1, so a sum of 2 says that both crops belong to the phrase and a sum of 0
  // that neither does. The second pair differs in its staff: a phrase does not run from one staff
  // to another.
  const auto groups = facts_of({word(0, 400, 660, "a"), word(0, 450, 660, "tempo")}, shape);
  EXPECT_EQ(groups[0].tempo_group + groups[1].tempo_group, 2);
  const auto apart = facts_of({word(0, 400, 660, "a"), word(1, 450, 860, "tempo")}, shape);
  EXPECT_EQ(apart[0].tempo_group + apart[1].tempo_group, 0);
  // Printed over a verse under the staff, the crops of both rows in order of x.
  const auto over_verse = facts_of({word(0, 400, 660, "Glo-"), word(0, 402, 640, "a"), word(0, 430, 660, "ri-"),
                                    word(0, 452, 640, "tempo", 60), word(0, 480, 660, "a")},
                                   shape);
  // Crops 1 and 3 are the phrase at y 640: "a" ends at 422, where "tempo" begins. The crops
  // between them in the list belong to the verse at y 660, so list neighbours are not row
  // neighbours. The verse's own "a" at 480 must stay out although it is close to "tempo".
  EXPECT_EQ(over_verse[1].tempo_group + over_verse[3].tempo_group, 2);
  EXPECT_EQ(over_verse[0].tempo_group + over_verse[2].tempo_group + over_verse[4].tempo_group, 0);
  // Far apart on their row they are two syllables.
  const auto far = facts_of({word(0, 400, 640, "a"), word(0, 550, 660, "Glo-"), word(0, 700, 640, "tempo", 60)}, shape);
  // "a" ends at 420 and "tempo" starts at 670, a gap of 25 units.
  EXPECT_EQ(far[0].tempo_group + far[2].tempo_group, 0);
  // A metronome mark may arrive in pieces. The single digits say nothing by themselves, so the row
  // has to be read as a whole and each of its four crops flagged.
  const auto spread = facts_of(
      {word(0, 400, 580, "\xe2\x99\xa9 ="), word(0, 430, 580, "1"), word(0, 450, 580, "2"), word(0, 470, 580, "0")},
      shape);
  for (const CropFacts& f : spread) EXPECT_EQ(f.tempo_group, 1);
  const auto bracketed =
      facts_of({word(0, 400, 580, "Allegro"), word(0, 520, 580, "(\xe2\x99\xa9 \xe2\x80\x93 132)")}, shape);
  EXPECT_EQ(bracketed[0].tempo_group + bracketed[1].tempo_group, 2);

  // A speaker's name needs sung text after it in a crop of its own. Alone on the row it is not
  // flagged, nor is it when the first syllable shares its box.
  EXPECT_EQ(facts_of({word(0, 300, 660, "LEADER:"), word(0, 400, 660, "Glo-")}, shape)[0].speaker, 1);
  EXPECT_EQ(facts_of({word(0, 300, 660, "LEADER:")}, shape)[0].speaker, 0);
  EXPECT_EQ(facts_of({word(0, 300, 660, "Leader: Glo-"), word(0, 400, 660, "ri-")}, shape)[0].speaker, 0);

  std::vector<StaffToken> underlay = {word(0, 300, 660, "LEADER:"), word(0, 400, 660, "Glo-"),
                                      word(0, 200, 660, "CHOIR:")};
  underlay[2].role = Role::dynamic;  // only lyric crops are looked at
  // This step rewrites the roles in place. "CHOIR:" has the form of a speaker's name too, but it
  // came with another role and keeps it.
  mark_speaker_labels(underlay, shape);
  EXPECT_EQ(underlay[0].role, Role::speaker_label);
  EXPECT_EQ(underlay[1].role, Role::lyric);
  EXPECT_EQ(underlay[2].role, Role::dynamic);
}

TEST(RoleFacts, UnsungSlotsJoinTempoPhrases) {
  PageShape shape = choir_shape({2, 2});
  // One flag per staff: the upper staff of each system is sung, the lower is not. The crops of
  // unsung staff 1 come first in the list, so facts 0 and 1 are theirs and fact 2 belongs to sung
  // staff 0, with the same words at the same distance.
  shape.sung = {1, 0, 1, 0};
  const std::vector<StaffToken> crops = {word(1, 400, 860, "poco"), word(1, 450, 860, "rit."),
                                         word(0, 400, 660, "poco"), word(0, 450, 660, "rit.")};
  RoleSwitches switches;
  const auto slots = sung_slots(crops, shape, switches);
  const auto facts = crop_facts(crops, chord_rows(crops, {}, shape).crops, shape, slots, switches);
  EXPECT_EQ(facts[0].tempo_group + facts[1].tempo_group, 2);
  EXPECT_EQ(facts[0].unsung, 1);
  EXPECT_EQ(facts[2].tempo_group + facts[2].unsung, 0);
}

TEST(RoleFacts, Lines) {
  const PageShape two_systems = choir_shape({2, 2});
  const auto tempo = facts_of({text_line("Tranquillo (\xe2\x99\xa9 = 60)", 400, 700, 980),
                               text_line("Tranquillo (\xe2\x99\xa9 = 60)", 400, 700, 860),
                               text_line("Tranquillo (\xe2\x99\xa9 = 60)", 400, 700, 300),
                               text_line("Tranquillo (\xe2\x99\xa9 = 60)", 400, 700, 780)},
                              two_systems);
  EXPECT_EQ(tempo[0].tempo, 1);  // over the second system, nearer its first staff
  EXPECT_EQ(tempo[1].tempo, 0);  // under the first system's last staff
  EXPECT_EQ(tempo[2].tempo, 1);  // above the page's first staff
  EXPECT_EQ(tempo[3].tempo, 0);  // above a staff that opens no system

  // The first line ends at 290, left of the staff edge at 300, and is level with staff 0. The
  // other two start inside the staff and just above it, where the place alone proves less: 0.9
  // passes and 0.3 does not.
  const auto labels = facts_of({text_line("Soprano", 200, 290, 620, 0.3), text_line("Soprano", 310, 380, 585, 0.9),
                                text_line("Soprano", 310, 380, 585, 0.3)},
                               two_systems);
  EXPECT_EQ(labels[0].margin_label, 1);  // the margin needs no confidence
  EXPECT_EQ(labels[1].head_label, 1);
  EXPECT_EQ(labels[1].margin_label, 0);
  EXPECT_EQ(labels[2].head_label, 0);
  // A staff's two singers in one label stand in the margin as one name does;
  // two singers out of score order do not.
  const auto pairs = facts_of({text_line("S. A.", 200, 290, 620), text_line("A. S.", 200, 290, 620)}, two_systems);
  EXPECT_EQ(pairs[0].margin_label, 1);
  EXPECT_EQ(pairs[1].margin_label, 0);

  // The same words give both header cases, so only the height differs: y 1100 against y 200, with
  // the first staff's top at 600. "C dim" shows that a dynamic word inside a line is not enough to
  // make the line a dynamic.
  const auto header = facts_of({text_line("Morning light", 800, 1200, 1100), text_line("Morning light", 800, 1200, 200),
                                text_line("J. S. Bach (1685-1750)", 1500, 1900, 350), text_line("mf", 800, 840, 700),
                                text_line("C dim", 800, 840, 700)},
                               two_systems);
  EXPECT_EQ(header[0].header, 0);  // below the first staff's top
  EXPECT_EQ(header[1].header, 1);
  EXPECT_EQ(header[1].header_role, Role::title);
  EXPECT_EQ(header[2].header_role, Role::creator);
  EXPECT_EQ(header[3].dynamic, 1);
  EXPECT_EQ(header[4].dynamic, 0);
  // A capital and a full stop in the margin abbreviate a name ("F." for a
  // flute); in small letters or over the staff they are the dynamic.
  const auto abbreviated = facts_of({text_line("F.", 230, 280, 620), text_line("f.", 230, 280, 620),
                                     text_line("f", 230, 280, 620), text_line("F.", 800, 830, 620)},
                                    two_systems);
  EXPECT_EQ(abbreviated[0].dynamic, 0);
  EXPECT_EQ(abbreviated[1].dynamic, 1);
  EXPECT_EQ(abbreviated[2].dynamic, 1);
  EXPECT_EQ(abbreviated[3].dynamic, 1);
  // The line has to clear the first staff by some margin: 4 px (0.4 units) over its top is too
  // little, 6 px is enough. A page without staves has no first staff, so nothing is above it.
  EXPECT_FALSE(above_first_staff(text_line("x", 0, 1, 596), two_systems));
  EXPECT_TRUE(above_first_staff(text_line("x", 0, 1, 594), two_systems));
  EXPECT_FALSE(above_first_staff(text_line("x", 0, 1, 0), PageShape{}));
}

// A page of four choir staves: title, composer, margin labels S. A. T. B.,
// a tempo word over the music, lyrics under the soprano, a dynamic under the alto.
PageTextResult choir_page() {
  PageTextResult page;
  page.other = {text_line("Morning light", 800, 1200, 200),
                text_line("J. S. Bach (1685-1750)", 1500, 1900, 350),
                text_line("Andante", 350, 450, 550),
                text_line("S.", 230, 280, 620),
                text_line("A.", 230, 280, 820),
                text_line("T.", 230, 280, 1020),
                text_line("B.", 230, 280, 1220)};
  const char* words[] = {"Mor-", "ning", "light", "is", "break-", "ing"};
  for (int k = 0; k < 6; ++k) page.staffs.push_back(word(0, 400.0 + 100 * k, 660, words[k]));
  page.staffs.push_back(word(1, 350, 860, "mf", 30));
  return page;
}

TEST(RunRoleLadder, ChoirPage) {
  PageTextResult page = choir_page();
  PageShape shape = choir_shape();
  // The flags are filled in before the ladder runs, from the page as it was read. Staff 0 has six
  // syllables under it; the alto staff has only "mf", which does not make it sung.
  shape.sung = sung_staff_flags(page, shape);
  EXPECT_EQ(shape.sung, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  run_role_ladder({}, page, shape, 2000);
  std::vector<Role> lines;
  for (const OtherLine& l : page.other) lines.push_back(l.role);
  EXPECT_EQ(lines, (std::vector<Role>{Role::title, Role::creator, Role::tempo, Role::part_label, Role::part_label,
                                      Role::part_label, Role::part_label}));
  std::vector<Role> crops;
  for (const StaffToken& c : page.staffs) crops.push_back(c.role);
  std::vector<Role> want(6, Role::lyric);
  want.push_back(Role::dynamic);
  EXPECT_EQ(crops, want);
}

TEST(RunRoleLadder, LabelAndDynamicInOneBox) {
  const PageShape shape = choir_shape();
  PageTextResult page;
  page.staffs = {word(0, 330, 590, "S. mf", 50, 0.9)};
  run_role_ladder({}, page, shape, 2000);
  // The box is shared out by characters: five over 50 px give 10 px each. "S." takes 305 to 325
  // (middle 315) and "mf" takes 335 to 355 (middle 345), the space between going to neither. The
  // list grows by one, so indexes taken before the run no longer hold.
  ASSERT_EQ(page.staffs.size(), 2u);
  EXPECT_EQ(page.staffs[0].text, "S.");
  EXPECT_DOUBLE_EQ(page.staffs[0].x, 315);
  EXPECT_DOUBLE_EQ(page.staffs[0].w, 20);
  EXPECT_EQ(page.staffs[0].role, Role::part_label);
  EXPECT_EQ(page.staffs[1].text, "mf");
  EXPECT_DOUBLE_EQ(page.staffs[1].x, 345);
  EXPECT_EQ(page.staffs[1].role, Role::dynamic);

  // At confidence 0.4 the box is not split, and the whole text takes the role of the dynamic.
  page.staffs = {word(0, 330, 590, "S. mf", 50, 0.4)};
  run_role_ladder({}, page, shape, 2000);
  ASSERT_EQ(page.staffs.size(), 1u);
  EXPECT_EQ(page.staffs[0].role, Role::dynamic);

  // A line beside the staff in the margin needs no confidence.
  page.staffs.clear();
  page.other = {text_line("S. p", 180, 290, 620, 0.2)};
  run_role_ladder({}, page, shape, 2000);
  ASSERT_EQ(page.other.size(), 2u);
  EXPECT_EQ(page.other[0].text, "S.");
  EXPECT_DOUBLE_EQ(page.other[0].x0, 180);
  // Four characters over 110 px give 27.5 px each, so "S." ends at 180 + 55 = 235.
  EXPECT_DOUBLE_EQ(page.other[0].x1, 235);
  EXPECT_EQ(page.other[0].role, Role::part_label);
  EXPECT_EQ(page.other[1].text, "p");
  EXPECT_EQ(page.other[1].role, Role::dynamic);
}

TEST(RunRoleLadder, LabelNoiseAndEdgeCuts) {
  const PageShape shape = choir_shape();
  // Each call builds a fresh page, since the ladder changes text, boxes and roles in place and one
  // run must not feed the next.
  const auto run = [&](std::vector<OtherLine> lines, config::PageTextOptions options = {}) {
    PageTextResult page;
    page.other = std::move(lines);
    run_role_ladder(options, page, shape, 2000);
    return page.other;
  };
  auto noisy = run({text_line("Bass \xe5\xbc\xb7", 250, 340, 1220)});
  EXPECT_EQ(noisy[0].text, "Bass");
  // The box is cut at the staff's left edge, 300, and not by characters as in a split. "S. ---"
  // below shows it: two of six characters would end at 280, yet x1 is 300. The middle moves along,
  // to (250 + 300) / 2 = 275.
  EXPECT_EQ(noisy[0].x1, 300);
  EXPECT_EQ(noisy[0].x, 275);
  EXPECT_EQ(noisy[0].role, Role::part_label);
  config::PageTextOptions no_noise_cut;
  no_noise_cut.label_noise_cut = false;
  noisy = run({text_line("Bass \xe5\xbc\xb7", 250, 340, 1220)}, no_noise_cut);
  EXPECT_EQ(noisy[0].text, "Bass \xe5\xbc\xb7");
  EXPECT_EQ(noisy[0].x1, 340);

  // A digit after the label may be a voice number, so "S. 1" keeps both its text and its full box.
  // Dashes carry nothing and are dropped.
  const auto pair = run({text_line("S. 1", 250, 340, 620), text_line("S. ---", 250, 340, 620)});
  EXPECT_EQ(pair[0].text, "S. 1");
  EXPECT_EQ(pair[0].x1, 340);
  EXPECT_EQ(pair[1].text, "S.");
  EXPECT_EQ(pair[1].x1, 300);

  // No noise here, only boxes that run past the edge at 300. The cut works within a band: 0.15
  // units over is left alone, 0.25 is pulled back, and 1.5 is too far to be trimmed.
  const auto edges =
      run({text_line("S.", 250, 302.5, 620), text_line("S.", 250, 301.5, 620), text_line("S.", 250, 315, 620)});
  EXPECT_EQ(edges[0].x1, 300);  // 0.25 units past the edge
  EXPECT_EQ(edges[1].x1, 301.5);
  EXPECT_EQ(edges[2].x1, 315);
  config::PageTextOptions no_edge_cut;
  no_edge_cut.label_edge_cut = false;
  EXPECT_EQ(run({text_line("S.", 250, 302.5, 620)}, no_edge_cut)[0].x1, 302.5);
}

TEST(RunRoleLadder, PageWithoutStaves) {
  PageTextResult page;
  page.staffs = {word(0, 100, 100, "Glo-"), word(0, 200, 100, "mf")};
  page.other = {text_line("Allegro", 0, 100, 50), text_line("Gloria", 0, 100, 80, 0.9, Role::title)};
  // With no staves to measure from, crops are still told apart by their text, while lines keep the
  // role they came with: "Allegro" stays unknown and the given title survives.
  run_role_ladder({}, page, PageShape{}, 2000);
  EXPECT_EQ(page.staffs[0].role, Role::lyric);
  EXPECT_EQ(page.staffs[1].role, Role::dynamic);
  EXPECT_EQ(page.other[0].role, Role::unknown);
  EXPECT_EQ(page.other[1].role, Role::title);
}

const RoleLadder& refused_ladder() {
  // role_ladder_of throws here, and a static whose initialiser throws stays uninitialised, so the
  // next call tries again and throws again. The function itself is handed to run_role_ladder,
  // which puts the failure inside the run and not in the test's argument list.
  static const RoleLadder ladder =
      role_ladder_of(R"({"role_ladder": {"crop": {"rows": [{"rung": "header", "role": "header"}]}}})");
  return ladder;
}

TEST(RunRoleLadder, ARefusedLadderLeavesThePageAsItCame) {
  PageTextResult page = choir_page();
  // A confident "S. mf" is a box the ladder would split. If any repair ran before the ladder was
  // read, the page would differ from the copy taken next.
  page.staffs.push_back(word(0, 330, 590, "S. mf", 50, 0.9));
  const PageTextResult before = page;
  PageShape shape = choir_shape();
  shape.sung = sung_staff_flags(page, shape);
  // The second walk checks that a failed load is not remembered as a usable ladder: the message is
  // the same and the page is still untouched.
  for (int walk = 0; walk < 2; ++walk) {
    EXPECT_EQ(message_of([&] { run_role_ladder({}, page, shape, 2000, refused_ladder); }),
              "config/domain/page-text.json: crop: the rung header asks nothing of this kind of text");
    EXPECT_EQ(page, before);
  }
  EXPECT_THROW(run_role_ladder({}, page, shape, 2000, refused_ladder), std::logic_error);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
