// The page-text domain document and the part-name vocabulary: the shipped
// tables, the table readers' refusals, and the label operations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../scratch.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/role.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;
using nlohmann::json;
using Names = std::vector<std::string>;

TEST(PartVocabulary, ShippedDocument) {
  EXPECT_EQ(kPageTextDomainJson.data()[kPageTextDomainJson.size()], '\0');
  const json document = json::parse(domain_document_text());
  EXPECT_FALSE(document.contains("caption_not_a_name"));

  const auto& rows = part_canon_rows();
  ASSERT_EQ(rows.size(), 215u);
  std::set<std::string> keys, names;
  for (const PartCanonRow& r : rows) {
    EXPECT_TRUE(keys.insert(r.key).second) << "twice: " << r.key;
    EXPECT_EQ(fold_text(r.key), r.key) << "not folded: " << r.key;
    names.insert(r.name);
  }
  EXPECT_EQ(names.size(), 72u);
  EXPECT_EQ(rows.front().key, "soprano");
  EXPECT_EQ(rows.back().key, "flauto piccolo");

  // Every transposing instrument is named as part_canon names it.
  const json& transposition = domain_rows(document, "transposition");
  ASSERT_EQ(transposition.size(), 17u);
  for (const json& row : transposition)
    if (row["id"] != "concert") {
      EXPECT_TRUE(names.count(row["name"].get<std::string>())) << row["name"];
    }
  EXPECT_EQ(transposition[0]["name"], "Clarinet in B\xe2\x99\xad");

  ASSERT_EQ(role_canon_rows().size(), 2u);
  for (const RoleCanonRow& r : role_canon_rows()) {
    EXPECT_EQ(r.role, "Solo");
    EXPECT_FALSE(keys.count(r.key));
  }
  EXPECT_EQ(role_canon_of("SOLO:"), "Solo");
  EXPECT_FALSE(role_canon_of("Soprano"));
}

TEST(PartVocabulary, TableReadersRefuseAMalformedDocument) {
  EXPECT_EQ(message_of([] { domain_rows(json::parse(R"({"part_canon": {"description": ""}})"), "part_canon"); }),
            "config/domain/page-text.json has no part_canon.rows");
  EXPECT_EQ(message_of([] { domain_rows(json::parse("[]"), "role_canon"); }),
            "config/domain/page-text.json has no role_canon.rows");
  EXPECT_EQ(message_of([] { row_text(json::parse(R"({"key": "s", "name": 3})"), "name", "part_canon"); }),
            "config/domain/page-text.json: a part_canon row has no `name`");
  EXPECT_EQ(row_text(json::parse(R"({"key": "s"})"), "key", "part_canon"), "s");
}

TEST(PartVocabulary, Lookups) {
  EXPECT_EQ(part_canon_of("Contralto"), (std::pair<std::string, std::string>{"Alto", "A"}));
  EXPECT_EQ(part_canon_of("S."), (std::pair<std::string, std::string>{"Soprano", "S"}));
  EXPECT_EQ(part_canon_of("\xd0\xa2\xd0\x95\xd0\x9d\xd0\x9e\xd0\xa0"),
            (std::pair<std::string, std::string>{"Tenor", "T"}));
  EXPECT_FALSE(part_canon_of("Soprano I"));
  EXPECT_EQ(canon_name_of_key("s", "II"), "Soprano II");
  EXPECT_FALSE(canon_name_of_key("S", ""));  // keys are never folded again
}

TEST(PartVocabulary, PartNameWords) {
  struct Case {
    const char* text;
    bool keep_digit;
    Names names;
  };
  const Case cases[] = {
      {"S. A. T. B.", false, {"Soprano", "Alto", "Tenor", "Bass"}},
      {"S.S.", false, {"Soprano Solo"}},  // the two-word key wins over two letters
      {"Soprano and Alto", false, {"Soprano", "Alto"}},
      {"Soprano I", false, {"Soprano I"}},
      {"sopranoii", false, {"Soprano II"}},
      {"Tenore II", false, {"Tenor II"}},
      {"Tenorino II", false, {}},  // a word no row knows
      // Voices, choirs and the abbreviations choral print uses beside the staff.
      {"Treble", false, {"Treble"}},
      {"Mezzo-soprano", false, {"Mezzo-soprano"}},
      {"Bar.", false, {"Baritone"}},
      {"Descant", false, {"Descant"}},
      {"Chorus", false, {"Chorus"}},
      {"Men and Women", false, {"Men", "Women"}},
      {"\xd0\x91\xd0\xb0\xd1\x80\xd0\xb8\xd1\x82\xd0\xbe\xd0\xbd", false, {"Baritone"}},
      {"\xd0\xa4-\xd0\xbd\xd0\xbe", false, {"Piano"}},
      {"\xd0\x96\xd0\xb5\xd0\xbd\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9 \xd1\x85\xd0\xbe\xd1\x80", false, {"Women's Choir"}},
      {"S1", true, {"Soprano 1"}},
      {"S1", false, {"Soprano"}},
      {"Tenor 3", false, {}},
      {"Sopranos 1 and 2", true, {"Soprano 1"}},
      {"Clarinet in B flat", false, {"Clarinet in B\xe2\x99\xad"}},
      // The printed flat sign is part of the name, read as the keys spell it.
      {"Clarinet in B\xe2\x99\xad", false, {"Clarinet in B\xe2\x99\xad"}},
      {"E\xe2\x99\xad Clarinet", false, {"Clarinet in E\xe2\x99\xad"}},
      {"Horn in F\xe2\x99\xaf", false, {}},                        // no key spells a sharp horn
      {"Alto \xe2\x99\xad", false, {"Alto"}},                      // a lone sign is still junk
      {"Alto \xce\xb1\xce\xbb\xcf\x84\xce\xbf", false, {"Alto"}},  // a trailing Greek word is dropped
      {"Alto \xce\xb1\xce\xbb\xcf\x84\xce\xbf Bass", false, {}},   // the same word inside the label
      {"Bass \xe5\xbc\xb7", false, {"Bass"}},
      {"", false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(part_name_words(c.text, c.keep_digit), c.names) << c.text;
}

TEST(PartVocabulary, StaffSingerPairs) {
  const std::pair<const char*, Names> cases[] = {
      {"S. A.", {"Soprano", "Alto"}},
      {"Tenor and Bass", {"Tenor", "Bass"}},
      {"Alto/Tenor", {"Alto", "Tenor"}},
      {"A. S.", {}},           // not in score order
      {"S. S. A.", {}},        // three names
      {"S A", {}},             // no full stop, first word of one letter
      {"Soprano Piano", {}},   // not both singers
      {"S.", {}},              // one singer
      {"Soprano I Alto", {}},  // a numbered name is no singer
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(staff_singer_pair(text), names) << text;
}

TEST(PartVocabulary, LabelForms) {
  EXPECT_TRUE(reads_as_part_label("Org"));
  EXPECT_TRUE(reads_as_part_label("B."));
  EXPECT_FALSE(reads_as_part_label("B"));
  EXPECT_FALSE(reads_as_part_label("S. A."));
  EXPECT_TRUE(reads_as_singer_label("S."));
  EXPECT_TRUE(reads_as_singer_label("Sop"));
  EXPECT_TRUE(reads_as_singer_label("Tenor II"));
  EXPECT_FALSE(reads_as_singer_label("S"));
  EXPECT_FALSE(reads_as_singer_label("Organ"));
  EXPECT_FALSE(reads_as_singer_label("S. and A."));
  EXPECT_TRUE(is_all_voices("tutti"));
  EXPECT_TRUE(is_all_voices("\xd0\xb2\xd1\x81\xd0\xb5 \xd0\xb3\xd0\xbe\xd0\xbb\xd0\xbe\xd1\x81\xd0\xb0"));
  EXPECT_FALSE(is_all_voices("all voice"));
  EXPECT_EQ(singer_base_name("Soprano II"), "Soprano");
  EXPECT_EQ(singer_base_name("Soprano"), "Soprano");
  EXPECT_EQ(singer_base_name("Horn in F I"), "Horn in F I");
  EXPECT_EQ(spell_roman_numerals("Bass \xe2\x85\xa1"), "Bass  II");
  EXPECT_EQ(spell_roman_numerals("Bass \xe2\x85"), "Bass \xe2\x85");  // a cut numeral is copied as it stands
  EXPECT_EQ(trim_trailing_junk("alto \xc3"), "alto");
  EXPECT_EQ(trim_trailing_junk("bass \xd0\xb1"), "bass \xd0\xb1");
  EXPECT_EQ(trim_trailing_junk("\xe2\x99\xa9 alto \xe2\x99\xa9"), "\xe2\x99\xa9 alto");
  EXPECT_EQ(trim_trailing_junk("clarinet in b\xe2\x99\xad"), "clarinet in b\xe2\x99\xad");
  EXPECT_EQ(trim_trailing_junk("horn in f\xe2\x99\xaf"), "horn in f\xe2\x99\xaf");
  EXPECT_EQ(trim_trailing_junk("alto 2\xe2\x99\xad"), "alto");  // a sign after a digit is not
  EXPECT_EQ(split_words("  a  b "), (Names{"a", "b"}));
  EXPECT_EQ(join_words({"a", "b"}, ", "), "a, b");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
