#pragma once
// The least-cost pairing, in order, of a stretch's syllables with its
// note-head columns, and the MusicXML syllabic value of each syllable of a
// verse row.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::pipeline::page_text {

struct SyllableAlignment {
  std::size_t column = 0;  // index into the columns given; 0 when unbound
  bool bound = false;
  bool operator==(const SyllableAlignment&) const = default;
};

// Binding costs the distance in staff units, at most `bind.bind_cost_cap`;
// leaving a syllable unbound costs `bind.bind_skip_syl`. Syllables are never
// bound out of order, and on equal costs a syllable stays unbound.
std::vector<SyllableAlignment> align_syllables(const std::vector<double>& columns, const std::vector<double>& syllables,
                                               double unit);

struct SyllabicPair {
  std::string text;      // without its trailing hyphens
  std::string syllabic;  // "single", "begin", "middle" or "end"
  bool operator==(const SyllabicPair&) const = default;
};

std::vector<SyllabicPair> syllabic_values(const std::vector<std::string>& texts);

}  // namespace kyv::pipeline::page_text
