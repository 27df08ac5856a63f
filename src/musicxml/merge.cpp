/*
 * Checks the arguments of a page merge and returns a lone page unchanged; two or more pages end in
 * a runtime_error, as do an empty list and per-page lists of the wrong length.
 */
#include "musicxml/merge.hpp"

#include <stdexcept>

namespace kyv::musicxml {

std::string merge_musicxml_strings(const std::vector<std::string>& pages, MergeReport& report,
                                   const config::MergeOptions&, const config::PageTextOptions&,
                                   const config::MusicXmlOptions&, const config::MergeDiagnostics&,
                                   const config::MusicXmlDiagnostics&,
                                   const std::vector<BarNumberProvenance>& provenance,
                                   const std::vector<bool>* page_breaks,
                                   const std::vector<std::vector<std::uint64_t>>*) {
  // Reset before the checks, so a caller's earlier report is gone even when this throws.
  report = MergeReport{};
  const std::string count = std::to_string(pages.size());
  if (pages.empty()) throw std::runtime_error("Serialization error: no MusicXML pages to merge");
  // An empty list means no provenance was given; otherwise it needs one entry per page. This also
  // binds a single page: one page with two entries throws.
  if (!provenance.empty() && provenance.size() != pages.size())
    throw std::runtime_error("Serialization error: bar-number provenance length " + std::to_string(provenance.size()) +
                             " does not match " + count + " pages");
  // Null and empty both mean that no flags were given.
  if (page_breaks != nullptr && !page_breaks->empty() && page_breaks->size() != pages.size())
    throw std::runtime_error("Serialization error: page-break flag length " + std::to_string(page_breaks->size()) +
                             " does not match " + count + " pages");
  if (pages.size() == 1) return pages.front();
  throw std::runtime_error("the page merge is not built yet: joining " + count +
                           " MusicXML pages into one document (canonical parts, part list, measures) is still missing");
}

}  // namespace kyv::musicxml
