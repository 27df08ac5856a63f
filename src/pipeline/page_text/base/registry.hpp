#pragma once
// The named rules of Substep 11.2. Every rule a caller may ask about stands
// in kRules with its design record, its group and how the page-text options
// switch it; callers ask rule_enabled by name and never test an option for
// a rule themselves, so a rule's switch lives in one place and a misspelt
// name fails loudly. A switched rule reads only its own run option from the
// options record; nothing here looks at the process environment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/run_options.hpp"

namespace kyv::pipeline::page_text {

enum RuleGroup : std::uint32_t { kGroupBind = 0, kGroupRows = 1, kGroupRoles = 2, kGroupDirections = 3 };

struct RuleEntry {
  const char* name;
  const char* adr;  // four digits, or "" for a rule without a design record
  std::uint32_t group;
  bool (*enabled)(const config::PageTextOptions& options);
};

inline constexpr std::size_t kRuleCount = 96;
extern const RuleEntry kRules[kRuleCount];

// The rows of kRules, built once on first use.
const std::vector<RuleEntry>& rules();

// The row named exactly `name` (same bytes, same length), or none.
std::optional<RuleEntry> find_rule(std::string_view name);

// The rule's switch under these options. Throws std::runtime_error
// "unknown Substep 11.2 rule '<name>'; see kRules in page_text/registry" for
// a name that is not in the table.
bool rule_enabled(const config::PageTextOptions& options, std::string_view name);

// "bind", "rows", "roles", "directions"; "rows" for any other number.
std::string_view group_name(std::uint32_t group);

// Whether `text` equals one of `list` byte for byte; false for an empty list.
bool is_one_of(const char* const* list, std::size_t count, std::string_view text);

}  // namespace kyv::pipeline::page_text
