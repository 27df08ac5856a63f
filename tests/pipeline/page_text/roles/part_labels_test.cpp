// Printed part labels bound to parts: by place in the system with the
// singers handed out, by the voice map, and for one-line staves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/part_labels.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Ids = std::vector<std::string>;

// Systems of the given sizes; staves of unit 10 from x 300, 100 px apart,
// a 300 px gap between systems.
std::vector<StaffGeom> systems_of(const std::vector<int>& sizes) {
  std::vector<StaffGeom> out;
  double top = 200;
  for (const int n : sizes) {
    for (int k = 0; k < n; ++k, top += 100) out.push_back({top, top + 40, 300, 1800, 10});
    top += 200;
  }
  return out;
}

// A label left of staff `staff`, level with its middle line.
OtherLine beside(const std::vector<StaffGeom>& staffs, std::size_t staff, const char* text, double conf = 0.9) {
  return fixtures::line_box(text, 200, 290, staffs[staff].top + 20, 8, conf, Role::part_label);
}

PositionalBinding choir(const Ids& ids, std::size_t per_system, std::size_t first, std::size_t group_size) {
  PositionalBinding b;
  b.staffs_per_system = per_system;
  b.ids = ids;
  b.first_ids.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(first));
  b.singer_size = group_size;
  return b;
}

std::vector<OtherLine> label_rows(const std::vector<StaffGeom>& staffs, const std::vector<const char*>& texts) {
  std::vector<OtherLine> lines;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i]) lines.push_back(beside(staffs, i, texts[i]));
  return lines;
}

TEST(LabelCandidates, ConfidenceReachAndContinuation) {
  const std::vector<StaffGeom> staffs = systems_of({2});
  const LabelStaff own = [](std::size_t s) { return std::optional<std::size_t>(s); };
  OtherLine over_barline = beside(staffs, 1, "Bass");
  over_barline.x1 = 303;              // 0.3 units past the left edge
  over_barline.role = Role::unknown;  // no head label either
  OtherLine at_slack = beside(staffs, 1, "Tenor");
  at_slack.x1 = 302;
  // Three units over the staff, out of its margin, a label needs its confidence.
  const OtherLine unsure = fixtures::line_box("Soprano", 200, 290, staffs[0].top - 30, 8, 0.49, Role::part_label);
  const std::vector<OtherLine> lines = {unsure, beside(staffs, 0, "Alto", 0.5), beside(staffs, 0, " & Tenor"),
                                        over_barline, at_slack};
  EXPECT_EQ(label_candidates(lines, staffs, own, std::nullopt),
            (std::vector<LabelCandidate>{{0, "Alto & Tenor", 0.5}, {1, "Tenor", 0.9}}));
  // Level with the staff in its margin, a whole vocabulary word needs none.
  EXPECT_EQ(
      label_candidates({beside(staffs, 1, "B", 0.43), beside(staffs, 0, "Sopran0", 0.43)}, staffs, own, std::nullopt),
      (std::vector<LabelCandidate>{{1, "B", 0.43}}));
  // Two staves equally far: the upper one takes the label.
  const OtherLine between = fixtures::line_box("Alto", 200, 290, 270, 8, 0.9, Role::part_label);
  EXPECT_EQ(label_candidates({between}, staffs, own, std::nullopt)[0].staff, 0u);
  // 12 units from every band is out of reach; an unknown role seeks no head.
  const OtherLine far = fixtures::line_box("Alto", 200, 290, 200 - 120, 8, 0.9, Role::unknown);
  EXPECT_TRUE(label_candidates({far}, staffs, own, std::nullopt).empty());
}

TEST(PositionalBinder, NamesOnTheFirstSystemAbbreviationsLater) {
  const std::vector<StaffGeom> staffs = systems_of({4, 4});
  const std::vector<OtherLine> lines = label_rows(staffs, {"Soprano", "Alto", "Tenor", "Bass", "S.", "A.", "T.", "B."});
  const Ids ids = {"P1", "P2", "P3", "P4"};
  const PartNames expected = {{"P1", {"Soprano", "S.", 0.9}},
                              {"P2", {"Alto", "A.", 0.9}},
                              {"P3", {"Tenor", "T.", 0.9}},
                              {"P4", {"Bass", "B.", 0.9}}};
  // Handed out over the singer group, and staff by staff without one.
  EXPECT_EQ(bind_part_labels(lines, staffs, choir(ids, 4, 4, 4)), expected);
  EXPECT_EQ(bind_part_labels(lines, staffs, choir(ids, 4, 4, 0)), expected);
}

TEST(PositionalBinder, HandOutFollowsFirstSeenOrder) {
  // One staff per system carries two singers; the other holds the lower two.
  const std::vector<StaffGeom> staffs = systems_of({2});
  const std::vector<OtherLine> lines = label_rows(staffs, {"Soprano Alto", "Tenor Bass"});
  const PartNames names = bind_part_labels(lines, staffs, choir({"P1", "P2", "P3", "P4"}, 2, 2, 4));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.at("P2").name, "Alto");
  EXPECT_EQ(names.at("P3").name, "Tenor");
  // Three singers over a group of four: no hand-out.
  const std::vector<LabelCandidate> three = {{0, "Soprano", 0.9}, {1, "Alto", 0.9}, {2, "Tenor", 0.9}};
  EXPECT_EQ(hand_out_singers(three, {0, 0, 0}, {"P1", "P2", "P3", "P4"}, false, true), std::nullopt);
}

// A staff printing two singers under one label ("S. A.") over a staff of one
// unsurely read bass ("B" at 0.43): three singer parts, named in order.
TEST(PositionalBinder, TwoSingersOfOneLabelAndAnUnsureMarginLabel) {
  const std::vector<StaffGeom> staffs = systems_of({2});
  const std::vector<OtherLine> lines = {beside(staffs, 0, "S. A."), beside(staffs, 1, "B", 0.43)};
  const PartNames names = bind_part_labels(lines, staffs, choir({"P1", "P2", "P3"}, 2, 2, 3));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.at("P1").name, "Soprano");
  EXPECT_EQ(names.at("P2").name, "Alto");
  EXPECT_EQ(names.at("P3").name, "Bass");
}

TEST(PositionalBinder, StaffByStaffJoinsTwoLabelsOfOneStaff) {
  const std::vector<StaffGeom> staffs = systems_of({2});
  const std::vector<OtherLine> lines = {beside(staffs, 0, "S."), beside(staffs, 0, "A."), beside(staffs, 1, "Piano")};
  const PartNames names = bind_part_labels(lines, staffs, choir({"P1", "P2"}, 2, 2, 0));
  EXPECT_EQ(names.at("P1").name, "Soprano/Alto");
  EXPECT_EQ(names.at("P2").name, "Piano");
}

TEST(PositionalBinder, DivisiTwins) {
  const std::vector<StaffGeom> staffs = systems_of({8});
  const std::vector<OtherLine> lines = label_rows(staffs, {"S1.", "S2.", "A1.", "A2.", "T1.", "T2.", "B1.", "B2."});
  const Ids ids = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"};
  PositionalBinding b = choir(ids, 8, 8, 8);
  const PartNames twins = bind_part_labels(lines, staffs, b);
  ASSERT_EQ(twins.size(), 8u);
  EXPECT_EQ(twins.at("P1").name, "Soprano 1");
  EXPECT_EQ(twins.at("P8").name, "Bass 2");
  // Without twins the hand-out fails and each staff names its own part.
  b.divisi_twins = false;
  const PartNames plain = bind_part_labels(lines, staffs, b);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(plain.at("P1").name, "Soprano");
  EXPECT_EQ(plain.at("P2").name, "Soprano");
  EXPECT_EQ(plain.at("P8").name, "Bass");
}

TEST(PositionalBinder, ChoirNumerals) {
  const std::vector<StaffGeom> staffs = systems_of({2});
  const Ids ids = {"P1", "P2"};
  const PartNames numbered = bind_part_labels(label_rows(staffs, {"S. I", "S. II"}), staffs, choir(ids, 2, 2, 2));
  EXPECT_EQ(numbered, (PartNames{{"P1", {"Soprano", "", 0.9}}, {"P2", {"Soprano", "", 0.9}}}));
  // The same numbered name beside a second staff of the system is the second choir.
  const std::vector<LabelCandidate> again = {{0, "Soprano I", 0.9}, {1, "Soprano I", 0.8}};
  EXPECT_EQ(hand_out_singers(again, {0, 0}, ids, false, true),
            (PartNames{{"P1", {"Soprano", "", 0.9}}, {"P2", {"Soprano", "", 0.8}}}));
  EXPECT_EQ(hand_out_singers(again, {0, 0}, ids, false, false), std::nullopt);
  EXPECT_TRUE(is_singer_label({0, "Soprano II", 1}, true));
  EXPECT_FALSE(is_singer_label({0, "Soprano II", 1}, false));
  EXPECT_FALSE(is_singer_label({0, "Piano", 1}, true));
}

// A later system's singer label abbreviates a singer named before it, the
// numbered one for a bare name, and is never a singer of its own.
TEST(PositionalBinder, ALaterSystemAddsNoSingerOfItsOwn) {
  // "S." twice under "Soprano I" and "Soprano II", four singer parts.
  const std::vector<LabelCandidate> divided = {{0, "Soprano I", 0.9}, {1, "Soprano II", 0.9}, {2, "Alto", 0.9},
                                               {3, "Bass", 0.9},      {4, "S.", 0.8},         {5, "S.", 0.8},
                                               {6, "A.", 0.8},        {7, "B.", 0.8}};
  EXPECT_EQ(hand_out_singers(divided, {0, 0, 0, 0, 1, 1, 1, 1}, {"P1", "P2", "P3", "P4"}, false, true),
            (PartNames{{"P1", {"Soprano", "S.", 0.9}},
                       {"P2", {"Soprano", "S.", 0.9}},
                       {"P3", {"Alto", "A.", 0.9}},
                       {"P4", {"Bass", "B.", 0.9}}}));
  // A later "T." beside a treble's staff is no tenor: two singers are no
  // group of three.
  const std::vector<LabelCandidate> treble = {
      {1, "Soprano", 0.9}, {2, "Alto", 0.9}, {3, "T.", 0.8}, {4, "S.", 0.8}, {5, "A.", 0.8}};
  EXPECT_EQ(hand_out_singers(treble, {0, 0, 0, 1, 1, 1}, {"P1", "P2", "P3"}, false, true), std::nullopt);
  // A violin over a "Bass I", "V." and "B." after them: one singer is no
  // group of two, so each staff names its own part.
  const std::vector<StaffGeom> staffs = systems_of({2, 2});
  EXPECT_EQ(
      bind_part_labels(label_rows(staffs, {"Violin", "Bass I", "V.", "B."}), staffs, choir({"P1", "P2"}, 2, 2, 2)),
      (PartNames{{"P1", {"Violin", "V.", 0.9}}, {"P2", {"Bass I", "B.", 0.9}}}));
}

TEST(PositionalBinder, StavesPastTheSingersNameTheLaterParts) {
  // Six staves a system: four singers, then two piano staves for one part.
  const std::vector<StaffGeom> staffs = systems_of({6});
  const std::vector<OtherLine> lines = label_rows(staffs, {"Soprano", "Alto", "Tenor", "Bass", nullptr, "Piano"});
  const PartNames names = bind_part_labels(lines, staffs, choir({"P1", "P2", "P3", "P4", "P5"}, 6, 4, 4));
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.at("P5").name, "Piano");
}

// A label below the named parts goes up to the part of several staves only
// while the page has such a part: with a part for every staff, every
// staff's label names its own part.
TEST(PositionalBinder, EveryStaffItsOwnPartKeepsItsOwnLabel) {
  const std::vector<StaffGeom> threes = systems_of({3, 3});
  // Harp, trumpet and choir on one staff each (one named part of three).
  EXPECT_EQ(bind_part_labels(label_rows(threes, {"Harp", "Trumpet", "Choir", "H.", "T.", "C."}), threes,
                             choir({"P1", "P2", "P3"}, 3, 1, 0)),
            (PartNames{{"P1", {"Harp", "H.", 0.9}}, {"P2", {"Trumpet", "T.", 0.9}}, {"P3", {"Choir", "C.", 0.9}}}));
  // A voice and a piano of two staves whose name stands by the lower one.
  EXPECT_EQ(bind_part_labels(label_rows(threes, {"Voice", nullptr, "Piano"}), threes, choir({"P1", "P2"}, 3, 1, 0)),
            (PartNames{{"P1", {"Voice", "", 0.9}}, {"P2", {"Piano", "", 0.9}}}));
  // Four singers and two instruments, six staves a system, six parts.
  const std::vector<StaffGeom> sixes = systems_of({6});
  const PartNames six = bind_part_labels(label_rows(sixes, {"Soprano", "Alto", "Tenor", "Bass", "Violin", "Cello"}),
                                         sixes, choir({"P1", "P2", "P3", "P4", "P5", "P6"}, 6, 4, 4));
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(six.at("P4").name, "Bass");
  EXPECT_EQ(six.at("P5").name, "Violin");
  EXPECT_EQ(six.at("P6").name, "Cello");
}

TEST(PositionalBinder, LabelsTheVocabularyDoesNotKnowAreWrittenAsPrinted) {
  // One staff a system: "Women" at the first system and "W." after it; a
  // second choir "II" whose later label "I." abbreviates it.
  const std::vector<StaffGeom> staffs = systems_of({2, 2, 2});
  const std::vector<OtherLine> lines = label_rows(staffs, {"Women", "II", "W.", "I.", "W.", "I."});
  EXPECT_EQ(bind_part_labels(lines, staffs, choir({"P1", "P2"}, 2, 2, 0)),
            (PartNames{{"P1", {"Women", "W.", 0.9}}, {"P2", {"II", "I.", 0.9}}}));
  // A later vocabulary label leaves the printed name, unless the name is the
  // end of the label's own name, read alone ("ano" for "Soprano").
  const std::vector<StaffGeom> threes = systems_of({3, 3});
  EXPECT_EQ(bind_part_labels(label_rows(threes, {"All", "ano", "II", "A.", "S.", "T."}), threes,
                             choir({"P1", "P2", "P3"}, 3, 3, 0)),
            (PartNames{{"P1", {"All", "A.", 0.9}}, {"P2", {"Soprano", "S.", 0.9}}, {"P3", {"II", "T.", 0.9}}}));
  // Two vocabulary names of one label are no printed name.
  EXPECT_TRUE(bind_part_labels(label_rows(staffs, {"S. A.", "T. B."}), staffs, choir({"P1", "P2"}, 2, 2, 0)).empty());
  // A later page printing only abbreviations: no name, the abbreviation kept.
  const std::vector<StaffGeom> later = systems_of({1, 1});
  EXPECT_EQ(bind_part_labels(label_rows(later, {"Trp.", "Trp."}), later, choir({"P1"}, 1, 1, 0)),
            (PartNames{{"P1", {"", "Trp.", 0.9}}}));
  // Out of the margin's level (two units over the staff), a digit first or a
  // lone letter: nothing.
  OtherLine high = beside(staffs, 0, "All");
  high.y = staffs[0].top - 20;
  high.y0 = high.y - 8;
  high.y1 = high.y + 8;
  for (const OtherLine& line : {high, beside(staffs, 0, "2nd"), beside(staffs, 0, "X")})
    EXPECT_TRUE(bind_part_labels({line}, staffs, choir({"P1", "P2"}, 2, 2, 0)).empty()) << line.text;
}

TEST(PositionalBinder, ALoneLetterAtALaterSystemAbbreviatesThePartItBegins) {
  // "D." read without its full stop under a first system's "Descant"; in
  // Russian print "Д." read small under "Дисканты".
  const std::vector<StaffGeom> staffs = systems_of({1, 1, 1});
  EXPECT_EQ(bind_part_labels(label_rows(staffs, {"Descant", "D", "D"}), staffs, choir({"P1"}, 1, 1, 0)),
            (PartNames{{"P1", {"Descant", "D.", 0.9}}}));
  EXPECT_EQ(bind_part_labels(label_rows(staffs, {"\xd0\x94\xd0\xb8\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd\xd1\x82\xd1\x8b",
                                                 nullptr, "\xd0\xb4"}),
                             staffs, choir({"P1"}, 1, 1, 0))
                .at("P1")
                .abbreviation,
            "\xd0\x94.");  // Д.
  // A letter the name does not begin abbreviates nothing, and a letter
  // before any name names nothing.
  EXPECT_EQ(bind_part_labels(label_rows(staffs, {"Descant", "X"}), staffs, choir({"P1"}, 1, 1, 0)),
            (PartNames{{"P1", {"Descant", "", 0.9}}}));
  EXPECT_EQ(bind_part_labels(label_rows(staffs, {"D", "Descant"}), staffs, choir({"P1"}, 1, 1, 0)),
            (PartNames{{"P1", {"Descant", "", 0.9}}}));
}

TEST(PrintedLabels, Forms) {
  const std::pair<const char*, PrintedLabel> cases[] = {
      {"All", PrintedLabel::name},
      {"II", PrintedLabel::name},
      {"Solo Violin", PrintedLabel::name},
      {"Voice 1", PrintedLabel::name},
      {"W.", PrintedLabel::abbreviation},
      {"Trp.", PrintedLabel::abbreviation},
      {"Tromb.", PrintedLabel::abbreviation},
      {"Chorus.", PrintedLabel::name},
      {"X", PrintedLabel::none},
      {"1.", PrintedLabel::none},
      {"(ff)", PrintedLabel::none},
      {"rit. ___", PrintedLabel::none},
      {"An extremely long caption", PrintedLabel::none},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(printed_label_form(text), form) << text;
}

// Systems of four and three staves; the voice map puts voices 0 to 3 on the
// staves of the first system and 0, 1, 3 on the second.
struct VoicePage {
  std::vector<StaffGeom> staffs = systems_of({4, 3});
  std::vector<std::uint64_t> counts = {4, 3};
  VoiceMap map;
  PartMap parts;
  VoicePage() {
    map = {{staffs[0].top, staffs[4].top},
           {staffs[1].top, staffs[5].top},
           {staffs[2].top, std::nullopt},
           {staffs[3].top, staffs[6].top}};
    parts.voices = {{"P1"}, {"P2"}, {"P3"}, {"P4"}};
    parts.first_group = {"P1", "P2", "P3", "P4"};
  }
};

TEST(LabelsByVoice, StavesOfDifferentSystemsNameTheirVoices) {
  const VoicePage page;
  const std::vector<OtherLine> lines = label_rows(page.staffs, {"Soprano", "Alto", "Tenor", "Bass", "S.", "A.", "B."});
  const PartNames names = bind_pitched_labels_by_voice(lines, page.staffs, {}, page.counts, page.map, page.parts, true);
  EXPECT_EQ(names, (PartNames{{"P1", {"Soprano", "S.", 0.9}},
                              {"P2", {"Alto", "A.", 0.9}},
                              {"P3", {"Tenor", "", 0.9}},
                              {"P4", {"Bass", "B.", 0.9}}}));
}

TEST(LabelsByVoice, AHandOutAgainstTheVoiceMapIsDropped) {
  VoicePage page;
  // The labels are printed in another order than the voices run: the
  // hand-out names P1 Alto, the voice map says the staff of P1 reads Alto too
  // but that of P2 reads Soprano.
  const std::vector<OtherLine> lines = label_rows(page.staffs, {"Alto", "Soprano", "Tenor", "Bass"});
  page.map = {{page.staffs[1].top}, {page.staffs[0].top}, {page.staffs[2].top}, {page.staffs[3].top}};
  const PartNames checked =
      bind_pitched_labels_by_voice(lines, page.staffs, {}, page.counts, page.map, page.parts, true);
  EXPECT_EQ(checked.at("P1").name, "Soprano");
  EXPECT_EQ(checked.at("P2").name, "Alto");
  const PartNames trusted =
      bind_pitched_labels_by_voice(lines, page.staffs, {}, page.counts, page.map, page.parts, false);
  EXPECT_EQ(trusted.at("P1").name, "Alto");
  EXPECT_EQ(trusted.at("P2").name, "Soprano");
}

TEST(LabelsByVoice, OneLineStavesAndEmptyVoicesNameNothing) {
  VoicePage page;
  page.parts.voices[1].clear();
  const std::vector<OtherLine> lines = label_rows(page.staffs, {"Soprano", "Alto", "Tenor", "Bass"});
  const PartNames names =
      bind_pitched_labels_by_voice(lines, page.staffs, {0, 0, 1, 0, 0, 0, 0}, page.counts, page.map, page.parts, true);
  EXPECT_TRUE(names.contains("P1"));
  EXPECT_FALSE(names.contains("P2"));
  EXPECT_FALSE(names.contains("P3"));
}

// A five-line staff over a one-line staff at y 400 in one system.
struct DrumPage {
  std::vector<StaffGeom> staffs = {{200, 240, 300, 1800, 10}, {400, 400, 300, 1800, 10}};
  std::vector<std::uint8_t> mask = {0, 1};
  PartMap parts;
  DrumPage() {
    parts.voices = {{"P1"}};
    parts.unpitched = {"P2"};
  }
  OtherLine at_line(const char* text, double x0 = 200, double x1 = 290, double y = 400) const {
    return fixtures::line_box(text, x0, x1, y, 8, 0.9, Role::part_label);
  }
};

TEST(OneLineLabels, LabelFormOnAndOff) {
  const DrumPage page;
  struct Case {
    const char* what;
    std::vector<OtherLine> lines;
    std::optional<std::string> on, off;
  };
  const std::vector<Case> cases = {
      {"a bar number", {page.at_line("30")}, std::nullopt, "30"},
      {"a singer's name", {page.at_line("Alto")}, std::nullopt, "Alto"},
      {"printed word, then canonical",
       {page.at_line("Tamb. gr."), page.at_line("Tambourine", 200, 290, 402)},
       "Tambourine",
       "Tamb. gr."},
      {"one letter", {page.at_line("x")}, std::nullopt, "x"},
  };
  for (const Case& c : cases)
    for (const bool form : {true, false}) {
      std::vector<OtherLine> remaining;
      const PartNames names =
          build_part_map(c.lines, page.staffs, page.mask, std::nullopt, page.parts, remaining, form, std::nullopt);
      const std::optional<std::string> expected = form ? c.on : c.off;
      EXPECT_EQ(names.contains("P2") ? std::optional<std::string>(names.at("P2").name) : std::nullopt, expected)
          << c.what << (form ? " (form on)" : " (form off)");
      // The line belongs to the one-line staff either way.
      EXPECT_TRUE(remaining.empty()) << c.what;
    }
}

TEST(OneLineLabels, HeadLabelsOverTheLine) {
  const DrumPage page;
  // Starting 20 units right of the left edge, above the line: a head label.
  const OtherLine head = page.at_line("12 Tambourine", 500, 700, 390);
  std::vector<OtherLine> remaining;
  const PartNames names =
      build_part_map({head}, page.staffs, page.mask, std::nullopt, page.parts, remaining, true, std::nullopt);
  EXPECT_EQ(names.at("P2").name, "Tambourine");
  const OtherLine too_far = page.at_line("Tambourine", 600, 800, 390);
  EXPECT_EQ(head_label_over_line(too_far, page.staffs, page.mask), std::nullopt);
  EXPECT_EQ(head_label_name("12 Alto"), std::nullopt);
  EXPECT_EQ(head_label_name("7 8"), std::nullopt);
}

TEST(OneLineLabels, FiveLineLabelsAreHandedOn) {
  const DrumPage page;
  const OtherLine soprano = page.at_line("Soprano", 200, 290, 220);
  std::vector<OtherLine> remaining;
  const PartNames names = build_part_map({soprano, page.at_line("Tambourine")}, page.staffs, page.mask, std::nullopt,
                                         page.parts, remaining, true, std::nullopt);
  EXPECT_EQ(names, (PartNames{{"P2", {"Tambourine", "", 0.9}}}));
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].text, "Soprano");
  // The slot map sends the one-line staff to no part: its line stays.
  remaining.clear();
  EXPECT_TRUE(build_part_map({page.at_line("Tambourine")}, page.staffs, page.mask, std::nullopt, page.parts, remaining,
                             true, UnpitchedSlotMap{std::nullopt})
                  .empty());
  EXPECT_EQ(remaining.size(), 1u);
}

TEST(OneLineLabels, PrintedNameForm) {
  EXPECT_TRUE(reads_as_printed_name("  Gr. c."));
  EXPECT_TRUE(reads_as_printed_name("Бар."));
  EXPECT_FALSE(reads_as_printed_name("3 Tr."));
  EXPECT_FALSE(reads_as_printed_name("X"));
  EXPECT_FALSE(reads_as_printed_name(""));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
