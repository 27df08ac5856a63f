/*
 * Builds page scores from kept Step 11 inputs, running over a whole document twice with one shared
 * ledger. The ledger's mode is set per pass and its slots per page, both before the page is built.
 */
#include "pipeline/document_pages.hpp"

#include "musicxml/score_builder.hpp"

namespace kyv::pipeline {

musicxml::Score build_step11_page(const Step11Page& page, musicxml::divisi::PageLedger* ledger) {
  return musicxml::build_page_document(page.context, page.streams, page.title, page.octave_shifts, page.senza_misura,
                                       page.percussion, page.sung, ledger);
}

std::vector<std::uint64_t> document_slots(const std::vector<music::VoiceSlot>& streams,
                                          const std::vector<std::size_t>& track_of_staff, std::size_t none) {
  std::vector<std::uint64_t> slots(streams.size(), musicxml::divisi::PageLedger::kNoSlot);
  for (std::size_t i = 0; i < streams.size(); ++i)
    for (const std::optional<std::size_t>& staff : streams[i])
      if (staff && *staff < track_of_staff.size() && track_of_staff[*staff] != none) {
        // The first usable staff wins: with `none` 9, table {4, 7, 9} and staves {empty, 2, 1},
        // staff 2 is passed over and the slot is 7.
        slots[i] = track_of_staff[*staff];
        break;
      }
  return slots;
}

std::vector<musicxml::Score> build_document_scores(const std::vector<Step11Page>& pages,
                                                   musicxml::divisi::PageLedger* pooled) {
  musicxml::divisi::PageLedger ledger;
  std::vector<musicxml::Score> kept;
  kept.reserve(pages.size());
  for (const bool gathering : {true, false}) {
    // Gathering must cover the last page before the first is decided, or early pages would be
    // judged on partial counts.
    ledger.gathering = gathering;
    for (const Step11Page& page : pages) {
      ledger.slots = page.slots;
      musicxml::Score score = build_step11_page(page, &ledger);
      if (!gathering) kept.push_back(std::move(score));
    }
  }
  if (pooled != nullptr) {
    // Drops the last page's slots; whoever builds another page with this ledger sets that page's
    // own first.
    ledger.slots.clear();
    *pooled = std::move(ledger);
  }
  return kept;
}

}  // namespace kyv::pipeline
