#pragma once
// The page merge: the MusicXML texts of several pages of one piece, in page
// order, become one document. Pure: it keeps no state between calls, takes
// no lock and may run on several threads at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "musicxml/merge/merge_report.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The most parts and staves a page may hold, far above any printed score:
// later passes compare every staff of a page with every other.
inline constexpr std::size_t kMaxPartsPerPage = 512;
inline constexpr std::size_t kMaxStavesPerPage = 512;

// The merged MusicXML text. `bar_number_provenance` is empty or holds one
// code (0 to 3) per page, `page_breaks` is absent, empty or one flag per
// page, `document_tracks` absent or one row of tracks per page. Every page is
// read, and one that is not a partwise MusicXML score within the limits
// above is refused; a single page that reads comes back byte for byte.
// Throws std::runtime_error with a message beginning "Serialization error: ".
std::string merge_pages(const std::vector<std::string>& pages, MergeReport& report,
                        const config::MergeOptions& merge_options, const config::MusicXmlOptions& musicxml_options,
                        const config::MergeDiagnostics& merge_diagnostics,
                        const config::MusicXmlDiagnostics& musicxml_diagnostics,
                        const std::vector<std::int32_t>& bar_number_provenance,
                        const std::optional<std::vector<bool>>& page_breaks,
                        const std::optional<std::vector<std::vector<std::uint64_t>>>& document_tracks);

// The parts and staves of a page against the limits above, and each part's
// declared staves against kMaxStavesPerPart: the reason it is refused, or an
// empty text.
std::string page_limit_problem(const xml::Element& root);

// The merged document's text: the XML declaration, the root and a line feed.
std::string merged_text(const xml::Element& root);

}  // namespace kyv::musicxml::merge
