// The page-text thresholds: the document's values as read, the refusals of
// a table that differs from its reader, and the luminance range the reader
// itself does not check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "../../scratch.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;
using nlohmann::json;

// Each call parses the compiled-in text again, so a test can edit its copy without changing what
// another test or the plain threshold getters read.
json document() { return json::parse(page_text_thresholds_json()); }

TEST(PageTextThresholds, EveryTableReadsTheDocumentsValues) {
  // A vector comparison checks order as well as names: the list must come back in this
  // alphabetical order.
  EXPECT_EQ(page_text_threshold_tables(),
            (std::vector<std::string>{"bar_cuts", "bar_number", "bar_row", "bind", "hairpin", "header", "langprobe",
                                      "lexicon", "lyric", "nostaff", "octave_line", "page_number", "parts", "rec",
                                      "role", "shape", "split", "tempo"}));
  // The index is one past the text, so it goes through data() rather than the view's own operator.
  // The NUL there lets the pointer also serve as a C string.
  EXPECT_EQ(kPageTextThresholdsJson.data()[kPageTextThresholdsJson.size()], '\0');
  // A table with a single constant is read as a bare number, as here and for bar_row, header and
  // shape; the others fill a struct.
  EXPECT_DOUBLE_EQ(bar_cuts_thresholds(), 6.0);
  // The braces fill fields in declaration order, so reordering the members of such a struct
  // changes what each number is compared with.
  EXPECT_EQ(bar_number_thresholds(), (BarNumberThresholds{0.3, 6.0, 3.0, 5.0, 2}));
  EXPECT_DOUBLE_EQ(bar_row_thresholds(), 0.6);
  EXPECT_EQ(bind_thresholds(), (BindThresholds{0.15, 0.5, 2.0, 6.0, 12.0}));
  EXPECT_EQ(hairpin_thresholds(), (HairpinThresholds{128, 4.0, 2.0, 0.35, 0.15, 0.4}));
  EXPECT_DOUBLE_EQ(header_thresholds(), 4.5);
  EXPECT_EQ(langprobe_thresholds(), (LangprobeThresholds{12, 2, 0.6, 0.05, 2, 3}));
  EXPECT_EQ(lexicon_thresholds(), (LexiconThresholds{3, 4, 32}));
  EXPECT_EQ(lyric_thresholds(), (LyricThresholds{1.5, 6.0, 30.0, 1.0, 3, 50, 3, 15, 0.5, 3, 0.9}));
  EXPECT_EQ(nostaff_thresholds(), (NostaffThresholds{0.5, 0.5, 0.0, 1.0, 0.5, 16, 2, 4, 128, 176}));
  EXPECT_EQ(octave_line_thresholds(), (OctaveLineThresholds{0.25, 1.2, 0.15, 1.0, 1.5, 5, 12.0, 128}));
  EXPECT_EQ(page_number_thresholds(), (PageNumberThresholds{6.0, 4.0, 2}));
  EXPECT_EQ(parts_thresholds(),
            (PartsThresholds{0.5, 0.4, 12.0, 0.2, 4, 3.0, 9.0, 28.0, 0.75, 4, 1, 45.0, 19.0, 15.0, 2, 4}));
  EXPECT_EQ(rec_thresholds(), (RecThresholds{0.9, 0.01}));
  EXPECT_EQ(role_thresholds(), (RoleThresholds{160.0, 10.0, 2, 4.0, 2, 1.0, 1.0, 0.3}));
  EXPECT_EQ(shape_thresholds(), 3u);
  EXPECT_EQ(split_thresholds(),
            (SplitThresholds{3, 3.0, 1.0, 0.5, 2, 1.0, 0.25, 0.5, 0.25, 0.25, 0.35, 6.0, 8.0, 2.5, 5.0}));
  EXPECT_EQ(tempo_thresholds(), (TempoThresholds{96.0, 30, 200, 0.6, 0.48, 0.55, 97}));

  std::size_t constants = 0;
  const json doc = document();
  // The top-level "$comment" has no constants object, and at() would throw on it, hence the skip.
  for (const auto& [name, table] : doc.items())
    if (name != "$comment") constants += table.at("constants").size();
  // The total equals the numbers expected above, 1 + 5 + 1 + 5 + 6 and so on to 7 for tempo. A
  // constant added to the document has to raise it too.
  EXPECT_EQ(constants, 109u);
}

TEST(PageTextThresholds, ATableThatDiffersFromItsReaderIsRefused) {
  json extra = document();
  // bind holds five constants, so a sixth under an unknown name is caught by the count, 6 against
  // 5.
  extra["bind"]["constants"]["spare"] = {{"value", 1}, {"unit", "u"}, {"what", "x"}};
  EXPECT_EQ(message_of([&] { (void)read_bind_table(extra); }),
            "config/domain/page-text-thresholds.json: bind carries 6 numbers and its reader reads 5");
  EXPECT_EQ(read_tempo_table(extra), tempo_thresholds());  // the other tables still read

  json fewer = document();
  // Four constants are left, yet the message names the absent one instead of giving a count.
  fewer["bind"]["constants"].erase("bind_cost_cap");
  EXPECT_EQ(message_of([&] { (void)read_bind_table(fewer); }),
            "config/domain/page-text-thresholds.json has no bind.constants.bind_cost_cap");

  json no_table = document();
  no_table.erase("shape");
  EXPECT_EQ(message_of([&] { (void)read_shape_table(no_table); }),
            "config/domain/page-text-thresholds.json has no shape.constants object");

  json text_value = document();
  // A string that looks like a number is not converted. The wording comes from the JSON library,
  // so just that part of the message is matched.
  text_value["rec"]["constants"]["label_reread_glyph_floor"]["value"] = "0.01";
  EXPECT_THAT(message_of([&] { (void)read_rec_table(text_value); }),
              ::testing::HasSubstr("type must be number, but is string"));
}

TEST(PageTextThresholds, LuminancesTruncateAndTheDocumentKeepsThemInAByte) {
  json doc = document();
  // Truncation gives 176 where rounding would give 177. The boolean below converts to 1.
  doc["nostaff"]["constants"]["paper_lum"]["value"] = 176.9;
  doc["nostaff"]["constants"]["dark_lum"]["value"] = true;
  const NostaffThresholds n = read_nostaff_table(doc);
  EXPECT_EQ(n.paper_lum, 176);
  EXPECT_EQ(n.dark_lum, 1);

  // The reader keeps the low 8 bits of a luminance, so a value past 255
  // would read as another: the compiled-in document must hold none.
  const json compiled_in = document();
  for (const auto& [table, t] : compiled_in.items()) {
    if (table == "$comment") continue;
    for (const auto& [name, c] : t.at("constants").items()) {
      if (c.at("unit") != "lum") continue;
      SCOPED_TRACE(table + "." + name);
      // This must stop the test: get() would turn 176.9 into 176, and the range checks below would
      // then pass.
      ASSERT_TRUE(c.at("value").is_number_integer());
      // Read at 64 bits, 300 stays 300 and fails the upper check; cut to 8 bits it would be 44 and
      // pass.
      EXPECT_GE(c.at("value").get<std::int64_t>(), 0);
      EXPECT_LE(c.at("value").get<std::int64_t>(), 255);
    }
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
