/*
 * Pins the decoder's constants document from two sides: the raw JSON text is parsed and its shape
 * checked entry by entry, and the reader functions are asked for known values. constants_of finds
 * a table by name and read_float or read_count then takes one constant out of it, so a wrong name
 * can fail at either step. The totals are exact, so adding or removing a table or constant means
 * updating them here.
 */
#include "step10/base/staff_decoder_domain.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kyv::step10::staff_decoder_domain {
namespace staff_decoder_domain_test {
namespace {

TEST(StaffDecoderDomain, HoldsNineTablesOfOneHundredElevenConstants) {
  const nlohmann::json doc = nlohmann::json::parse(kStaffDecoderDomainJson);
  std::size_t tables = 0, constants = 0, counts = 0;
  for (const auto& [name, table] : doc.items()) {
    if (name == "$comment") continue;
    ++tables;
    EXPECT_TRUE(table.at("description").is_string()) << name;
    for (const auto& [key, c] : table.at("constants").items()) {
      ++constants;
      EXPECT_TRUE(c.at("value").is_number()) << name << "." << key;
      const std::string adr = c.at("adr").get<std::string>();
      EXPECT_EQ(adr.size(), 4u) << name << "." << key;
      EXPECT_EQ(adr.find_first_not_of("0123456789"), std::string::npos) << name << "." << key;
      EXPECT_FALSE(c.at("what").get<std::string>().empty()) << name << "." << key;
      // The seven ink_threshold values must be written with a fraction, as 128.0: a plain 128
      // parses as an integer, passes the second half of this test and lifts the total above 3.
      if (c.at("unit") == "count" || c.at("value").is_number_integer()) ++counts;
    }
  }
  EXPECT_EQ(tables, 9u);
  EXPECT_EQ(constants, 111u);
  EXPECT_EQ(counts, 3u);  // min_bars_for_a_meter, level_slack_rows, gap_columns
}

TEST(StaffDecoderDomain, ReadsFloatsAndCounts) {
  EXPECT_EQ(read_count(constants_of("breve_head"), "min_bars_for_a_meter"), 3u);
  for (const char* table :
       {"breve_head", "breve_rest", "ficta", "sign_shape", "slur_arc", "tenuto_gap", "volta_bracket"})
    EXPECT_EQ(read_float(constants_of(table), "ink_threshold"), 128.0f) << table;
  EXPECT_EQ(read_count(constants_of("volta_bracket"), "level_slack_rows"), 2u);
  EXPECT_EQ(read_count(constants_of("volta_bracket"), "gap_columns"), 1u);
  EXPECT_EQ(read_float(constants_of("tenuto_gap"), "ink_staff_line_units"), 0.3f);
  EXPECT_EQ(read_float(constants_of("wide_head_sign"), "wide_head_units"), 1.6f);
  EXPECT_EQ(read_float(constants_of("blank_rest"), "min_tall_units"), 0.4f);
}

TEST(StaffDecoderDomain, OneParsedDocumentServesEveryRead) {
  // Equal addresses prove one stored object; equal contents would also fit a fresh parse on each
  // call.
  EXPECT_EQ(&constants_of("ficta"), &constants_of("ficta"));
}

TEST(StaffDecoderDomain, NamesThatAreNoTableOrConstantRaiseTheLibrarysErrors) {
  EXPECT_THROW(constants_of("ledger"), nlohmann::json::out_of_range);  // a Step 10 thresholds table
  EXPECT_THROW(constants_of("$comment"), nlohmann::json::type_error);  // prose, not a table
  EXPECT_THROW(read_float(constants_of("ficta"), "widen"), nlohmann::json::out_of_range);
  EXPECT_THROW(read_count(constants_of("slur_arc"), "no_such_constant"), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace staff_decoder_domain_test
}  // namespace kyv::step10::staff_decoder_domain
