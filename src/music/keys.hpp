#pragma once
// Key signatures: names and fifths, the steps a key alters, and which of a
// page's key-signature readings stay, are replaced by the page's key or go.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/groups.hpp"

namespace kyv::music {

// "CM", "F#M", "CbM" ...; an unknown name warns on standard error and gives 0.
int key_fifths(const std::string& name);
std::optional<std::string> key_name(int fifths);
// Sharps alter F C G D A E B in that order, flats B E A D G C F.
bool key_alters_step(int fifths, char step);
// "#" or "b" when the key alters the step.
std::optional<std::string> key_accidental(int fifths, char step);

// The value of a "keySignature_" token, read like std::stoi.
std::optional<std::int32_t> key_signature_value(const EncodedSymbol& symbol);

struct KeySignatureSighting {
  std::uint64_t system = 0;
  std::uint64_t voice = 0;
  std::string token;
  bool at_head = false;  // no note or rest of the voice before it in its system

  friend bool operator==(const KeySignatureSighting&, const KeySignatureSighting&) = default;
};

enum class KeySignatureAction : std::int32_t { keep = 0, replace = 1, remove = 2 };

struct KeySignatureEdit {
  KeySignatureAction action = KeySignatureAction::keep;
  std::string token;  // the replacement

  friend bool operator==(const KeySignatureEdit&, const KeySignatureEdit&) = default;
};

// One edit per sighting. Pages with fewer than three distinct head keys, or a
// tie for the most frequent key, are left alone; a key agreed by the last two
// or more systems is a key change and stays.
std::vector<KeySignatureEdit> plan_key_signature_edits(const std::vector<KeySignatureSighting>& sightings,
                                                       std::uint64_t systems, std::uint64_t voices);

// Across the voices of a page, when they have as many systems each.
std::vector<SymbolStream> agree_key_signatures(std::vector<SymbolStream> streams);
// Between the two hands of one voice; groups emptied by a removal go.
ChordGroups agree_hand_key_signatures(ChordGroups groups);

}  // namespace kyv::music
