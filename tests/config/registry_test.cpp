// The option registry, the default options document and the C++ records are
// generated from one table; these tests hold the three to each other and to
// the counts the engine is built around.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "config/default_document.hpp"
#include "config/option_reader.hpp"
#include "config/option_table.hpp"
#include "config/return_codes.hpp"
#include "config/run_options_document.hpp"

namespace {

using nlohmann::json;
using namespace kyv::config;

// Calls f(group, section, name, entry) for every option of the registry.
template <typename F>
void for_each_entry(F f) {
  // The registry is itself a JSON schema, so every level keeps its children under "properties":
  // first the groups, then their sections, then the options.
  for (const auto& [group, g] : option_registry().at("properties").items())
    for (const auto& [section, s] : g.at("properties").items())
      for (const auto& [name, entry] : s.at("properties").items()) f(group, section, name, entry);
}

// The document is taken by value, so the caller's copy keeps the key. The shorthand is an option
// of the registry, but written options carry only the top and bottom insets it feeds, and a
// comparison has to leave it out.
json without_nostaff_inset(json doc) {
  doc["run_options"]["page_text"].erase("nostaff_inset");
  return doc;
}

// The totals are exact on purpose: adding, removing or recategorising an option has to be matched
// here. They also check each other, as the five categories besides diagnostic add up to 187 + 32 +
// 29 + 13 + 8 = 269, the size of run_options, and the 45 diagnostic entries are the other group.
TEST(OptionRegistry, HoldsTheEntriesCategoriesAndNamesOfEveryOption) {
  const json& reg = option_registry();
  EXPECT_EQ(reg.at("title"), "Option Registry");
  EXPECT_EQ(reg.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
  EXPECT_TRUE(reg.at("$id").get<std::string>().ends_with("run-options.schema.json"));

  std::map<std::string, int> per_group, per_category;
  std::map<std::string, std::set<std::string>> sections;
  // A multiset keeps repeated names, which lets the size comparison further down reveal a variable
  // claimed by two options.
  std::multiset<std::string> names;
  int without_adr = 0, env_off_unset = 0;
  const std::regex four_digits("[0-9]{4}");
  for_each_entry([&](const std::string& group, const std::string& section, const std::string& name, const json& e) {
    ++per_group[group];
    ++per_category[e.at("x-category").get<std::string>()];
    sections[group].insert(section);
    // The module name is the section with dashes for underscores, so step5_segmentation must give
    // step5-segmentation.
    std::string module = section;
    std::replace(module.begin(), module.end(), '_', '-');
    EXPECT_EQ(e.at("x-module"), module) << name;
    if (e.contains("x-adr")) {
      EXPECT_TRUE(std::regex_match(e.at("x-adr").get<std::string>(), four_digits)) << name;
    } else {
      ++without_adr;
    }
    // An entry without x-env-off counts as "0", so only those that say "unset" outright are
    // counted.
    if (e.value("x-env-off", "0") == "unset") ++env_off_unset;
    // An option may list several variables or none, so the number of names need not equal the
    // number of options.
    for (const json& n : e.value("x-env", json::array())) names.insert(n.get<std::string>());
    if (section == "collection_split") {
      EXPECT_FALSE(e.contains("x-env")) << name;
    }
    if (group == "diagnostic_options") {
      EXPECT_EQ(e.at("x-category"), "diagnostic") << name;
    }
  });

  EXPECT_EQ(per_group["run_options"], 269);
  EXPECT_EQ(per_group["diagnostic_options"], 45);
  EXPECT_EQ(
      per_category,
      (std::map<std::string, int>{
          {"kill-switch", 187}, {"rule", 32}, {"number", 29}, {"selector", 13}, {"path", 8}, {"diagnostic", 45}}));
  EXPECT_EQ(names.size(), 309u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name is shared";
  for (const std::string& n : names) EXPECT_TRUE(n.starts_with("KYV_")) << n;
  EXPECT_EQ(without_adr, 43);
  EXPECT_EQ(env_off_unset, 25);
  EXPECT_EQ(sections["run_options"], (std::set<std::string>{"cleanup", "cli", "collection_split", "inference_seam",
                                                            "merge", "model_set", "musicxml", "page_text", "staff",
                                                            "staff_prep", "step10", "step5_segmentation", "variants"}));
  EXPECT_EQ(sections["diagnostic_options"],
            (std::set<std::string>{"cleanup", "cli", "inference_seam", "merge", "musicxml", "page_text", "staff",
                                   "staff_prep", "step10"}));

  // The registry also lists names that look like options but are not. The return codes among them
  // must include those below; further codes do not fail the test.
  std::set<std::string> codes;
  for (const json& r : reg.at("x-not-options").at("names"))
    if (r.at("kind") == "abi-return-code") codes.insert(r.at("name").get<std::string>());
  for (const char* code :
       {"KYV_OK", "KYV_ERR_RUN_OPTIONS_NULL", "KYV_ERR_RUN_OPTIONS_PARSE", "KYV_ERR_RUN_OPTIONS_UNKNOWN_GROUP",
        "KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION", "KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD", "KYV_ERR_RUN_OPTIONS_TYPE",
        "KYV_ERR_RUN_OPTIONS_RANGE", "KYV_ERR_RUN_OPTIONS_INTERNAL"})
    EXPECT_TRUE(codes.count(code)) << code;
}

TEST(OptionRegistry, DefaultDocumentGivesEveryEntryItsRegistryDefault) {
  const json& doc = default_options_document();
  int seen = 0;
  for_each_entry([&](const std::string& group, const std::string& section, const std::string& name, const json& e) {
    ++seen;
    EXPECT_EQ(doc.at(group).at(section).at(name), e.at("default")) << group << "." << section << "." << name;
    EXPECT_TRUE(matches_schema_type(e.at("default"), e.at("type"))) << name;
  });
  // The walk above goes from the registry to the document and would not notice an extra option in
  // the document. Counting the document separately closes that gap: both sides must come to 314.
  int in_document = 0;
  for (const auto& [g, group] : doc.items())
    for (const auto& [s, section] : group.items()) in_document += static_cast<int>(section.size());
  EXPECT_EQ(seen, 314);
  EXPECT_EQ(in_document, 314);
  // Pretty-printed with an indent of two and sorted keys, as the library writes it.
  EXPECT_EQ(default_options_text(), doc.dump(2) + "\n");
}

// The defaults exist as functions, as member initialisers of the records and as a document, and
// all of them must agree.
TEST(OptionRecords, DefaultsEqualTheDefaultDocumentFieldForField) {
  const json expected = without_nostaff_inset(default_options_document());
  EXPECT_EQ(options_document(run_options_defaults(), diagnostic_options_defaults()), expected);
  EXPECT_EQ(options_document(RunOptions{}, DiagnosticOptions{}), expected);
  // Taking the shorthand out of the comparison also drops its default, so the two insets it stands
  // for are checked directly.
  EXPECT_EQ(RunOptions{}.page_text.nostaff_top_inset, 3);
  EXPECT_EQ(RunOptions{}.page_text.nostaff_bot_inset, 3);
}

// A value of the entry's type other than its default, inside its range.
json changed_value(const json& e, int k) {
  // Booleans flip, strings grow by an "x" and floats move by 0.5, so each result differs from its
  // default and keeps its type.
  const json& d = e.at("default");
  if (d.is_boolean()) return !d.get<bool>();
  if (d.is_string()) return d.get<std::string>() + "x";
  if (d.is_number_float()) return d.get<double>() + 0.5;
  // A null default is treated as 0, which gives an optional number a real value to read back.
  const std::int64_t base = d.is_null() ? 0 : d.get<std::int64_t>();
  // The offset runs from 1 to 4 with k, so neighbouring options with equal defaults get different
  // values and a swapped pair shows. With default 3 and k 6 the value is 3 + 1 + 2 = 6; if the
  // maximum were 5, it would become 2.
  std::int64_t v = base + 1 + k % 4;
  if (e.contains("maximum") && v > e.at("maximum").get<std::int64_t>()) v = base - 1;
  return v;
}

// One document changes every option at once, so a field that is not read, or is read into the
// wrong place, comes back different.
TEST(OptionRecords, EveryOptionReadsBackTheValueADocumentGivesIt) {
  json doc = json::object();
  int k = 0;
  for_each_entry([&](const std::string& group, const std::string& section, const std::string& name, const json& e) {
    doc[group][section][name] = changed_value(e, k++);
    // A value equal to the default would prove nothing, because an option that was ignored would
    // read back the same.
    ASSERT_NE(doc[group][section][name], e.at("default")) << name;
  });
  RunOptions run;
  DiagnosticOptions diag;
  ASSERT_EQ(run_options_from_text(doc.dump().c_str(), run, diag), KYV_OK);
  const json back = options_document(run, diag);
  // The document gives the shorthand and both insets. The specific insets win, so the shorthand
  // leaves no trace and can be dropped.
  const json expected = without_nostaff_inset(doc);
  for (const auto& [group, g] : expected.items())
    for (const auto& [section, s] : g.items())
      for (const auto& [name, v] : s.items())
        EXPECT_EQ(back.at(group).at(section).at(name), v) << group << "." << section << "." << name;
}

}  // namespace
