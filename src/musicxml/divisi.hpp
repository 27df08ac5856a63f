#pragma once
// The Divisi Split's records: the texture counts of one staff, the ledger
// that pools them over the pages of a document, and the request a part's
// measure assembly carries from the score builder.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "config/run_options.hpp"
#include "musicxml/score.hpp"

namespace kyv::musicxml::divisi {

struct TextureCounts {
  std::uint64_t events = 0;
  std::uint64_t duet = 0;
  std::uint64_t pair = 0;
  std::uint64_t twodur = 0;
  std::uint64_t stack = 0;
  std::uint64_t wide = 0;
  std::uint64_t wide_twodur = 0;
  std::uint64_t contradicting = 0;
  std::uint64_t multi = 0;
  std::uint64_t held_events = 0;
  std::uint64_t held_pairs = 0;
  std::uint64_t held_wide = 0;
  std::uint64_t held_stacks = 0;

  friend bool operator==(const TextureCounts&, const TextureCounts&) = default;
};

// The counts of the upper half (or staff 1) and of the lower half (or staff 2).
struct LedgerEntry {
  std::array<TextureCounts, 2> halves;

  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

struct PageLedger {
  static constexpr std::uint64_t kNoSlot = std::numeric_limits<std::uint64_t>::max();

  std::map<std::uint64_t, LedgerEntry> entries;  // by document slot, created zeroed on first use
  std::vector<std::uint64_t> slots;              // per part of the page being built
  bool gathering = false;                        // the first pass: counts only
};

// What the score builder hands one part's measure assembly.
struct DivisiRequest {
  std::uint64_t slot = PageLedger::kNoSlot;  // the part's half of a choral bracket pair (0, 1), or none
  LedgerEntry* counts = nullptr;             // a counts block the builder owns, or none
  bool gather = false;                       // add this part's counts and decide nothing
  std::uint8_t* result = nullptr;            // receives whether the part was split
};

// Bits of the flag word.
inline constexpr std::uint32_t kSole = 1u << 0;
inline constexpr std::uint32_t kSung = 1u << 8;
inline constexpr std::uint32_t kAbove = 1u << 16;
inline constexpr std::uint32_t kFused = 1u << 24;

// Decides whether the part's stacked notes are two singers and, if so,
// rewrites its measures as their voices; true when a measure was split.
// `whole_len` is the part's divisions per whole note; `half` is kNoSlot for a
// part that is no half of a pair. Of the options, the split reads its eight
// switches, from divisi_held_line to divisi_by_stem.
bool split_divisi(std::vector<Measure>& measures, std::int64_t whole_len, std::uint32_t flags, std::uint64_t half,
                  LedgerEntry* counts, bool gathering, bool debug, const config::MusicXmlOptions& switches);

}  // namespace kyv::musicxml::divisi
