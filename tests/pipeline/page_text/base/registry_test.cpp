// The rule registry: which rules a run option switches, and that a name
// must be spelt exactly.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pipeline/page_text/base/registry.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Option = bool config::PageTextOptions::*;

// The 49 switched rules, each read from the run option of its name.
const std::pair<const char*, Option> kSwitched[] = {
    {"lyric_on_head", &config::PageTextOptions::lyric_on_head},
    {"lyric_staff_edge", &config::PageTextOptions::lyric_staff_edge},
    {"midword_case", &config::PageTextOptions::midword_case},
    {"underlay_by_onset", &config::PageTextOptions::underlay_by_onset},
    {"zero_letter", &config::PageTextOptions::zero_letter},
    {"digit_edge", &config::PageTextOptions::digit_edge},
    {"digit_junk", &config::PageTextOptions::digit_junk},
    {"sung_slot_two_staves", &config::PageTextOptions::sung_slot_two_staves},
    {"footer_rows", &config::PageTextOptions::footer_rows},
    {"refiled_pair_lyrics", &config::PageTextOptions::refiled_pair_lyrics},
    {"row_over_staff", &config::PageTextOptions::row_over_staff},
    {"tied_held", &config::PageTextOptions::tied_held},
    {"merged_syllables", &config::PageTextOptions::merged_syllables},
    {"hyphen_at_edge", &config::PageTextOptions::hyphen_at_edge},
    {"hyphen_box_padded", &config::PageTextOptions::hyphen_box_padded},
    {"hyphen_on_bar_line", &config::PageTextOptions::hyphen_on_bar_line},
    {"narrow_run_chain", &config::PageTextOptions::narrow_run_chain},
    {"row_over_other", &config::PageTextOptions::row_over_other},
    {"two_sided", &config::PageTextOptions::two_sided},
    {"midword_caps", &config::PageTextOptions::midword_caps},
    {"lexicon_letters", &config::PageTextOptions::lexicon_letters},
    {"row_over_page", &config::PageTextOptions::row_over_page},
    {"pair_columns", &config::PageTextOptions::pair_columns},
    {"caption_capitals", &config::PageTextOptions::caption_capitals},
    {"hyphen_in_gap", &config::PageTextOptions::hyphen_in_gap},
    {"hyphen_wide", &config::PageTextOptions::hyphen_wide},
    {"hyphen_tail", &config::PageTextOptions::hyphen_tail},
    {"hyphen_centred", &config::PageTextOptions::hyphen_centred},
    {"extender_stub", &config::PageTextOptions::extender_stub},
    {"seam_break", &config::PageTextOptions::seam_break},
    {"underlay_prose", &config::PageTextOptions::underlay_prose},
    {"label_noise_cut", &config::PageTextOptions::label_noise_cut},
    {"label_divisi_twins", &config::PageTextOptions::label_divisi_twins},
    {"label_edge_cut", &config::PageTextOptions::label_edge_cut},
    {"perc_label_form", &config::PageTextOptions::perc_label_form},
    {"voice_handout", &config::PageTextOptions::voice_handout},
    {"choir_numeral", &config::PageTextOptions::choir_numeral},
    {"labels_by_voice", &config::PageTextOptions::labels_by_voice},
    {"bind_by_order", &config::PageTextOptions::bind_by_order},
    {"bind_by_position", &config::PageTextOptions::bind_by_position},
    {"melisma_opens", &config::PageTextOptions::melisma_opens},
    {"column_head", &config::PageTextOptions::column_head},
    {"system_pair", &config::PageTextOptions::system_pair},
    {"recited_line", &config::PageTextOptions::recited_line},
    {"bracketed_tail", &config::PageTextOptions::bracketed_tail},
    {"hairpins", &config::PageTextOptions::hairpins},
    {"octave_lines", &config::PageTextOptions::octave_lines},
    {"hand_marks", &config::PageTextOptions::hand_marks},
    {"tuplet_numeral", &config::PageTextOptions::tuplet_numeral},
};

TEST(RuleRegistry, EachSwitchedRuleFollowsItsOwnOptionAndTheRestAreAlwaysOn) {
  // The counts are pinned: 49 switched rules here and 47 fixed ones below make up the 96. Adding
  // or removing a rule means changing these numbers, and a switched one also needs its row in
  // kSwitched.
  ASSERT_EQ(std::size(kSwitched), 49u);
  ASSERT_EQ(rules().size(), 96u);
  std::set<std::string> names;
  // The set drops repeats, so it reaches 96 only if no two entries share a name. Rules are looked
  // up by name alone, so a repeat would be ambiguous.
  for (const RuleEntry& r : rules()) names.insert(r.name);
  EXPECT_EQ(names.size(), 96u);

  const config::PageTextOptions defaults;
  // One switched rule starts off. The loop below therefore negates each default instead of
  // clearing it, which would leave this rule unchanged.
  EXPECT_FALSE(rule_enabled(defaults, "sung_slot_two_staves"));
  for (const auto& [name, option] : kSwitched) {
    SCOPED_TRACE(name);
    config::PageTextOptions o;
    // A fresh set of options differs from the defaults in this one field, so the answer can change
    // only if the rule reads that very option. For sung_slot_two_staves the field goes from false
    // to true; a rule wired to a neighbour's option would answer the same twice and fail.
    o.*option = !(defaults.*option);
    EXPECT_NE(rule_enabled(o, name), rule_enabled(defaults, name));
  }

  config::PageTextOptions all_off;
  for (const auto& [name, option] : kSwitched) all_off.*option = false;
  std::size_t on = 0;
  for (const RuleEntry& r : rules()) on += rule_enabled(all_off, r.name) ? 1 : 0;
  // With all 49 options false, 96 - 49 = 47 rules must still be on: those that no option in the
  // table governs. The two names checked next are examples of them.
  EXPECT_EQ(on, 47u);
  EXPECT_TRUE(rule_enabled(all_off, "junk_gate"));
  EXPECT_TRUE(rule_enabled(all_off, "page_numbers"));
}

TEST(RuleRegistry, NamesMatchExactlyOrFail) {
  const config::PageTextOptions o;
  // The near misses include a capital, a trailing blank and a mere prefix of a real name, so
  // lookup may neither fold case, trim, nor complete a name.
  for (const char* wrong : {"Tied_held", "tied_held ", "", "tied"}) {
    SCOPED_TRACE(wrong);
    try {
      (void)rule_enabled(o, wrong);
      // Reached only when the call returns normally. It records the failure without leaving the
      // loop, so the remaining names are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // The whole message is compared, which is why the exception is caught by hand. The name
      // stands in it unaltered between quotes, so the stray blank of 'tied_held ' stays visible;
      // rewording the message means changing this text too.
      EXPECT_EQ(std::string(e.what()),
                "unknown Substep 11.2 rule '" + std::string(wrong) + "'; see kRules in page_text/registry");
    }
  }
  const std::optional<RuleEntry> held = find_rule("tied_held");
  // Stops the test here if the rule is not found, since the lines below dereference the optional.
  ASSERT_TRUE(held);
  EXPECT_STREQ(held->adr, "0377");
  EXPECT_EQ(group_name(held->group), "bind");
  EXPECT_STREQ(find_rule("nostaff")->adr, "");
  EXPECT_EQ(group_name(find_rule("hairpins")->group), "directions");
  EXPECT_EQ(group_name(find_rule("footer_rows")->group), "roles");
  EXPECT_EQ(group_name(find_rule("row_chain")->group), "rows");
  EXPECT_EQ(group_name(7), "rows");
  // The length is given because a view built from the bare literal would end at the NUL and find
  // the real rule: 9 letters, the NUL and the x make 11.
  EXPECT_FALSE(find_rule(std::string_view("tied_held\0x", 11)));  // byte for byte, past a NUL too

  const char* const list[] = {"kind", "band"};
  EXPECT_TRUE(is_one_of(list, 2, "band"));
  EXPECT_FALSE(is_one_of(list, 2, "Band"));
  // The count, not the array, bounds the search: with 0 entries even the first name is not found.
  EXPECT_FALSE(is_one_of(list, 0, "kind"));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
