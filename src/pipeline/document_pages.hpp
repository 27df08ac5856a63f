#pragma once
// Step 11 over the pages of one document: each page's inputs kept after its
// decode, every page written twice with one Divisi Split ledger, first to
// pool each staff line's texture counts by document slot, then to decide
// and keep the scores.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "music/voice_assembly.hpp"
#include "musicxml/streams/divisi.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::pipeline {

// What Step 11 reads of one decoded page.
struct Step11Page {
  musicxml::GeneratorContext context;
  std::vector<music::SymbolStream> streams;  // one per part track
  std::string title;
  std::vector<std::int32_t> octave_shifts;
  bool senza_misura = false;
  std::optional<std::vector<music::SymbolStream>> percussion;
  std::optional<std::vector<musicxml::SungFlags>> sung;
  std::vector<std::uint64_t> slots;  // per stream: its document slot, or PageLedger::kNoSlot
};

// The page's score; the ledger is given inside a document only.
musicxml::Score build_step11_page(const Step11Page& page, musicxml::divisi::PageLedger* ledger);

// Per stream, the first track number other than `none` that the track table
// (one entry per page staff) gives for the staves the stream was made of.
std::vector<std::uint64_t> document_slots(const std::vector<music::VoiceSlot>& streams,
                                          const std::vector<std::size_t>& track_of_staff, std::size_t none);

// The gathering pass, whose scores are dropped, then the deciding pass,
// whose scores are returned in page order. When `pooled` is given it gets
// the ledger afterwards, set to decide, so that a page written again later
// can be judged on the same counts.
std::vector<musicxml::Score> build_document_scores(const std::vector<Step11Page>& pages,
                                                   musicxml::divisi::PageLedger* pooled = nullptr);

}  // namespace kyv::pipeline
