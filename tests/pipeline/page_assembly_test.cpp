#include "pipeline/page_assembly.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kyv::music::VoiceSlot;
using kyv::pipeline::ConnectorSide;
using kyv::staff::ConnectorKind;

kyv::staff::MultiStaff system_of(std::vector<std::pair<ConnectorKind, ConnectorKind>> kinds) {
  kyv::staff::MultiStaff system;
  for (const auto& [outer, inner] : kinds) {
    kyv::staff::Staff s;
    s.connector_kind = outer;
    s.inner_connector_kind = inner;
    system.staves.push_back(s);
  }
  return system;
}

TEST(PartSymbols, TheMoreFrequentConnectorWinsAndATieGivesNone) {
  constexpr auto none = ConnectorKind::none, brace = ConnectorKind::brace, bracket = ConnectorKind::bracket;
  // Page staves 0..2 in system 0, 3..5 in system 1.
  const std::vector<kyv::staff::MultiStaff> systems = {system_of({{brace, none}, {brace, bracket}, {bracket, bracket}}),
                                                       system_of({{brace, none}, {bracket, none}, {none, none}})};
  const std::vector<VoiceSlot> parts = {
      {0, 3},             // two braces
      {1, 4},             // one brace, one bracket
      {2, 4},             // two brackets
      {5, std::nullopt},  // neither
      {0, 3, 4},          // braces 2 over bracket 1 (a ten-line part)
      {17},               // past the page's staves
      {},
  };
  EXPECT_EQ(kyv::pipeline::part_symbols_of(parts, systems, ConnectorSide::outer),
            (std::vector<std::string>{"brace", "", "bracket", "", "brace", "", ""}));
  EXPECT_EQ(kyv::pipeline::part_symbols_of(parts, systems, ConnectorSide::inner),
            (std::vector<std::string>{"", "bracket", "bracket", "", "", "", ""}));
}

TEST(PartNames, OnlyANameAllNamedStavesShare) {
  const std::vector<std::optional<std::string>> names = {"Soprano", "Soprano", "Alto", std::nullopt, "Tenor"};
  const std::vector<VoiceSlot> parts = {{0, 1}, {1, 2}, {3, 4}, {3}, {}, {9}};
  EXPECT_EQ(kyv::pipeline::part_names_of(names, parts), (std::vector<std::string>{"Soprano", "", "Tenor", "", "", ""}));
}

namespace facts {

using kyv::step10::PageTracks;
using kyv::step10::StaffUnits;
using kyv::step10::TrackEvidence;

TrackEvidence record(std::size_t crops) {
  TrackEvidence r;
  r.lyric_crops = crops;  // marks which record this is
  return r;
}

TEST(FactsOfParts, TheFirstStaffWithRecordsGivesThemAndAPartWithoutAnyGivesOneDefault) {
  PageTracks tracks;
  // Staff 0 holds no track; staff 1 is a ten-line staff (units 1 and 2);
  // staff 2 one unit; staff 3 claims units past the list.
  tracks.track_of_staff = {kyv::step10::kNoTrack, 0, 1, 2};
  tracks.staves = {StaffUnits{0, 1}, StaffUnits{1, 2}, StaffUnits{3, 1}, StaffUnits{4, 2}};
  tracks.units = {record(10), record(11), record(12), record(13), record(14)};
  const std::vector<VoiceSlot> parts = {
      {0, 1},                // staff 0 has none: staff 1's two records
      {std::nullopt, 2, 1},  // the first that has records counts
      {0},                   // none on any staff: one default record
      {3},                   // unit 5 is past the list: a default one stands in
      {9},                   // past the page's staves
      {2},                   // beyond the part count
  };
  const std::vector<TrackEvidence> got = kyv::pipeline::facts_of_parts(parts, tracks, 5);
  std::vector<std::size_t> crops;
  for (const TrackEvidence& r : got) crops.push_back(r.lyric_crops);
  EXPECT_EQ(crops, (std::vector<std::size_t>{11, 12, 13, 0, 14, 0, 0}));
}

TEST(FactsOfParts, AStaffWithATrackButNoUnitRangeGivesNothing) {
  PageTracks tracks;
  tracks.track_of_staff = {0, 0};
  tracks.staves = {StaffUnits{0, 1}};
  tracks.units = {record(7)};
  const std::vector<TrackEvidence> got = kyv::pipeline::facts_of_parts({{1}, {0}}, tracks, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].lyric_crops, 7u);
}

}  // namespace facts

namespace context {

using kyv::pipeline::PageRun;
using kyv::pipeline::PageRunContext;
using kyv::pipeline::Step10Input;

kyv::staff::MultiStaff system_at(std::vector<float> tops) {
  kyv::staff::MultiStaff system;
  for (float top : tops) {
    kyv::staff::Staff s;
    s.min_y = top;
    s.max_y = top + 40.0f;
    system.staves.push_back(s);
  }
  return system;
}

struct Fixture {
  PageRun run;
  Step10Input input;
  std::vector<kyv::staff::MultiStaff> systems = {system_at({100, 200}), system_at({400})};
  std::vector<kyv::staff::HeadingPartition> partitions;
  kyv::pipeline::page_text::PageTextApplied applied;
  PageRunContext with_text(bool active) const {
    return PageRunContext{run, input, systems, partitions, active, applied};
  }
};

TEST(SungVoiceSlots, StaffTopsOnlyWhenPageTextRan) {
  const Fixture f;
  const std::vector<VoiceSlot> parts = {{0, 2}, {1, std::nullopt}, {7}};
  const auto off = kyv::pipeline::sung_voice_slots_of_page(f.with_text(false), f.systems, parts);
  EXPECT_TRUE(off.staff_tops.empty());
  EXPECT_TRUE(off.slots.empty());
  const auto on = kyv::pipeline::sung_voice_slots_of_page(f.with_text(true), f.systems, parts);
  using Tops = std::vector<std::vector<std::optional<double>>>;
  EXPECT_EQ(on.staff_tops, (Tops{{100.0, 400.0}, {200.0, std::nullopt}, {std::nullopt}}));
}

TEST(CaptionSpans, ReplaceTheLabelsOnlyWhenPageTextRan) {
  const Fixture f;
  kyv::musicxml::GeneratorContext generator;
  generator.part_labels.resize(2);
  generator.choir_labels = {3};
  kyv::pipeline::caption_spans_of_page(f.with_text(false), f.systems, {}, {}, std::nullopt, generator);
  EXPECT_EQ(generator.part_labels.size(), 2u);
  EXPECT_EQ(generator.choir_labels, std::vector<std::int64_t>{3});
  // A page text without a reading gives no captions: what it gives replaces the labels.
  kyv::pipeline::caption_spans_of_page(f.with_text(true), f.systems, {}, {}, std::pair{0.0f, 10.0f}, generator);
  EXPECT_TRUE(generator.part_labels.empty());
  EXPECT_TRUE(generator.choir_labels.empty());
}

// A page read with text: staves at 100 and 200 in one system and 400 in the
// next, unit 10, left edge 50.
kyv::pipeline::page_text::PageTextApplied read_page(std::vector<kyv::pipeline::page_text::StaffToken> crops,
                                                    std::vector<kyv::pipeline::page_text::OtherLine> lines) {
  using namespace kyv::pipeline::page_text;
  PageTextApplied applied;
  applied.state = std::make_shared<AppliedPage>();
  for (double top : {100.0, 200.0, 400.0}) applied.state->page.staff_geoms.push_back({top, top + 40, 50, 1000, 10});
  applied.state->page.result.staffs = std::move(crops);
  applied.state->page.result.other = std::move(lines);
  return applied;
}

Fixture read_fixture(kyv::pipeline::page_text::PageTextApplied applied) {
  Fixture f;
  for (auto& system : f.systems)
    for (auto& s : system.staves) {
      s.min_x = 50;
      s.max_x = 1000;
      s.unit = 10;
    }
  f.applied = std::move(applied);
  return f;
}

TEST(SungVoiceSlots, VerdictsOfTheReadPage) {
  using kyv::pipeline::page_text::StaffToken;
  std::vector<StaffToken> crops;
  for (std::uint64_t staff : {0, 0, 0, 2, 2, 2}) crops.push_back(StaffToken{staff, 300, "la", 0.9, 20, {}, 160, 10});
  const Fixture f = read_fixture(read_page(crops, {}));
  const std::vector<VoiceSlot> parts = {{0, 2}, {1, std::nullopt}};
  const auto got = kyv::pipeline::sung_voice_slots_of_page(f.with_text(true), f.systems, parts).slots;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].own && !got[0].above && !got[0].fused);
  EXPECT_TRUE(!got[1].own && got[1].above && !got[1].fused);  // the words printed under the staff above
}

TEST(CaptionSpans, SingerCaptionsOfTheReadPage) {
  using kyv::pipeline::page_text::OtherLine;
  using kyv::pipeline::page_text::Role;
  OtherLine caption;
  caption.text = "S A";
  caption.x0 = 300;
  caption.x1 = 340;
  caption.x = 320;
  caption.y = 185;
  caption.y0 = 180;
  caption.y1 = 190;
  caption.conf = 0.9;
  const Fixture f = read_fixture(read_page({}, {caption}));
  const std::vector<VoiceSlot> parts = {{0, 2}, {1, std::nullopt}};
  kyv::musicxml::GeneratorContext generator;
  kyv::pipeline::caption_spans_of_page(f.with_text(true), f.systems, {}, parts, std::nullopt, generator);
  ASSERT_EQ(generator.part_labels.size(), 1u);
  const kyv::musicxml::PartLabel& label = generator.part_labels[0];
  EXPECT_EQ(label.singers, (std::vector<std::string>{"Soprano", "Alto"}));
  EXPECT_EQ(label.staff, 1u);  // the part whose slots hold the captioned staff
  EXPECT_EQ(label.measure, 0u);
  EXPECT_EQ(label.confirmed, 1u);
  EXPECT_EQ(label.text, "S A");
  EXPECT_EQ(generator.choir_labels, (std::vector<std::int64_t>{2, 1}));

  // A title over the first staff is a caption that names no one: no labels at all.
  OtherLine title = caption;
  title.text = "Marching Round";
  const Fixture t = read_fixture(read_page({}, {title}));
  kyv::pipeline::caption_spans_of_page(t.with_text(true), t.systems, {}, parts, std::nullopt, generator);
  EXPECT_TRUE(generator.part_labels.empty());
  EXPECT_TRUE(generator.choir_labels.empty());

  // A page whose part labels all name transposing instruments has no captions.
  OtherLine horn = caption;
  horn.text = "Horn in F";
  horn.role = Role::part_label;
  horn.y = 420;
  const Fixture g = read_fixture(read_page({}, {caption, horn}));
  kyv::pipeline::caption_spans_of_page(g.with_text(true), g.systems, {}, parts, std::nullopt, generator);
  EXPECT_TRUE(generator.part_labels.empty());
}

TEST(InkMap, APageWhoseMapHasNoNoteAndNoLayerEntryHasNone) {
  Fixture f;
  f.partitions = {{0, 0, std::nullopt, {}}, {1, 1, std::nullopt, {}}};
  const kyv::musicxml::Score score;
  EXPECT_FALSE(kyv::pipeline::page_ink_map(f.with_text(false), score, std::nullopt, std::nullopt));
  EXPECT_FALSE(kyv::pipeline::page_ink_map(f.with_text(false), score, 1, std::nullopt));
}

TEST(Transposition, AtConcertPitchTheTextStaysAndNoRecordIsWritten) {
  PageRun run;
  run.debug_output_dir = std::filesystem::temp_directory_path() / "kyv-transpose-none";
  std::filesystem::remove_all(*run.debug_output_dir);
  EXPECT_EQ(kyv::pipeline::transpose_for_run("<score-partwise/>", run, 2), "<score-partwise/>");
  EXPECT_FALSE(std::filesystem::exists(*run.debug_output_dir));
}

}  // namespace context

namespace unpitched {

using kyv::pipeline::UnpitchedRecord;

TEST(UnpitchedRecords, EachOneLineStaffTakesItsTrackAndTheLayerStavesTakeThemInTurn) {
  // Tracks number the one-line staves: staff 0 and 2 in track 0, staff 1 in track 1.
  const std::vector<UnpitchedRecord> records = kyv::pipeline::unpitched_records_of({{0, 2}, {1, std::nullopt, 9}}, 4);
  EXPECT_EQ(records, (std::vector<UnpitchedRecord>{{true, 0}, {true, 1}, {true, 0}, {}}));

  // One system of a five-line and a one-line staff, then one of a five-line
  // and two one-line staves.
  std::vector<kyv::staff::MultiStaff> systems(2);
  for (const auto& [system, one_line] :
       std::vector<std::pair<std::size_t, bool>>{{0, false}, {0, true}, {1, false}, {1, true}, {1, true}}) {
    kyv::staff::Staff s;
    s.kind = one_line ? kyv::staff::StaffKind::one_line : kyv::staff::StaffKind::five_line;
    systems[system].staves.push_back(s);
  }
  const std::vector<kyv::staff::Staff> flat;
  const std::vector<kyv::geometry::RotatedBoundingBox> none;
  kyv::pipeline::InkLayerInput input = kyv::pipeline::ink_layers_of_page(none, none, none, flat, systems, nullptr);
  using Parts = std::vector<std::optional<std::uint64_t>>;
  // Numbered within each system that has a five-line staff.
  EXPECT_EQ(input.percussion_parts, (Parts{std::nullopt, 0, std::nullopt, 0, 1}));
  EXPECT_EQ(input.system_of_staff, (std::vector<std::uint64_t>{0, 0, 1, 1, 1}));
  kyv::pipeline::place_unpitched(input, {{true, 3}, {true, 1}});
  EXPECT_EQ(input.percussion_parts, (Parts{std::nullopt, 3, std::nullopt, 1, std::nullopt}));
}

// Where each written part came from, for the page-text writers: a pitched
// part names its track, a percussion part the slot of its one-line staff
// within its system.
TEST(PartOrigins, EachPartNamesItsTrackOrItsOneLineSlot) {
  // System 0: a five-line staff over one-line staves 0 and 1; system 1: a
  // five-line staff over one-line staff 2 alone.
  std::vector<kyv::staff::MultiStaff> systems(2);
  for (const auto& [system, one_line] :
       std::vector<std::pair<std::size_t, bool>>{{0, false}, {0, true}, {0, true}, {1, false}, {1, true}}) {
    kyv::staff::Staff s;
    s.kind = one_line ? kyv::staff::StaffKind::one_line : kyv::staff::StaffKind::five_line;
    systems[system].staves.push_back(s);
  }
  // Percussion track 0 stands on one-line staff 1 (second of system 0),
  // then on staff 2 (the only one of system 1); track 1 on staff 0 only.
  const kyv::step10::TracksAssignment drums = {{1, 2}, {0, std::nullopt}};
  using kyv::musicxml::PartSource;
  using kyv::pipeline::page_text::PartOrigin;
  using Origins = std::optional<std::vector<PartOrigin>>;

  kyv::musicxml::Score score;
  score.score_parts.resize(4);
  score.parts.resize(4);
  // Two parts re-filed from one track, then both drum parts.
  score.part_sources = {
      {PartSource::kStaff, 0}, {PartSource::kStaff, 0}, {PartSource::kPercussion, 1}, {PartSource::kPercussion, 0}};
  EXPECT_EQ(kyv::pipeline::part_origins_of(score, drums, systems), (Origins{{{0, 0}, {0, 0}, {1, 0}, {1, 1}}}));
  EXPECT_EQ(kyv::pipeline::unpitched_slots_of(drums, systems), (kyv::pipeline::page_text::UnpitchedSlotMap{0, 1, 1}));

  // No list unless it holds one origin per written part and every drum
  // track stands on a staff.
  kyv::musicxml::Score short_list = score;
  short_list.part_sources.pop_back();
  EXPECT_EQ(kyv::pipeline::part_origins_of(short_list, drums, systems), std::nullopt);
  EXPECT_EQ(kyv::pipeline::part_origins_of(score, {{1, 2}, {std::nullopt}}, systems), std::nullopt);
  EXPECT_EQ(kyv::pipeline::part_origins_of(score, {{1, 2}}, systems), std::nullopt);
  EXPECT_EQ(kyv::pipeline::part_origins_of(kyv::musicxml::Score{}, drums, systems), std::nullopt);
}

}  // namespace unpitched

namespace bands {

kyv::staff::MultiStaff system_between(float top, float bottom) {
  kyv::staff::Staff s;
  s.min_y = top;
  s.max_y = bottom;
  return kyv::staff::MultiStaff({s}, std::vector<kyv::geometry::RotatedBoundingBox>{});
}

TEST(BandBetweenStaffs, RunsHalfwayToTheNeighbouringSystems) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<kyv::staff::MultiStaff> systems = {system_between(100, 140), system_between(200, 240),
                                                       system_between(300, 340), system_between(400, 440)};
  using Band = std::pair<double, double>;
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 0, 1), (Band{-inf, 270.0}));
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 2, 3), (Band{270.0, inf}));
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 1, 1), (Band{170.0, 270.0}));
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 2, 1), (Band{0.0, 0.0}));
  EXPECT_EQ(kyv::pipeline::band_between_staffs(systems, 0, 4), (Band{0.0, 0.0}));
}

TEST(ShiftBySystemHeights, RaisesEveryStaffNumberByTheStavesOfTheSystemsBefore) {
  std::vector<kyv::staff::MultiStaff> systems(3);
  systems[0].staves.resize(2);
  systems[1].staves.resize(3);
  systems[2].staves.resize(1);
  const std::vector<VoiceSlot> slots = {{0, std::nullopt}, {1, 2}};
  EXPECT_EQ(kyv::pipeline::shift_by_system_heights(slots, systems, 2),
            (std::vector<VoiceSlot>{{5, std::nullopt}, {6, 7}}));
  EXPECT_EQ(kyv::pipeline::shift_by_system_heights(slots, systems, 9),
            (std::vector<VoiceSlot>{{6, std::nullopt}, {7, 8}}));
  EXPECT_EQ(kyv::pipeline::shift_by_system_heights(slots, systems, 0), slots);
}

}  // namespace bands

}  // namespace
