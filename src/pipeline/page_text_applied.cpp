#include "pipeline/page_text_applied.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/queries.hpp"

namespace kyv::pipeline::page_text {

std::vector<OtherLine> PageTextApplied::lines_in_band(float y0, float y1) const {
  if (!state) return {};
  return entries_in_band(state->page, y0, y1);
}

std::vector<std::optional<std::string>> PageTextApplied::step10_part_names(
    const std::vector<staff::MultiStaff>& systems) const {
  if (!state) return {};
  return page_part_names(state->page, systems);
}

std::vector<std::size_t> PageTextApplied::step10_lyric_crops(const std::vector<staff::MultiStaff>& systems) const {
  if (!state) return {};
  return lyric_token_counts(state->page, systems);
}

std::vector<std::optional<std::string>> PageTextApplied::step10_line_names(bool label_form) const {
  if (!state) return {};
  return text_rows(state->page, label_form);
}

// The sung-staff verdicts come with the part labels (issue 68): none until then.
std::vector<musicxml::SungFlags> PageTextApplied::sung_voice_slots(const config::PageTextDiagnostics&,
                                                                   const std::vector<staff::MultiStaff>&,
                                                                   const std::vector<music::VoiceSlot>&) const {
  return {};
}

// The singer labels come with the part labels (issue 68): none until then.
CaptionSpans PageTextApplied::caption_spans(const std::vector<staff::MultiStaff>&,
                                            const std::vector<music::SymbolStream>&,
                                            const std::vector<music::VoiceSlot>&,
                                            const std::optional<std::pair<float, float>>&) const {
  return {};
}

std::pair<float, float> fragment_band(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                      std::size_t last, std::size_t page_rows) {
  return band_limits(systems, first, last, static_cast<double>(page_rows));
}

std::string run_page_text_fragment(const config::PageTextOptions& options,
                                   const config::PageTextDiagnostics& diagnostics, std::string fragment_xml,
                                   const PageTextApplied& applied, const std::vector<staff::MultiStaff>& systems,
                                   const std::vector<std::vector<std::optional<double>>>&, std::size_t first,
                                   std::size_t last, std::size_t page_rows, const PagePartRecords& parts) {
  if (!applied.state) return fragment_xml;
  AppliedPage& s = *applied.state;
  if (!s.notehead_mask) return fragment_xml;
  const auto t0 = std::chrono::steady_clock::now();
  if (first == 0 && last + 1 >= systems.size()) {
    const double width = s.image ? static_cast<double>(s.image->cols) : 0.0;
    s.page = apply_page_text(options, diagnostics, fragment_xml, std::move(s.page), *s.notehead_mask, s.shape, s.image,
                             width, s.models_dir, parts);
    if (s.dump_dir) write_dump_files(s.page, s.dump_dir->string());
  } else {
    // The page's record serves every band of the page, so it is only read.
    PageTextPage band =
        apply_page_text_band(options, diagnostics, fragment_xml, s.page, *s.notehead_mask, s.shape, systems,
                             s.shape.aux, static_cast<double>(page_rows), first, last, s.models_dir, s.image);
    fragment_xml = std::move(band.musicxml);
  }
  s.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return fragment_xml;
}

}  // namespace kyv::pipeline::page_text
