/*
 * Checks the helpers that rank the source of a part name, strip a trailing staff suffix from it,
 * and name unnamed parts that a brace joins on several pages. The first test runs ranking and
 * stripping on fixed strings. The second wraps the inference in a lambda that also checks the name
 * and source of each result, so its cases compare part indices alone.
 */
#include "musicxml/merge/part_names.hpp"

#include <gtest/gtest.h>

namespace kyv::musicxml {
namespace part_names_test {
namespace {

TEST(PartNames, RanksAndBareNames) {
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
  // The string is a named local because the view points into it and must not outlive it; the
  // leading blank makes the expected offset 1.
  const std::string text = " Bass (staff 1)";
  const std::string_view bare = merge::bare_part_name(text);
  EXPECT_EQ(bare.data(), text.data() + 1);  // a view into the same text
}

TEST(PartNames, TheContinuedKeyboard) {
  using merge::PageConnectors;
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
  EXPECT_EQ(inferred({"Soprano", "Organ", "", "Tenor"}, {braced, braced}), Indices{});  // named
  EXPECT_EQ(inferred({"", "", "", "", "", ""}, {PageConnectors{{{3, 5}}, {}}, PageConnectors{{{3, 5}}, {}}}),
            Indices{});  // not adjacent
  // Span 0 to 0 is on both pages, so one part can be a keyboard by itself. Neither the span
  // reaching past the three names nor bracket 7 disturbs it.
  EXPECT_EQ(inferred({"", "", ""}, {PageConnectors{{{0, 0}, {2, 9}}, {}}, PageConnectors{{{0, 0}}, {7}}}), Indices{0});
  // The span more pages hold wins the part both claim.
  const PageConnectors left{{{0, 1}}, {}}, right{{{1, 2}}, {}};
  EXPECT_EQ(inferred({"", "", ""}, {left, right, right}), (Indices{1, 2}));
  // Here both spans are on one page only, so neither reaches two pages and the shared part 1 stays
  // unnamed.
  EXPECT_EQ(inferred({"", "", ""}, {left, right}), Indices{});
}

}  // namespace
}  // namespace part_names_test
}  // namespace kyv::musicxml
