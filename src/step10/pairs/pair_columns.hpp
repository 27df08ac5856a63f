#pragma once
// The pair rules' toolkit: a bar's printed head columns per half with the
// steps they print, the steps and rhythms of one half of a decoded group, the
// alignment of a bar's groups to its columns, and the rules' trace records.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "step10/pairs/pair_model.hpp"

namespace kyv::step10::reask {

// Head indices of one bar and half standing one above the other, in x order.
using HeadColumn = std::vector<std::size_t>;

struct ColumnPitches {
  float x = 0.0f;                   // of the column's first head
  float spacing = 0.0f;             // of that head
  std::vector<std::int32_t> steps;  // ascending, distinct
};

// Per group, the index of the column it is aligned to.
using Alignment = std::vector<std::optional<std::size_t>>;

std::vector<HeadColumn> head_columns(const PairHeads& heads, std::size_t bar, std::size_t half);
std::vector<ColumnPitches> column_pitches(const PairHeads& heads, std::size_t bar, std::size_t half,
                                          std::int32_t base_step);
// Per column: every head of it is grace-sized.
std::vector<bool> grace_columns(const PairHeads& heads, const std::vector<bool>& grace_sized, std::size_t bar,
                                std::size_t half);

// The steps of the half's notes, grace notes too; none without a note of the
// half or when a pitch does not read.
std::optional<std::vector<std::int32_t>> half_steps(const Group& group, std::size_t half);
std::vector<std::pair<std::string, std::string>> half_pitch_pairs(const Group& group, std::size_t half);
std::vector<std::string> half_rhythms(const Group& group, std::size_t half);
// Not empty, and nothing but plain notes of the half.
bool plain_notes_of_half(const Group& group, std::size_t half);
bool holds_plain_note(const Group& group, std::size_t half);

// Longest common subsequence of groups and columns; a tie walks up, dropping a group.
Alignment align_groups(const Groups& groups, const std::vector<ColumnPitches>& columns, std::size_t half);
Groups groups_from(const Groups& groups, std::size_t index);
// The groups written back in order, each a column of its own.
SymbolStream flatten_groups(const Groups& groups);
// The nearest group below j that is empty or holds more than grace notes.
std::optional<std::size_t> previous_main_group(const Groups& groups, std::size_t j);
// Every "upper" position becomes the half's word.
SymbolStream relabel_half(SymbolStream stream, std::size_t half);

// The rung's word; "unusual" past the list.
std::string rung_word(std::initializer_list<const char*> words, std::size_t rung);
// One trace record: compact, keys in byte order, texts escaped.
std::string record_text(const nlohmann::json& record);

}  // namespace kyv::step10::reask
