// Hand-built scores against hand-written golden texts, and every golden text
// against the MusicXML 4.0 schema.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace golden_test {
namespace {

// The name does three jobs: file stem of the golden text, suffix of the test name and label of the
// schema check. Googletest therefore needs it unique and made of letters, digits and underscores.
struct Golden {
  const char* name;
  Score (*build)();
};

// Googletest finds this by argument-dependent lookup; without it a failing case would show the raw
// bytes of two pointers.
void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.name; }

const Golden kGoldens[] = {
    {"choir_head", testing::choir_head_score},
    {"keyboard_measures", testing::keyboard_measures_score},
    {"notations", testing::notations_score},
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps line ends as
// stored, which the byte comparison needs.
std::string golden_text(const std::string& name) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/tests/musicxml/golden/" + name + ".musicxml", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class GoldenScore : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenScore, IsWrittenByteForByte) {
  const std::string expected = golden_text(GetParam().name);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(write_musicxml(GetParam().build()), expected);
}

TEST_P(GoldenScore, ValidatesAgainstTheSchema) {
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(GetParam().build()), GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Writer, GoldenScore, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

// The check must be able to fail: a part list without parts is no score.
TEST(SchemaCheck, RefusesADocumentTheSchemaRejects) {
  const std::string broken =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise>\n  <part-list>\n  </part-list>\n"
      "</score-partwise>\n";
  const ::testing::AssertionResult result = kyv::testing::validates_as_musicxml(broken, "no parts");
  EXPECT_FALSE(result);
  // The message has to name the element, so that a check failing for some other cause does not
  // pass as a refusal.
  EXPECT_NE(std::string(result.message()).find("part-list"), std::string::npos) << result.message();
}

}  // namespace
}  // namespace golden_test
}  // namespace kyv::musicxml
