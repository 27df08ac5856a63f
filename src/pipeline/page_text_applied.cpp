#include "pipeline/page_text_applied.hpp"

namespace kyv::pipeline::page_text {

std::vector<OtherLine> PageTextApplied::lines_in_band(float, float) const { return {}; }

std::vector<std::optional<std::string>> PageTextApplied::step10_part_names(
    const std::vector<staff::MultiStaff>&) const {
  return {};
}

std::vector<std::size_t> PageTextApplied::step10_lyric_crops(const std::vector<staff::MultiStaff>&) const { return {}; }

std::vector<std::optional<std::string>> PageTextApplied::step10_line_names(bool) const { return {}; }

std::vector<musicxml::SungFlags> PageTextApplied::sung_voice_slots(const config::PageTextDiagnostics&,
                                                                   const std::vector<staff::MultiStaff>&,
                                                                   const std::vector<music::VoiceSlot>&) const {
  return {};
}

CaptionSpans PageTextApplied::caption_spans(const std::vector<staff::MultiStaff>&,
                                            const std::vector<music::SymbolStream>&,
                                            const std::vector<music::VoiceSlot>&,
                                            const std::optional<std::pair<float, float>>&) const {
  return {};
}

std::pair<float, float> fragment_band(const std::vector<staff::MultiStaff>&, std::size_t, std::size_t,
                                      std::size_t page_rows) {
  return {0.0f, static_cast<float>(page_rows)};
}

std::string run_page_text_fragment(const config::PageTextOptions&, const config::PageTextDiagnostics&,
                                   std::string fragment_xml, const PageTextApplied&,
                                   const std::vector<staff::MultiStaff>&,
                                   const std::vector<std::vector<std::optional<double>>>&, std::size_t, std::size_t,
                                   std::size_t) {
  return fragment_xml;
}

}  // namespace kyv::pipeline::page_text
