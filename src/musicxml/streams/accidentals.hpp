#pragma once
// Which alteration a head sounds and which accidental is printed before it.
// The decoder reads a lift at every head ("N", "#", "##", "b", "bb"; "." and
// "_" for none) and the sign window says whether ink of a sign stands left of
// it; a sign the ink denied counts as not printed, and the alteration then
// comes from what is in force at the head's place (the step, octave and staff
// within the bar), else from the key.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/base/records.hpp"

namespace kyv::musicxml {

// The values of a symbol's sign_ink: 0 not measured, 1 absent, 2 confirmed.
inline constexpr std::int32_t kSignInkAbsent = 1;
inline constexpr std::int32_t kSignInkConfirmed = 2;

struct SignQuery {
  std::string lift;
  std::int32_t sign_ink = 0;
  char step = 0;                         // 0 when there is none
  std::optional<std::int32_t> key;       // fifths in force
  std::optional<std::int32_t> in_force;  // the alteration already in force at the place
};

// One pitched head of a bar, in time order, chord members next to each other.
struct SignNote {
  std::uint64_t column = 0;  // index of its chord group in the part's group list
  char step = 0;
  std::int32_t octave = 0;  // the octave digit as read, without an octave shift
  std::int32_t staff = 1;
  std::string lift;
  std::int32_t sign_ink = 0;
  std::optional<std::int32_t> key;
  // What the bar before left in force at the place, for a head ending a tie.
  std::optional<std::int32_t> carried;
};

struct BarSignSwitches {
  bool bar_sign_repeat = true;
  bool bar_natural_ink = true;
  bool bar_sign_tie = true;
};

std::optional<std::int32_t> alter_of_lift(const std::string& lift);
std::optional<std::string> accidental_name_of_lift(const std::string& lift);

// The alteration the key gives the step; absent when it leaves it plain.
std::optional<std::int32_t> key_alter(const std::optional<std::int32_t>& key, char step);

SignDecision accidental_of_note(const SignQuery& query);

bool has_printed_sign(const SignNote& note);

// The note's place within its bar: step, octave and staff.
NoteContext::Place place_of(const SignNote& note);

// The head of a place's first column whose denied sign later columns read
// again often enough to count as printed: {index into notes, found}.
std::pair<std::size_t, bool> revived_sign(const std::vector<std::vector<std::size_t>>& columns,
                                          const std::vector<SignNote>& notes);

// One decision per note, in the order of the notes.
std::vector<SignDecision> decide_bar_signs(const std::vector<SignNote>& notes, const BarSignSwitches& switches);

}  // namespace kyv::musicxml
