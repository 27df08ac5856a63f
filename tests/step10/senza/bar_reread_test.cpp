#include "step10/senza/bar_reread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "step10/base/bar_shares.hpp"

namespace kyv::step10 {
namespace bar_reread_test {
namespace {

using music::testing::rhythms;
using music::testing::stream;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace br = bar_reread;

TEST(BarShares, SharesAndTheCheapestOrderKeepingPairing) {
  // The share is the fraction of lines strictly left of the position: of 1, 3 and 5 only 1 lies
  // left of 3. With no lines at all the share is 0, not a division by zero.
  EXPECT_THAT(share_left_of({3.0f}, {1.0f, 3.0f, 5.0f}), ElementsAre(1.0f / 3.0f));
  EXPECT_THAT(share_left_of({3.0f, 9.0f}, {}), ElementsAre(0.0f, 0.0f));
  // Pairing crosswise would cost nothing here, but the order has to be kept, so the lines pair as
  // they come.
  EXPECT_THAT(align_bar_lines({0.9f, 0.1f}, {0.1f, 0.9f}), ElementsAre(0, 1));  // equal lengths: no skip
  EXPECT_THAT(align_bar_lines({0.5f, 0.5f}, {0.5f}), ElementsAre(-1, 0));       // a tie goes to the match
  // Skipping the middle line costs 0.1 + 0.05 in distance; pairing 0.9 with 0.5 instead would cost
  // 0.1 + 0.4.
  EXPECT_THAT(align_bar_lines({0.1f, 0.9f}, {0.2f, 0.5f, 0.95f}), ElementsAre(0, 2));
  EXPECT_THAT(align_bar_lines({}, {0.5f}), IsEmpty());
  // -1 marks a line without a partner; the result has one entry per line of the first list.
  EXPECT_THAT(align_bar_lines({0.5f, 0.7f}, {}), ElementsAre(-1, -1));
}

TEST(BarReread, DecodedBarsCountNoteColumns) {
  const music::SymbolStream s =
      stream("clef_G2 keySignature_1 chord note_4 chord note_4 rest_4 note_8 barline note_2 barline rest_4 clef_F4");
  // The fields are begin, end (excluded), note columns and notes. The first bar starts at symbol
  // 3, past clef, key and the leading chord mark, and stops at the bar line, 8: a chord of two
  // notes and a single note make two columns of three notes, and the rest counts for neither. The
  // closing rest and clef hold no note and form no bar.
  EXPECT_THAT(br::decoded_bars(s), ElementsAre(br::DecodedBar{3, 8, 2, 3}, br::DecodedBar{9, 10, 1, 1}));
  // A trailing stretch with a note column is a last bar.
  EXPECT_THAT(br::decoded_bars(stream("note_4 barline rest_4 note_4")),
              ElementsAre(br::DecodedBar{0, 1, 1, 1}, br::DecodedBar{2, 4, 1, 1}));
  EXPECT_THAT(br::decoded_bars(stream("clef_G2 timeSignature_4/4")), IsEmpty());
}

// A stem position is optional and separate from having a stem: without one, has_stem_x stays unset
// and stem_x must not be relied on.
br::Head head(float x, std::int32_t position, bool stemless = true, std::optional<std::int32_t> stem = std::nullopt) {
  br::Head h;
  h.x = x;
  h.position = position;
  h.stemless = stemless;
  if (stem) {
    h.stem_x = *stem;
    h.has_stem_x = true;
  }
  return h;
}

TEST(BarReread, HeadColumnsJoinSecondsOnOneStem) {
  const float u = 10.0f;
  EXPECT_THAT(br::column_starts({head(100, 5), head(110, 8)}, u), ElementsAre(100.0f));  // within 1.5 u
  EXPECT_THAT(br::column_starts({head(100, 5), head(125, 6)}, u), ElementsAre(100.0f));  // a second 2.5 u on
  // The heads arrive right to left, yet the column starts at the smaller x, 100; the shared stem
  // at 120 joins them.
  EXPECT_THAT(br::column_starts({head(125, 6, false, 120), head(100, 5, false, 120)}, u), ElementsAre(100.0f));
  // The same second on stems 24 px apart makes two columns.
  EXPECT_THAT(br::column_starts({head(100, 5, false, 100), head(125, 6, false, 124)}, u), ElementsAre(100.0f, 125.0f));
  EXPECT_THAT(br::column_starts({head(100, 5), head(125, 7)}, u), ElementsAre(100.0f, 125.0f));  // a third
  // The halves' columns cluster together.
  EXPECT_EQ(br::ink_columns({head(100, 5), head(200, 5)}, {head(105, 3), head(300, 3)}, u), 3u);
  EXPECT_EQ(br::ink_columns({}, {}, u), 0u);
}

TEST(BarReread, VerdictsAndRecords) {
  // No code means the bar is still open and is to be read again: it is mapped, 2 decoded columns
  // differ from 3 in ink, and it was not mended before.
  EXPECT_EQ(br::verdict_code(true, 2, 3, false), std::nullopt);
  EXPECT_EQ(br::verdict_code(false, 2, 3, false), br::Rung::unmapped);
  EXPECT_EQ(br::verdict_code(true, 3, 3, false), br::Rung::agrees);
  EXPECT_EQ(br::verdict_code(true, 2, 3, true), br::Rung::mended);
  EXPECT_EQ(br::rung_name(br::Rung::kept_in_pieces), "kept_in_pieces");
  EXPECT_EQ(br::rung_name(static_cast<br::Rung>(11)), "kept");
  EXPECT_EQ(br::rung_from_name("bars_differ"), br::Rung::bars_differ);
  // Names have to match exactly; a hyphen for the underscore gives no rung.
  EXPECT_EQ(br::rung_from_name("bars-differ"), std::nullopt);
  // The arguments are staff, bar, printed bar, decoded and ink, while the keys come out in
  // alphabetical order.
  EXPECT_EQ(br::record_json(4, 2, 1, 3, 4, br::Rung::not_closer),
            R"({"bar":2,"decoded":3,"ink":4,"printed_bar":1,"rung":"not_closer","staff":4})");
}

TEST(BarReread, AReReadReplacesOnlyTheBarsNotes) {
  // The clef in front, the bar line and the chord mark left dangling before it are dropped; four
  // symbols remain.
  EXPECT_EQ(br::reread_notes(stream("clef_G2 note_8 chord note_8 note_4 chord barline")).value().size(), 4u);
  // A clef among the notes, or notes after the bar line, mean the answer covers something other
  // than one bar, and it is refused.
  EXPECT_EQ(br::reread_notes(stream("clef_G2 note_8 clef_F4 barline")), std::nullopt);
  EXPECT_EQ(br::reread_notes(stream("clef_G2 note_8 barline note_4")), std::nullopt);
  // An answer without notes is an empty value, which differs from a refusal.
  EXPECT_THAT(br::reread_notes(stream("clef_G2")).value(), IsEmpty());

  const music::SymbolStream s = stream("clef_G2 note_4 barline note_2 note_2 barline note_1 barline");
  // Symbols 3 up to 5 are the two half notes of the middle bar.
  const br::JudgedBar bar{3, 5, 2, 2, 1, 1, 1};
  const br::Mend kept = br::mend_bar(s, bar, stream("clef_G2 note_4 note_4 note_2 barline"), 3);
  EXPECT_EQ(kept.rung, br::Rung::kept);
  EXPECT_EQ(rhythms(*kept.stream), "clef_G2 note_4 barline note_4 note_4 note_2 barline note_1 barline");
  // Three columns are nearer to four than the bar's two, and are refused all the same: the count
  // has to equal the ink.
  const br::Mend short_one = br::mend_bar(s, bar, stream("clef_G2 note_4 note_4 note_2 barline"), 4);
  EXPECT_EQ(short_one.rung, br::Rung::not_closer);
  EXPECT_EQ(short_one.stream, std::nullopt);
  EXPECT_EQ(br::mend_bar(s, bar, stream("note_4 clef_F4"), 1).rung, br::Rung::bars_differ);
  // The pieces are counted together, 2 + 1 = 3 columns, and joined without a bar line between
  // them.
  const br::Mend pieces = br::mend_bar_pair(s, bar, stream("clef_G2 note_4 note_4"), stream("clef_G2 note_2"), 3);
  EXPECT_EQ(pieces.rung, br::Rung::kept_in_pieces);
  EXPECT_EQ(rhythms(*pieces.stream), "clef_G2 note_4 barline note_4 note_4 note_2 barline note_1 barline");
}

TEST(BarReread, ABarIsCutInTwoAtAWideGapBetweenUnbeamedClusters) {
  const float u = 10.0f;
  std::vector<br::Head> upper = {head(100, 5), head(130, 5), head(200, 5), head(230, 5)};
  // The cut falls in the middle of the widest gap, (130 + 200) / 2 = 165.
  EXPECT_EQ(br::piece_split(upper, {}, 90, 250, u), 165.0f);
  // One column alone right of the gap is too little for a piece.
  EXPECT_EQ(br::piece_split({head(100, 5), head(130, 5), head(200, 5)}, {}, 90, 250, u), std::nullopt);
  upper[1].beamed = true;  // the cluster left of the gap
  EXPECT_EQ(br::piece_split(upper, {}, 90, 250, u), std::nullopt);
  // Of two cuts the one nearer the middle of the window.
  const std::vector<br::Head> five = {head(100, 5), head(130, 5), head(200, 5), head(300, 5), head(330, 5)};
  // The candidates are 165 and 250; the window's middle is 220, so they lie 55 and 30 away.
  EXPECT_EQ(br::piece_split(five, {}, 100, 340, u), 250.0f);
  const auto [left, right] = br::split_window({80, 90, 250, 1.6f}, 165.0f);
  // Both halves keep the place where the window is set, 80, and drop the stretch of 1.6 to 1.
  EXPECT_EQ(left, (StaffWindow{80, 90, 165, 1.0f}));
  EXPECT_EQ(right, (StaffWindow{80, 165, 250, 1.0f}));
}

TEST(BarReread, PrintedBarsOfTheDecodedBars) {
  const music::SymbolStream s = stream("note_4 note_4 barline note_4 note_4 barline note_4 note_4 barline");
  const std::vector<br::DecodedBar> bars = br::decoded_bars(s);
  // Bar lines at 300 and 600 divide these into 2, 3 and 2 heads.
  const std::vector<float> heads = {100, 200, 400, 450, 500, 700, 800};
  EXPECT_THAT(br::align_to_printed(bars, {300, 600}, heads), ElementsAre(0u, 1u, 2u));
  // A bar line the decoder wrote where none is printed: two decoded bars stand for printed bar 1.
  const music::SymbolStream split = stream("note_4 note_4 barline note_4 barline note_4 barline note_4 note_4 barline");
  const std::vector<br::DecodedBar> four = br::decoded_bars(split);
  const std::vector<br::JudgedBar> groups =
      br::group_to_printed(split, four, {300, 600}, {100, 200, 400, 500, 700, 800});
  // The decoded bars hold 2, 1, 1 and 2 columns; the middle two are taken as one group, whose
  // columns add up to the 2 heads between 300 and 600.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].count, 2u);
  EXPECT_EQ(groups[1].printed, std::optional<std::uint64_t>(1));
  EXPECT_EQ(groups[1].columns, 2u);
  EXPECT_EQ(groups[2].printed, std::optional<std::uint64_t>(2));
  const auto plain = br::align_to_printed(four, {300, 600}, {100, 200, 400, 500, 700, 800});
  // Mapping bar by bar finds no printed bar for either half, which is why the grouping is needed.
  EXPECT_EQ(plain[1], std::nullopt);
  EXPECT_EQ(plain[2], std::nullopt);
}

// A braced pair of unit 10 (lines 100 to 140 and 160 to 200) with printed bar
// lines at 300 and 600 and upper heads at the given xs.
staff::Staff pair_staff(const std::vector<float>& head_xs) {
  std::vector<staff::StaffPoint> points;
  for (float x = 0; x <= 1000; x += 100)
    points.push_back(*staff::StaffPoint::create(x, {100, 110, 120, 130, 140, 160, 170, 180, 190, 200}, 0));
  staff::Staff s(points);
  // Set by hand, as reread_page passes over staves without it.
  s.grand_staff = true;
  s.printed_barlines = std::vector<float>{300, 600};
  for (const float x : head_xs) {
    staff::Note n;
    n.head.cx = x;
    n.head.cy = 120;
    n.staff_position = 5;
    s.symbols.emplace_back(n);
  }
  return s;
}

TEST(BarReread, HeadsOfAPairTakeTheirHalfAndStem) {
  // The heads are added out of order, 300, 100 and then 200, to show that they come back sorted by
  // x, with the upper flags in the same order.
  staff::Staff s = pair_staff({300, 100});
  staff::Note lower;
  lower.head.cx = 200;
  // The middle line of the lower five, so this head belongs to the lower half.
  lower.head.cy = 180;
  lower.stem = geometry::RotatedBoundingBox{};
  lower.stem->cx = 205;
  lower.stem->cy = 160;
  lower.stem->width = 2;
  lower.stem->height = 30;
  lower.beam_right = 2;
  s.symbols.emplace_back(lower);
  const br::StaffHeads heads = br::heads_of_staff(s, true);
  ASSERT_EQ(heads.heads.size(), 3u);
  EXPECT_EQ(heads.heads[0].x, 100.0f);
  EXPECT_THAT(heads.upper, ElementsAre(true, false, true));
  EXPECT_TRUE(heads.heads[0].stemless);
  const br::Head& stemmed = heads.heads[1];
  EXPECT_FALSE(stemmed.stemless);
  EXPECT_TRUE(stemmed.has_stem_x);
  // The left edge of the stem's box: 205 - 2 / 2.
  EXPECT_EQ(stemmed.stem_x, 204);
  EXPECT_TRUE(stemmed.beamed);
  // Without bar pieces only the stem's presence is read.
  const br::Head plain = br::heads_of_staff(s, false).heads[1];
  EXPECT_FALSE(plain.has_stem_x);
  EXPECT_FALSE(plain.beamed);
  EXPECT_FALSE(plain.stemless);
}

// What one call of reread_page did: the staves and windows it asked to have decoded, its log, the
// streams afterwards and how often it reported a changed staff.
struct Reread {
  std::vector<std::size_t> staves;
  std::vector<StaffWindow> windows;
  std::string err;
  std::vector<music::SymbolStream> streams;
  std::size_t changed = 0;
};

Reread run(const staff::Staff& staff, const std::string& text, const std::string& answer,
           const std::vector<std::vector<std::uint64_t>>& mended = {}, std::size_t page_width = 1200) {
  Reread out;
  out.streams = {stream(text)};
  const std::vector<staff::MultiStaff> systems = {
      staff::MultiStaff({staff}, std::vector<geometry::RotatedBoundingBox>{})};
  // Both callbacks write into the result by reference, so it has to outlive the call. Each request
  // gets the same answer, whatever its window.
  const br::WindowDecode decode = [&](std::size_t i, const StaffWindow& w) {
    out.staves.push_back(i);
    out.windows.push_back(w);
    return stream(answer);
  };
  const br::ChangedStaff changed = [&](std::size_t, music::SymbolStream&) {
    ++out.changed;
    return std::vector<std::string>{};
  };
  ::testing::internal::CaptureStderr();
  // The streams are changed in place, which is why they are kept in the result and compared
  // afterwards.
  br::reread_page(out.streams, systems, page_width, mended, br::Switches{}, decode, changed);
  out.err = ::testing::internal::GetCapturedStderr();
  return out;
}

const std::string kPage = "clef_G2 note_4 note_4 barline note_4 note_4 barline note_4 note_4 barline";
// Two, three and two heads between the printed bar lines at 300 and 600, against two columns in
// each decoded bar of kPage: bar 1 is the one that disagrees.
const std::vector<float> kHeads = {100, 200, 400, 450, 500, 700, 800};

TEST(BarRereadPage, AShortBarIsReadAgainAndTakenWhenItMatchesTheInk) {
  const Reread r = run(pair_staff(kHeads), kPage, "clef_G2 note_8 note_8 note_4 barline");
  EXPECT_EQ(r.err, "bar_reread: {\"bar\":1,\"decoded\":2,\"ink\":3,\"printed_bar\":1,\"rung\":\"kept\",\"staff\":0}\n");
  ASSERT_EQ(r.windows.size(), 1u);
  // The window reaches from 303 to 605, just past the printed lines at 300 and 600, and is set at
  // x 90, stretched 1.6 times.
  EXPECT_EQ(r.windows[0], (StaffWindow{90, 303, 605, 1.6f}));
  EXPECT_EQ(rhythms(r.streams[0]), "clef_G2 note_4 note_4 barline note_8 note_8 note_4 barline note_4 note_4 barline");
  // The staff is reported as changed once, after its stream took the new notes; a refused answer
  // below reports nothing.
  EXPECT_EQ(r.changed, 1u);
}

TEST(BarRereadPage, ReReadsThatDoNotMatchLeaveTheStream) {
  const Reread fewer = run(pair_staff(kHeads), kPage, "clef_G2 note_4 note_2 barline");
  // Two columns again, where the ink has three.
  EXPECT_NE(fewer.err.find("\"rung\":\"not_closer\""), std::string::npos);
  EXPECT_EQ(rhythms(fewer.streams[0]), kPage);
  EXPECT_EQ(fewer.changed, 0u);
  const Reread more = run(pair_staff(kHeads), kPage, "clef_G2 note_8 note_8 note_4 barline note_4");
  EXPECT_NE(more.err.find("\"rung\":\"bars_differ\""), std::string::npos);
  // A bar the pair re-asks mended stands.
  const Reread stands = run(pair_staff(kHeads), kPage, "clef_G2 note_8 note_8 note_4 barline", {{1}});
  // The list goes by staff and then by decoded bar: bar 1 of staff 0. It is logged but never
  // decoded again.
  EXPECT_NE(stands.err.find("\"rung\":\"mended\""), std::string::npos);
  EXPECT_THAT(stands.windows, IsEmpty());
}

TEST(BarRereadPage, AgreeingBarsAndFiveLineStavesWriteNothing) {
  // With two heads in the middle bar the counts agree, and agreement is not logged.
  const Reread agrees = run(pair_staff({100, 200, 400, 500, 700, 800}), kPage, "");
  EXPECT_EQ(agrees.err, "");
  EXPECT_THAT(agrees.windows, IsEmpty());
  staff::Staff five = pair_staff(kHeads);
  // The heads still disagree with the stream here, so the silence comes from the missing brace,
  // and below from the missing bar lines.
  five.grand_staff = false;
  EXPECT_EQ(run(five, kPage, "clef_G2 note_8 note_8 note_4 barline").err, "");
  staff::Staff unprinted = pair_staff(kHeads);
  unprinted.printed_barlines.reset();
  EXPECT_EQ(run(unprinted, kPage, "clef_G2 note_8 note_8 note_4 barline").err, "");
}

TEST(BarRereadPage, TwoDecodedBarsForOnePrintedBarAreReadOnlyWhenTheyOverrunThePage) {
  const std::string split = "clef_G2 note_4 note_4 barline note_4 barline note_4 barline note_4 note_4 barline";
  // The page is 1200 wide by default, so the stretched bar ends well inside it and the pair is
  // logged as unmapped, without a request to the decoder.
  const Reread fits = run(pair_staff(kHeads), split, "clef_G2 note_8 note_8 note_4 barline");
  EXPECT_EQ(fits.err,
            "bar_reread: {\"bar\":1,\"decoded\":2,\"ink\":0,\"printed_bar\":1,\"rung\":\"unmapped\",\"staff\":0}\n");
  EXPECT_THAT(fits.windows, IsEmpty());
  // Set 1.6 times wide the bar ends at x 573, past a page 400 pixels wide.
  const Reread overruns = run(pair_staff(kHeads), split, "clef_G2 note_8 note_8 note_4 barline", {}, 400);
  EXPECT_NE(overruns.err.find("\"rung\":\"kept\""), std::string::npos) << overruns.err;
  // The one new bar replaces both decoded bars together with the bar line between them.
  EXPECT_EQ(rhythms(overruns.streams[0]),
            "clef_G2 note_4 note_4 barline note_8 note_8 note_4 barline note_4 note_4 barline");
}

}  // namespace
}  // namespace bar_reread_test
}  // namespace kyv::step10
