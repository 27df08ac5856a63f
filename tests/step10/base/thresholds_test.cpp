/*
 * Checks the Step 10 thresholds document and the typed readers over it. The typed accessors and
 * load_all_thresholds work on the shared parsed document, while read_thresholds_table takes any
 * document, which lets the failure tests hand it damaged copies. A reader must use up its whole
 * table: a constant that is absent and a constant that nobody reads are both errors. Adding a
 * constant therefore means changing the JSON, its reader and the totals here together.
 */
#include "step10/base/thresholds.hpp"

#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kyv::step10 {
namespace thresholds_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(Step10Thresholds, EveryTableLoadsInAccessorOrderAndOnce) {
  const std::vector<std::string> loaded = load_all_thresholds();
  EXPECT_THAT(loaded, ElementsAre("bar_reread", "beam_length", "chord_length", "clef_shape", "ink_join", "key_ink",
                                  "ledger", "sign_ink", "lift_ink", "overhang", "pair_reask", "perc_decode",
                                  "pitch_geometry", "senza_cut", "staff_change_line", "step10_reask", "faint_barlines",
                                  "text_erase", "voice_align", "track_slots", "stemless_length", "crop_denoise"));
  // The load order is already fixed by the list above, so sets are enough here: they show that no
  // table in the document lacks a reader. A new table without one would appear in this set only.
  std::set<std::string> tables;
  for (const auto& [key, value] : thresholds_document().items())
    if (key != "$comment") tables.insert(key);
  EXPECT_EQ(tables, std::set<std::string>(loaded.begin(), loaded.end()));
  EXPECT_EQ(&ledger_thresholds(), &ledger_thresholds());
  EXPECT_EQ(&thresholds_document(), &thresholds_document());
  EXPECT_EQ(nlohmann::json::parse(kStep10ThresholdsJson), thresholds_document());
}

// The shape every constant keeps: 128 in 22 tables, a unit of the document's
// list, and a four-digit design record except where the tables carry none.
TEST(Step10Thresholds, DocumentHoldsItsConstantsWithUnitsAndRecords) {
  const std::set<std::string> units = {"u", "px", "frac", "ratio", "lum", "count", "deg", "steps", "cost"};
  const std::set<std::string> without_records = {"key_ink", "staff_change_line", "crop_denoise"};
  const std::regex four_digits("[0-9]{4}");
  std::size_t constants = 0, tables = 0;
  for (const auto& [table, body] : thresholds_document().items()) {
    if (table == "$comment") continue;
    ++tables;
    SCOPED_TRACE(table);
    // Two members exactly, so a misspelt or additional key next to description and constants is
    // caught even though nothing reads it.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_TRUE(body.at("description").is_string());
    for (const auto& [name, c] : body.at("constants").items()) {
      SCOPED_TRACE(name);
      ++constants;
      EXPECT_TRUE(c.at("value").is_number());
      EXPECT_TRUE(units.count(c.at("unit").get<std::string>()));
      EXPECT_TRUE(c.at("what").is_string());
      if (without_records.count(table)) {
        EXPECT_FALSE(c.contains("adr"));
      } else {
        // ASSERT rather than EXPECT: without the key, the at call below would throw and hide which
        // table and constant the traces name.
        ASSERT_TRUE(c.contains("adr"));
        EXPECT_TRUE(std::regex_match(c.at("adr").get<std::string>(), four_digits));
      }
    }
  }
  EXPECT_EQ(tables, 22u);
  EXPECT_EQ(constants, 129u);
}

TEST(Step10Thresholds, ValuesReadAsTheirFieldsTypes) {
  // The expected values also fix how JSON numbers land in their fields: whole numbers in signed,
  // unsigned and 64-bit fields, fractions in float or double.
  const LedgerThresholds& ledger = ledger_thresholds();
  EXPECT_EQ(ledger.dark, 97);  // written 97.0, read as a luminance
  EXPECT_FLOAT_EQ(ledger.margin, 0.3f);
  EXPECT_EQ(ledger.max_depth, 6);
  EXPECT_EQ(ledger.min_depth, 5);
  EXPECT_EQ(faint_barlines_thresholds().reach, 2u);
  EXPECT_EQ(step10_reask_thresholds().max_gap, std::int64_t{2000});
  EXPECT_DOUBLE_EQ(pitch_geometry_thresholds().gap_extra, 0.5);
  EXPECT_FLOAT_EQ(clef_shape_thresholds().top_floor_units, -0.5f);
  EXPECT_EQ(key_ink_thresholds().ink_below, 160);
  EXPECT_EQ(perc_decode_thresholds().ink_luma, 128);
  EXPECT_FLOAT_EQ(overhang_thresholds().min_pad, 2.25f);
  const TextEraseThresholds& t = text_erase_thresholds();
  EXPECT_EQ(t.ink_luma, 200);
  EXPECT_EQ(t.halo, 1u);
  EXPECT_EQ(t.min_row, 4u);
  EXPECT_FLOAT_EQ(t.dot_near, 0.6f);
  EXPECT_FLOAT_EQ(t.dot_far, 2.0f);
  EXPECT_FLOAT_EQ(t.dot_band, 4.0f);
}

// An unread constant fails its own table with the reader's closing check and
// leaves every other table loading.
TEST(Step10Thresholds, AnUnreadConstantFailsOnlyItsTable) {
  for (const std::string& table : load_all_thresholds()) {
    SCOPED_TRACE(table);
    // A new copy on each pass keeps the surplus entry of an earlier table out of this one;
    // otherwise the check on the other tables would fail from the second pass on.
    nlohmann::json doc = thresholds_document();
    // Taken before the insertion, so the message must report n + 1 carried and n read.
    const std::size_t n = doc[table]["constants"].size();
    // The entry is well formed in all its parts, which leaves the closing count as the only thing
    // that can object to it.
    doc[table]["constants"]["surplus"] = {{"value", 1}, {"unit", "count"}, {"what", "w"}, {"adr", "0001"}};
    EXPECT_THAT([&] { read_thresholds_table(doc, table); },
                ThrowsMessage<std::logic_error>(StrEq("config/domain/step10-thresholds.json: " + table + " carries " +
                                                      std::to_string(n + 1) + " numbers and its reader reads " +
                                                      std::to_string(n))));
    // Reads the same altered document, so with 22 tables each pass makes 21 reads that must
    // succeed.
    for (const std::string& other : load_all_thresholds()) {
      if (other == table) continue;
      EXPECT_NO_THROW(read_thresholds_table(doc, other)) << other;
    }
  }
}

TEST(Step10Thresholds, MissingTablesConstantsAndTextValuesFail) {
  // Each case damages its own copy, so the shared document stays whole for the other tests.
  nlohmann::json no_table = thresholds_document();
  no_table.erase("ledger");
  EXPECT_THAT(
      [&] { read_thresholds_table(no_table, "ledger"); },
      ThrowsMessage<std::logic_error>(StrEq("config/domain/step10-thresholds.json has no ledger.constants object")));

  nlohmann::json missing = thresholds_document();
  missing["text_erase"]["constants"].erase("dot_far");
  EXPECT_THAT([&] { read_thresholds_table(missing, "text_erase"); },
              ThrowsMessage<std::logic_error>(
                  StrEq("config/domain/step10-thresholds.json has no text_erase.constants.dot_far")));

  nlohmann::json text_value = thresholds_document();
  // Text that looks like a number is still text: the JSON library refuses the conversion itself,
  // so the error is its type_error and not the reader's logic_error.
  text_value["overhang"]["constants"]["margin"]["value"] = "0.3";
  EXPECT_THROW(read_thresholds_table(text_value, "overhang"), nlohmann::json::type_error);

  // The document is intact here and the name is wrong, hence a different exception from that for a
  // known table missing in the document.
  EXPECT_THAT([&] { read_thresholds_table(thresholds_document(), "ledgers"); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("no table named ledgers")));
}

}  // namespace
}  // namespace thresholds_test
}  // namespace kyv::step10
