#pragma once
// The page text applied to a page, as the page run asks it. Without page
// text every question gets the answer that adds nothing: no lines, names,
// crops, sung words or captions, no printed number.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "music/symbol.hpp"
#include "music/voice_assembly.hpp"
#include "musicxml/base/records.hpp"
#include "pipeline/page_text/roles/score_text.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text_seams.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {

// The part labels and choir labels Step 11 is handed for the captions read
// over a page's parts.
struct CaptionSpans {
  std::vector<musicxml::PartLabel> part_labels;
  std::vector<std::int64_t> choir_labels;
};

// What the writing of a page's text needs from the page run; the pointers
// refer to the page run's input, which outlives every fragment.
struct AppliedPage {
  PageTextPage page;
  PageShape shape;
  std::vector<HeadPosition> heads;  // the staves' note heads; the shape points at them
  const Array2<std::uint8_t>* notehead_mask = nullptr;
  const Array3<std::uint8_t>* image = nullptr;  // null: no picture to read
  std::string models_dir;
  std::optional<std::filesystem::path> dump_dir;
  double seconds = 0.0;  // spent in the page's page text
};

struct PageTextApplied {
  std::optional<std::int64_t> printed_page;
  std::shared_ptr<AppliedPage> state;  // null without page text

  std::vector<OtherLine> lines_in_band(float y0, float y1) const;
  // Per decoded staff, page order.
  std::vector<std::optional<std::string>> step10_part_names(const std::vector<staff::MultiStaff>& systems) const;
  std::vector<std::size_t> step10_lyric_crops(const std::vector<staff::MultiStaff>& systems) const;
  // The labels of the one-line staves.
  std::vector<std::optional<std::string>> step10_line_names(bool label_form) const;
  // Per decoded staff what the words say about it.
  std::vector<musicxml::SungFlags> sung_voice_slots(const config::PageTextDiagnostics& diagnostics,
                                                    const std::vector<staff::MultiStaff>& systems,
                                                    const std::vector<music::VoiceSlot>& parts) const;
  CaptionSpans caption_spans(const std::vector<staff::MultiStaff>& systems,
                             const std::vector<music::SymbolStream>& streams,
                             const std::vector<music::VoiceSlot>& parts,
                             const std::optional<std::pair<float, float>>& band) const;
};

// The rows of the band of counted systems first..last: midway to the
// neighbouring systems, the page edges at the ends.
std::pair<float, float> fragment_band(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                      std::size_t last, std::size_t page_rows);

// A fragment's MusicXML with the page text of its systems first..last
// applied (the whole page when they are all the systems, else their band);
// without page text it comes back as it went in. The whole page's writers
// read the parts' staff tops (per track, per system) as the page's voice
// map, the one-line staves' unpitched slots and the part records; a band's
// read none of them.
std::string run_page_text_fragment(const config::PageTextOptions& options,
                                   const config::PageTextDiagnostics& diagnostics, std::string fragment_xml,
                                   const PageTextApplied& applied, const std::vector<staff::MultiStaff>& systems,
                                   const std::vector<std::vector<std::optional<double>>>& staff_tops, std::size_t first,
                                   std::size_t last, std::size_t page_rows, const PagePartRecords& parts = {},
                                   const std::optional<UnpitchedSlotMap>& unpitched_slots = std::nullopt);

}  // namespace kyv::pipeline::page_text
