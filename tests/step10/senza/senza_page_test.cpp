// A senza-misura page end to end: its decoded streams re-read cell by cell
// (scripted readings), then assembled into voices, cut at the printed bar
// lines and confirmed by the durations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chain_options.hpp"
#include "../music/helpers.hpp"
#include "music/meter.hpp"
#include "staff_fixtures.hpp"
#include "step10/score_assembly.hpp"
#include "step10/senza/senza_reread.hpp"

namespace kyv::step10 {
namespace senza_page_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::streams_of;

using Options = fixtures::ChainOptions;

// One system of three single staves, heads from x 50 to 380 on each, bar
// lines printed at 150 and 280: three cells of a bar of 1/2.
Systems senza_page() {
  std::vector<staff::Staff> staves;
  for (int i = 0; i < 3; ++i) {
    staff::Staff s = fixtures::staff_with_heads({{50, 5}, {120, 5}, {200, 5}, {260, 5}, {320, 5}, {380, 5}},
                                                100.0f + 100.0f * static_cast<float>(i));
    s.printed_barlines = std::vector<float>{150, 280};
    staves.push_back(std::move(s));
  }
  return fixtures::systems_of({staves});
}

// As decoded: the first staff closes two bars of 3/4, the second one bar of
// 11/8 (the decoder missed its bars and its lengths), the third three bars.
const std::vector<std::string> kDecoded = {
    "clef_G2 note_2 note_4 barline note_4 note_4 note_4 barline",
    "clef_G2 note_1 note_4 note_8 barline",
    "clef_G2 note_2 note_8 barline note_8 note_4 barline note_2 barline",
};

TEST(SenzaPage, TheReReadTheCutAndTheConfirmationTogether) {
  const Systems systems = senza_page();
  Streams streams = streams_of(kDecoded);
  ASSERT_TRUE(music::reads_senza_misura(streams));

  std::size_t decodes = 0;
  const std::vector<std::string> cells = {"clef_G2 note_2 barline", "clef_G2 note_4 note_4", "clef_G2 rest_4 rest_4"};
  const bar_reread::WindowDecode decode = [&](std::size_t staff, const StaffWindow&) {
    EXPECT_EQ(staff, 1u);
    return music::testing::stream(cells.at(decodes++));
  };
  const std::vector<std::string> reread = senza_reread::reread_page(streams, systems, decode);
  EXPECT_EQ(decodes, 3u);  // the cells of the one staff that misses its bar
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_EQ(reread[0], R"(senza_reread: {"bar":"1/2","cells":3,"rung":"kept","staff":1,"whole":"11/8"})");
  EXPECT_FALSE(nlohmann::json::parse(reread[0].substr(14), nullptr, false).is_discarded());
  EXPECT_EQ(rhythms(streams[1]), "clef_G2 note_2 note_4 note_4 rest_2 barline");

  Options o;
  o.diagnostics.senza_cut_debug = true;
  testing::internal::CaptureStderr();
  const AssembledScore a = assemble_score(streams, systems, {}, {}, {}, {}, o.context());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.senza_misura);
  EXPECT_THAT(log, ::testing::HasSubstr("senza_cut: system 0: printed_n=2 splits=2"));
  EXPECT_THAT(log, ::testing::HasSubstr("senza_cut: even system 0: asked=3 exact="));
  EXPECT_THAT(log, ::testing::HasSubstr("cut by duration"));
  // Every voice sings the page's three bars of 1/2.
  ASSERT_EQ(a.voices.size(), 3u);
  for (const music::SymbolStream& v : a.voices)
    EXPECT_EQ(fixtures::bar_lengths(v), (std::vector<Fraction>{Fraction(1, 2), Fraction(1, 2), Fraction(1, 2)}))
        << rhythms(v);
}

}  // namespace
}  // namespace senza_page_test
}  // namespace kyv::step10
