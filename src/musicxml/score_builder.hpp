#pragma once
// Step 11 of a page: its decoded staves become its score. The builder sets
// the title and defaults, makes one part per decoded staff through the
// measure assembly, applies the choral part rules, adds the part groups,
// repairs voltas, appends the percussion parts, runs the repair chain, numbers
// pickup measures from 0 and sets the measure widths. The order of the steps
// is part of the behaviour: later steps read what earlier ones wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "musicxml/streams/divisi.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The page's beat type: that of the first time-signature token of the page
// when it reads as a positive number after its '/'; none otherwise.
std::optional<std::int64_t> page_beat_type(const std::vector<music::SymbolStream>& staves);

// Two bracketed staves without a lower-position symbol and without a brace
// are sung as a choral bracket pair.
bool bracket_pair_mode(const std::vector<music::SymbolStream>& staves, const PartSymbols& symbols);

// The longest run (the first of equal ones) of two or more consecutive
// bracketed staves, as a bracket group.
std::optional<PartGroup> bracket_group_candidate(std::size_t staff_count, const PartSymbols& symbols);

// Inserts a group before the first whose first part is later, or equal with
// an earlier last part: groups stay by first ascending, last descending.
void insert_group(std::vector<PartGroup>& groups, const PartGroup& group);
// The same order for a whole list, stable among equal groups.
void sort_groups(std::vector<PartGroup>& groups);

// When every part opens with a pickup, all measures are numbered by their
// position from "0"; otherwise nothing changes.
void number_from_pickup(std::vector<Part>& parts);

// The score of one page. `percussion` and `sung` are left out when empty;
// `ledger` is the document's, or none for a lone page.
Score build_score(const GeneratorContext& context, const std::vector<music::SymbolStream>& staves,
                  const std::string& title, const std::vector<StaffTrack>& tracks, std::optional<bool> senza_misura,
                  const std::optional<std::vector<music::SymbolStream>>& percussion,
                  const std::optional<std::vector<SungFlags>>& sung, divisi::PageLedger* ledger);

// The entry: one track per clef octave change, then build_score.
Score build_page_document(const GeneratorContext& context, const std::vector<music::SymbolStream>& staves,
                          const std::string& title, const std::optional<std::vector<std::int32_t>>& clef_octaves,
                          std::optional<bool> senza_misura,
                          const std::optional<std::vector<music::SymbolStream>>& percussion,
                          const std::optional<std::vector<SungFlags>>& sung, divisi::PageLedger* ledger = nullptr);

}  // namespace kyv::musicxml
