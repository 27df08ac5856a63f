/*
 * Checks how part names are split into words, compared, ranked by source and stripped of staff
 * suffixes, how braced staves get a keyboard name, and how clef tokens and voice labels turn into
 * small integers. Most cases are tables or single calls with literal input. The keyboard test goes
 * through a lambda that checks the fixed name and source, then hands back only the indices.
 */
#include "musicxml/part_names.hpp"

#include <gtest/gtest.h>

#include "musicxml/voice_readings.hpp"

namespace kyv::musicxml {
namespace {

// Two names agree when they have the same number of words and one of them, taken as a whole, has
// words that begin the other's. The first two rows swap the arguments because the order must not
// matter.
TEST(NamesAgree, WordByWordOneNameAbbreviatesTheOther) {
  struct Case {
    const char* a;
    const char* b;
    bool agree;
  };
  const Case cases[] = {
      {"Tamb.", "Tambourine", true},
      {"Tambourine", "Tamb.", true},
      {"Snare Drum", "Sn. Dr.", true},
      {"SNARE drum", "snare DRUM", true},  // capitals are lowered
      {"Snare Drum", "Snare", false},      // a different number of words
      {"Sn. Drum", "Snare Dr.", false},    // each name abbreviates one word of the other
      {"Bass Drum 1", "B. D. 2", false},   // digits are words too
      {"Bass Drum 1", "B.D.1", true},      // any other byte separates words
      {"Pauken", "Pauke", true},
      {"Gr\xc3\xa4te", "Gr\xc3\xa4", true},  // bytes above 127 belong to words
      {"Gr\xc3\xa4te", "Gra", false},
      {"...", "...", false},  // a name without words agrees with nothing
      {"", "", false},
      {"Timp.", "", false},
  };
  for (const Case& c : cases) {
    // The compared values are only true or false, so the trace adds the pair of names to a failure
    // message.
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(merge::names_agree(c.a, c.b), c.agree);
  }
}

TEST(PartNames, WordsRanksAndBareNames) {
  EXPECT_EQ(merge::name_words("Sop. I"), (std::vector<std::string>{"sop", "i"}));
  EXPECT_EQ(merge::name_words("Alt-2"), (std::vector<std::string>{"alt", "2"}));
  EXPECT_TRUE(merge::name_words(".-!").empty());
  EXPECT_TRUE(merge::names_agree("Sop.", "Soprano"));
  // "i" begins "ii", so these two agree, while the digits "1" and "2" on the next line do not
  // begin one another.
  EXPECT_TRUE(merge::names_agree("Tenor I", "Tenor II"));
  EXPECT_FALSE(merge::names_agree("Tenor 1", "Tenor 2"));
  // "sop" shortens "soprano" but "a" shortens "alto" the other way round, so neither name is the
  // abbreviation.
  EXPECT_FALSE(merge::names_agree("Sop Alto", "Soprano A"));
  EXPECT_FALSE(merge::names_agree("\xc3\x89", "\xc3\xa9"));  // bytes above 127 are not lowered

  EXPECT_EQ(merge::name_source_rank(" label "), 2u);
  EXPECT_EQ(merge::name_source_rank("role"), 2u);
  EXPECT_EQ(merge::name_source_rank("inferred"), 1u);
  EXPECT_EQ(merge::name_source_rank("Label"), 0u);
  EXPECT_EQ(merge::name_source_rank(""), 0u);

  struct Case {
    const char* name;
    const char* bare;
  };
  const Case cases[] = {
      {"Piano (staff 2)", "Piano"},
      {" \tAlto\n", "Alto"},
      {"Piano (staff 1) (staff 2)", "Piano (staff 1)"},
      {"Piano  (staff 2) ", "Piano"},
      {"(staff 1)", "(staff 1)"},
      {"Piano (staff two", "Piano (staff two"},
      {"Viola (staff)", "Viola (staff)"},
      {" \r ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(merge::bare_part_name(c.name), c.bare) << c.name;
  const std::string text = " Bass (staff 1)";
  const std::string_view bare = merge::bare_part_name(text);
  EXPECT_EQ(bare.data(), text.data() + 1);  // a view into the same text
}

TEST(PartNames, TheContinuedKeyboard) {
  using merge::PageConnectors;
  // Runs the inference and returns the indices in the order it gives them, so the expected lists
  // below fix that order too.
  const auto inferred = [](const std::vector<std::string>& names, const std::vector<PageConnectors>& pages) {
    std::vector<std::uint64_t> out;
    for (const merge::InferredName& n : merge::infer_keyboard_names(names, pages)) {
      EXPECT_EQ(n.name, "Piano");
      EXPECT_EQ(n.source, "inferred");
      out.push_back(n.index);
    }
    return out;
  };
  using Indices = std::vector<std::uint64_t>;
  const std::vector<std::string> unnamed = {"Soprano", "", "", "Tenor"};
  const PageConnectors braced{{{1, 2}}, {}};
  EXPECT_EQ(inferred(unnamed, {braced, braced}), (Indices{1, 2}));
  EXPECT_EQ(inferred(unnamed, {braced, PageConnectors{}}), Indices{});  // one page only
  // A page that repeats a span counts once.
  EXPECT_EQ(inferred(unnamed, {PageConnectors{{{1, 2}, {1, 2}}, {}}}), Indices{});
  EXPECT_EQ(inferred(unnamed, {braced, PageConnectors{{{1, 2}}, {2}}}), Indices{});     // bracketed on a page
  // One named part rules out the whole span: part 2 is unnamed but gets no name on its own.
  EXPECT_EQ(inferred({"Soprano", "Organ", "", "Tenor"}, {braced, braced}), Indices{});  // named
  EXPECT_EQ(inferred({"", "", "", "", "", ""}, {PageConnectors{{{3, 5}}, {}}, PageConnectors{{{3, 5}}, {}}}),
            Indices{});  // not adjacent
  EXPECT_EQ(inferred({"", "", ""}, {PageConnectors{{{0, 0}, {2, 9}}, {}}, PageConnectors{{{0, 0}}, {7}}}), Indices{0});
  // The span more pages hold wins the part both claim.
  const PageConnectors left{{{0, 1}}, {}}, right{{{1, 2}}, {}};
  // Part 1 is in both spans. The right one is on two pages and the left on one, so parts 1 and 2
  // are named and part 0 is not.
  EXPECT_EQ(inferred({"", "", ""}, {left, right, right}), (Indices{1, 2}));
  EXPECT_EQ(inferred({"", "", ""}, {left, right}), Indices{});
}

TEST(VoiceReadings, ClefKindsAndTheVoiceBitsOfLabels) {
  EXPECT_EQ(clef_kind_of_token("clef_G2"), 0);
  EXPECT_EQ(clef_kind_of_token("clef_G2-8"), 1);
  EXPECT_EQ(clef_kind_of_token("clef_F4"), 2);
  // 3 is the kind for whatever is none of the three clefs above, the empty token and the
  // lower-case spelling included.
  EXPECT_EQ(clef_kind_of_token("clef_C3"), 3);
  EXPECT_EQ(clef_kind_of_token(""), 3);
  EXPECT_EQ(clef_kind_of_token("clef_g2"), 3);

  EXPECT_EQ(singer_bits("Soprano/Alto"), 3);
  // Bass alone is 24, so Tenor adds 4: 4 | 24 = 28.
  EXPECT_EQ(singer_bits("Tenor/Bass"), 28);
  EXPECT_EQ(singer_bits("Bass"), 24);
  EXPECT_EQ(singer_bits("Alto/"), 2);
  EXPECT_EQ(singer_bits("Sopran"), 0);
  EXPECT_EQ(singer_bits("soprano"), 0);
  // Labels are matched exactly between slashes: "Soprano " with its blank is unknown and adds
  // nothing, which leaves Alto's 2.
  EXPECT_EQ(singer_bits("Soprano /Alto"), 2);
  EXPECT_EQ(singer_bits(""), 0);

  EXPECT_EQ(union_of_bits({}), 0);
  // The bits are joined with or: 1 | 2 | 24 = 27; an empty list gives 0.
  EXPECT_EQ(union_of_bits({1, 2, 24}), 27);
}

}  // namespace
}  // namespace kyv::musicxml
