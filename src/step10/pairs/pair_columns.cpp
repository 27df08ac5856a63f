/*
 * Compares the printed heads of one half of a fused pair with the decoded symbol groups of that
 * half. Heads are gathered into columns by x, columns and groups are both reduced to sorted lists
 * of distinct pitch steps, and align_groups matches the two sequences in order. The remaining
 * helpers test, cut, join and relabel groups, or turn results into text. Nothing here keeps state
 * between calls.
 */
#include "step10/pairs/pair_columns.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "step10/base/pitch_steps.hpp"

namespace kyv::step10::reask {

std::vector<HeadColumn> head_columns(const PairHeads& heads, std::size_t bar, std::size_t half) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < heads.heads.size(); ++i)
    if (heads.heads[i].bar == bar && heads.heads[i].lower == (half == kLower)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return heads.heads[a].x < heads.heads[b].x; });
  std::vector<HeadColumn> columns;
  for (const std::size_t i : order) {
    const PairHead& h = heads.heads[i];
    // Measured from the column's first head, not its latest, so a column cannot creep sideways.
    // With a spacing of 20, heads at 100, 108 and 116 give two columns: 108 joins 100, but 116 is
    // 16 away from 100 and starts its own.
    if (!columns.empty() && std::fabs(h.x - heads.heads[columns.back().front()].x) <= 0.5f * h.spacing)
      columns.back().push_back(i);
    else
      columns.push_back({i});
  }
  return columns;
}

std::vector<ColumnPitches> column_pitches(const PairHeads& heads, std::size_t bar, std::size_t half,
                                          std::int32_t base_step) {
  std::vector<ColumnPitches> out;
  for (const HeadColumn& c : head_columns(heads, bar, half)) {
    ColumnPitches p;
    p.x = heads.heads[c.front()].x;
    p.spacing = heads.heads[c.front()].spacing;
    // Adding base_step puts head positions on the scale of pitch_step, which align_groups relies
    // on when it compares them with half_steps.
    for (const std::size_t i : c) p.steps.push_back(base_step + heads.heads[i].position);
    std::sort(p.steps.begin(), p.steps.end());
    // unique only removes neighbours, hence the sort first. Two heads on one step count once, as
    // in half_steps, so that the sizes can be compared.
    p.steps.erase(std::unique(p.steps.begin(), p.steps.end()), p.steps.end());
    out.push_back(std::move(p));
  }
  return out;
}

// One flag per column, in the order of head_columns. A column is grace only if all its heads are,
// and a head beyond the end of grace_sized counts as full size.
std::vector<bool> grace_columns(const PairHeads& heads, const std::vector<bool>& grace_sized, std::size_t bar,
                                std::size_t half) {
  std::vector<bool> out;
  for (const HeadColumn& c : head_columns(heads, bar, half))
    out.push_back(
        std::all_of(c.begin(), c.end(), [&](std::size_t i) { return i < grace_sized.size() && grace_sized[i]; }));
  return out;
}

std::optional<std::vector<std::int32_t>> half_steps(const Group& group, std::size_t half) {
  std::vector<std::int32_t> steps;
  for (const music::EncodedSymbol& s : group) {
    if (!is_half_note(s, half)) continue;
    const std::optional<std::int32_t> step = pitch_step(s.pitch);
    // One note without a readable step gives up the whole group, since a shorter list could match
    // the wrong column.
    if (!step) return std::nullopt;
    steps.push_back(*step);
  }
  if (steps.empty()) return std::nullopt;
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  return steps;
}

std::vector<std::pair<std::string, std::string>> half_pitch_pairs(const Group& group, std::size_t half) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const music::EncodedSymbol& s : group)
    if (is_half_note(s, half)) out.emplace_back(s.pitch, s.lift);
  // Sorted but with duplicates kept, so two groups with the same notes compare equal in whatever
  // order they were decoded.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> half_rhythms(const Group& group, std::size_t half) {
  std::vector<std::string> out;
  for (const music::EncodedSymbol& s : group)
    if (is_half_note(s, half)) out.push_back(s.rhythm);
  std::sort(out.begin(), out.end());
  return out;
}

// Asks this of every symbol in the group and is false for an empty one; holds_plain_note is
// content with a single such symbol.
bool plain_notes_of_half(const Group& group, std::size_t half) {
  return !group.empty() && std::all_of(group.begin(), group.end(),
                                       [half](const auto& s) { return is_plain_note(s) && in_half(s, half); });
}

bool holds_plain_note(const Group& group, std::size_t half) {
  return std::any_of(group.begin(), group.end(),
                     [half](const auto& s) { return is_plain_note(s) && in_half(s, half); });
}

Alignment align_groups(const Groups& groups, const std::vector<ColumnPitches>& columns, std::size_t half) {
  const std::size_t m = groups.size(), n = columns.size();
  std::vector<std::optional<std::vector<std::int32_t>>> steps;
  for (const Group& g : groups) steps.push_back(half_steps(g, half));
  const auto matches = [&](std::size_t g, std::size_t c) {
    if (!steps[g] || steps[g]->size() != columns[c].steps.size()) return false;
    // Each step may be off by one: 28 and 30 match a column of 29 and 30, but not one of 30 and
    // 30.
    for (std::size_t k = 0; k < steps[g]->size(); ++k)
      if (std::abs((*steps[g])[k] - columns[c].steps[k]) > 1) return false;
    return true;
  };
  // Cell (i, j) holds the most matches possible between the first i groups and the first j columns
  // without crossing. Row 0 and column 0 stay 0 as the base.
  std::vector<std::size_t> table((m + 1) * (n + 1), 0);
  const auto at = [n](std::size_t i, std::size_t j) { return i * (n + 1) + j; };
  for (std::size_t i = 1; i <= m; ++i)
    for (std::size_t j = 1; j <= n; ++j) {
      std::size_t v = std::max(table[at(i - 1, j)], table[at(i, j - 1)]);
      if (matches(i - 1, j - 1)) v = std::max(v, table[at(i - 1, j - 1)] + 1);
      table[at(i, j)] = v;
    }
  Alignment out(m);
  std::size_t i = m, j = n;
  while (i > 0 && j > 0) {
    // Walks back from the full table and takes a match wherever it accounts for the count. If two
    // groups fit a single column, the later one gets it.
    if (matches(i - 1, j - 1) && table[at(i, j)] == table[at(i - 1, j - 1)] + 1) {
      out[i - 1] = j - 1;
      --i, --j;
    } else if (table[at(i - 1, j)] < table[at(i, j - 1)]) {
      --j;
    } else {
      // On a tie the group is skipped and the column stays free for an earlier group.
      --i;
    }
  }
  return out;
}

Groups groups_from(const Groups& groups, std::size_t index) {
  // Without this check an index past the end would form an invalid iterator.
  if (index >= groups.size()) return {};
  return Groups(groups.begin() + static_cast<std::ptrdiff_t>(index), groups.end());
}

SymbolStream flatten_groups(const Groups& groups) {
  SymbolStream out;
  for (const Group& g : groups) append_group(out, g, false);
  return out;
}

std::optional<std::size_t> previous_main_group(const Groups& groups, std::size_t j) {
  // Starts at the group before j, with j capped to the size; for j = 0 the loop does not run. An
  // empty group counts as a main group, and only groups made wholly of grace notes are passed
  // over.
  for (std::size_t k = std::min(j, groups.size()); k-- > 0;) {
    const Group& g = groups[k];
    if (g.empty() || std::any_of(g.begin(), g.end(), [](const auto& s) { return !is_grace_note(s); })) return k;
  }
  return std::nullopt;
}

SymbolStream relabel_half(SymbolStream stream, std::size_t half) {
  if (half == kUpper) return stream;
  for (music::EncodedSymbol& s : stream)
    if (s.position == "upper") s.position = half_name(half);
  return stream;
}

std::string rung_word(std::initializer_list<const char*> words, std::size_t rung) {
  // A rung beyond the list gives a fallback word instead of reading past its end.
  return rung < words.size() ? std::data(words)[rung] : "unusual";
}

std::string record_text(const nlohmann::json& record) { return core::json_text(record); }

}  // namespace kyv::step10::reask
