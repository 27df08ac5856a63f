#pragma once
// The page merge: the MusicXML texts of several pages, in page order, become
// one document. Only its entry checks and the single-page case exist yet; a
// merge of two or more pages fails with a message naming what is missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"

namespace kyv::musicxml {

// The merge's out-record, emptied at entry.
struct MergeReport {
  std::vector<std::string> messages;            // one line per note a pass makes
  std::vector<std::uint64_t> page_part_counts;  // <part> elements of each page
};

// How a page's printed bar numbers stand in the merged document: a code of 0
// to 3 per page.
using BarNumberProvenance = std::int32_t;

// Throws std::runtime_error with a message. One page comes back unchanged.
std::string merge_musicxml_strings(const std::vector<std::string>& pages, MergeReport& report,
                                   const config::MergeOptions& merge, const config::PageTextOptions& page_text,
                                   const config::MusicXmlOptions& musicxml, const config::MergeDiagnostics& merge_diag,
                                   const config::MusicXmlDiagnostics& musicxml_diag,
                                   const std::vector<BarNumberProvenance>& provenance,
                                   const std::vector<bool>* page_breaks,
                                   const std::vector<std::vector<std::uint64_t>>* document_tracks);

}  // namespace kyv::musicxml
