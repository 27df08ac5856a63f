#pragma once
// Unmarked triplets: bars that last too long because their triplets are not
// marked, respelled so that they last the bar length, whole or hand by hand.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "music/groups.hpp"
#include "music/triplets_enums.hpp"

namespace kyv::music {

struct MeasureFill {
  Bar groups;  // the whole bar, every group in its place
  TripletRung rung = TripletRung::unmarked;
};

// The bar respelled to last exactly n/d, by the first rung that answers.
// `relaxed` allows rung 2 and threes whose tokens differ but last alike.
std::optional<MeasureFill> fill_measure(const Bar& bar, std::int64_t n, std::int64_t d, bool relaxed);

// The length of a symbol made from this rhythm token alone.
std::optional<Fraction> token_length(const std::string& rhythm);
// The rhythm of the group's shortest timed member; the first of equals.
std::optional<std::string> shortest_rhythm(const ChordGroup& group);
// An even written value v as v + v/2 (note_8 as note_12), marked as a hidden
// tuplet; anything else unchanged.
EncodedSymbol triplet_spelling(const EncodedSymbol& symbol);
// The timed groups, three at a time, read as triplets.
bool reads_as_triplet_groups(std::span<const ChordGroup> run, bool relaxed);
// Some group holds a rest and a note of one voice lasting alike.
bool rest_doubles_note(std::span<const ChordGroup> run);
// Every member spelled as the group's shortest rhythm takes its triplet spelling.
ChordGroups respell_as_triplets(ChordGroups run);
// The bar with the groups at these indices respelled; none when a rest doubles
// a note among them.
std::optional<Bar> respell_chosen_groups(const Bar& bar, const std::vector<std::size_t>& indices);

// The members of one hand ("upper" or "lower") of a bar.
struct HandPart {
  ChordGroups groups;                // non-empty groups only
  std::vector<std::size_t> indices;  // the bar's group each came from
};

struct RespelledGroups {
  ChordGroups groups;
  std::vector<std::string> lines;
};

// "upper" then "lower", each when a timed note or rest of the bar carries it.
std::vector<std::string> hands_of_measure(const Bar& bar);
HandPart hand_of_measure(const Bar& bar, const std::string& hand);
// The hand's members of the indexed groups take the respelled members in order.
void put_hand_back(Bar& bar, const std::vector<std::size_t>& indices, const std::string& hand,
                   const ChordGroups& respelled);

// `bar_length` when positive, else the voice's middle bar length; `chosen`
// (null for every bar) names the bars that may be respelled.
RespelledGroups respell_measures(ChordGroups groups, const std::optional<Fraction>& bar_length, bool group_run,
                                 bool hand_fills, const std::vector<bool>* chosen);

// The comparison key of a bar: every member's five tokens, "|"-joined and
// ended by ";". Chord grouping takes no part.
std::string bar_text(const Bar& bar);
// One flag per bar of `second`: no bar of `first` with the same text is left
// to match it (each bar of `first` matches once).
std::vector<bool> new_bar_flags(const SymbolStream& first, const SymbolStream& second);
// The bars a senza-misura cut made new, offered to the respelling; the lines
// begin "senza_cut: ".
StreamWithLines respell_senza_bars(const SymbolStream& uncut, SymbolStream cut, const config::CleanupOptions& options);

}  // namespace kyv::music
