// The box peels: where each splits a glued box, the share of x and width each
// half gets, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/roles/box_peels.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Pieces = std::vector<BoxPiece>;
const config::PageTextDiagnostics kQuiet{};

// The ASSERT returns from this helper alone, which keeps the loop from indexing past the shorter
// list; the calling test goes on.
void expect_pieces(const Pieces& got, const Pieces& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].text, want[k].text) << what;
    EXPECT_NEAR(got[k].x, want[k].x, 1e-9) << what;
    EXPECT_NEAR(got[k].w, want[k].w, 1e-9) << what;
  }
}

TEST(BoxPeels, DynamicPeel) {
  // x is the centre of a box, and each byte takes an equal share of the width. Here 140 px over 7
  // bytes is 20 px a byte from 430 on: "MF" covers 430 to 470, centre 450, and "Glory" 470 to 570,
  // centre 520.
  expect_pieces(peel_dynamic(kQuiet, "MFGlory", 500, 140), {{"MF", 450, 40}, {"Glory", 520, 100}}, "MFGlory");
  // Without a width the span is 0.6 px a byte.
  expect_pieces(peel_dynamic(kQuiet, "MFGlory", 500, 0), {{"MF", 498.5, 0}, {"Glory", 500.6, 0}}, "no width");
  expect_pieces(peel_dynamic(kQuiet, "pcresc", 300, 60), {{"p", 275, 10}, {"cresc", 305, 50}}, "pcresc");
  // The answer is the length of the head in bytes. "FFun" splits after one F, into "F" and "Fun".
  EXPECT_EQ(dyn_peel_split(kQuiet, "FFun"), 1u);
  EXPECT_EQ(dyn_peel_split(kQuiet, "mfdim"), 2u);
  EXPECT_EQ(dyn_peel_split(kQuiet, "pdolce"), 1u);
  for (const char* whole : {"FFA", "pGloria", "f", "", "mf"}) {
    EXPECT_FALSE(dyn_peel_split(kQuiet, whole)) << whole;
    expect_pieces(peel_dynamic(kQuiet, whole, 10, 5), {{whole, 10, 5}}, whole);
  }
}

TEST(BoxPeels, CapitalsRunRefusalsAreLogged) {
  config::PageTextDiagnostics loud;
  loud.dyn_peel_debug = true;
  ::testing::internal::CaptureStderr();
  // The last capital of the run opens the tail: "CRESC" leaves the head "CRES", and "PPU" leaves
  // "PP" before "Un".
  EXPECT_FALSE(dyn_peel_split(loud, "CRESCendo"));
  EXPECT_FALSE(dyn_peel_split(loud, "PPUn"));
  peel_dynamic(loud, "MFGlory", 500, 140);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "page-text dyn-peel: refused 'CRESCendo' (head 'CRES' is no dynamic glyph)\n"
            "page-text dyn-peel: refused 'PPUn' (tail 'Un' is no syllable)\n"
            "page-text dyn-peel: 'MFGlory' x=500.0 w=140.0 -> 'MF' x=450.0 + 'Glory' x=520.0\n");
}

TEST(BoxPeels, SpeakerAndVersePeels) {
  const Pieces leader = peel_speaker_label(kQuiet, "LEADER:Glo-", 220, 110);
  expect_pieces(leader, {{"LEADER:", 200, 70}, {"Glo-", 255, 40}}, "LEADER:Glo-");
  // The space after the colon stays with the second half.
  EXPECT_EQ(peel_speaker_label(kQuiet, "LEADER: Glo-", 0, 0)[1].text, " Glo-");
  config::PageTextDiagnostics loud;
  loud.speaker_label_debug = true;
  ::testing::internal::CaptureStderr();
  // A label with nothing after it comes back whole without a log line; only the refused tail below
  // is logged.
  EXPECT_EQ(peel_speaker_label(loud, "LEADER:", 5, 5).size(), 1u);
  EXPECT_EQ(peel_speaker_label(loud, "LEADER:un", 5, 5).size(), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "page-text speaker-label: refused 'LEADER:un' (tail 'un' is no syllable)\n");

  expect_pieces(peel_prefix(kQuiet, "2.Glo-", 100, 60), {{"2.", 80, 20}, {"Glo-", 110, 40}}, "2.Glo-");
  // The split lies after the dot. Two digits pass, while three are refused below.
  EXPECT_EQ(verse_number_split("12.Glo-"), 3u);
  for (const char* whole : {"123.Glo-", "1.", "1. un", "2.\xc3\xa9t\xc3\xa9", "x.Glo"})
    EXPECT_FALSE(verse_number_split(whole)) << whole;
}

TEST(BoxPeels, LabelAndDynamic) {
  // The pair holds the end of the label and the start of the dynamic; the space at byte 2 belongs
  // to neither.
  EXPECT_EQ(label_dynamic_split("S. mf"), (std::pair<std::size_t, std::size_t>{2, 3}));
  EXPECT_EQ(label_dynamic_split("T.1 p"), (std::pair<std::size_t, std::size_t>{3, 4}));
  // At 10 px a byte from 75 on, the space keeps its own 10 px, so a gap from 95 to 105 is left
  // between the halves.
  expect_pieces(split_label_dynamic("S. mf", 100, 50), {{"S.", 85, 20}, {"mf", 115, 20}}, "S. mf");
  for (const char* whole : {"S. dolce", "S.", "S. ", "Xy. mf", "S mf", "S. m f"})
    EXPECT_FALSE(label_dynamic_split(whole)) << whole;
}

}  // namespace
}  // namespace kyv::pipeline::page_text
