#pragma once
// Rows printed over a staff instead of under it: a row over the first staff
// of a system, over the page's first staff, or, on a two-sided page, a second
// language over each inner staff while the row under the staff above is a
// translation. The row-rule stage files such page lines as the staff's words
// and moves the translation rows back among the page lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"
#include "pipeline/page_text/reading/row_rules_enums.hpp"
#include "pipeline/page_text/reading/word_crops.hpp"

namespace kyv::pipeline::page_text {

// (0, over): a line one to three units over the page's first staff, which starts a system.
std::pair<std::size_t, bool> over_first_staff(const std::vector<StaffGeom>& staves,
                                              const std::vector<std::uint8_t>& system_starts, double y, double x);
// (staff, found): the first inner staff a line hangs over as a second-language row.
std::pair<std::size_t, bool> two_sided_staff(const std::vector<StaffGeom>& staves, double y, double x);

RowVerdict line_place_verdict(bool on, bool over);
RowVerdict row_over_other_verdict(bool on, bool over, bool cyrillic_word, double conf);
RowVerdict syllable_verdict(bool on, bool over, bool cyrillic_syllable, bool opens_capital, double conf);
RowVerdict two_sided_verdict(bool on, bool over, bool paired, bool word, bool dynamic, double conf);

struct RowToken {
  double y = 0.0;
  std::string_view text;
};
// At least split.over_word_row_min words of two letters or more under the staff.
bool staff_has_row_under(const std::vector<RowToken>& tokens, double bottom);

struct TwoSidedMark {
  std::size_t staff = 0;
  bool over = false;
};
// Some staff that opens no system carries split.over_word_row_min marks.
bool two_sided_page(const std::vector<std::optional<TwoSidedMark>>& marks,
                    const std::vector<std::uint8_t>& system_starts);

struct DropToken {
  double y = 0.0;
  bool bracket = false;
};
// One flag per token: the tokens of the rows under the staff that are translations.
std::vector<std::uint8_t> rows_to_drop(const std::vector<DropToken>& tokens, double bottom, double unit);

struct RowRuleSwitches {
  bool row_over_other = false;
  bool row_over_page = false;
  bool two_sided = false;
  bool hyphen_tail = false;
  bool hyphen_centred = false;
  bool hyphen_box_padded = false;
  WordCropOptions crops;  // the six word-crop switches; no look
};

// The row-rule stage over the page's reading. Runs when a rule is on and the
// system-start flags are not empty. The page is the lined page in blue,
// green, red order.
void apply_row_rules(const RowRuleSwitches& switches, const std::vector<StaffGeom>& staves,
                     const std::vector<std::uint8_t>& system_starts, const Array3<std::uint8_t>& page,
                     PageTextResult& result);

}  // namespace kyv::pipeline::page_text
