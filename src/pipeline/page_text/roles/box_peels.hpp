#pragma once
// Box peels: one detector box drawn round two things printed side by side (a
// dynamic run into a syllable, "MFGlory"; a dynamic glued to a dynamic word,
// "pcresc"; a speaker's name and a syllable, "LEADER:Glo-"; a verse number
// and a syllable, "2.Glo-"; a part label and a dynamic, "S. mf") is split
// where the text splits, each half taking a share of the box's x and width
// in proportion to its bytes. Every peel gives one piece (the box as it came)
// or two (the halves, left to right); neither half is ever empty.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"

namespace kyv::pipeline::page_text {

struct BoxPiece {
  std::string text;
  double x = 0.0;  // centre, page px
  double w = 0.0;  // 0 when the box has no width
  bool operator==(const BoxPiece&) const = default;
};

// With dyn_peel_debug each split and each refusal of a capitals run is
// written to standard error ("page-text dyn-peel: ").
std::vector<BoxPiece> peel_dynamic(const config::PageTextDiagnostics& diagnostics, std::string_view text, double x,
                                   double w);
// With speaker_label_debug ("page-text speaker-label: ").
std::vector<BoxPiece> peel_speaker_label(const config::PageTextDiagnostics& diagnostics, std::string_view text,
                                         double x, double w);
// Writes nothing.
std::vector<BoxPiece> peel_prefix(const config::PageTextDiagnostics& diagnostics, std::string_view text, double x,
                                  double w);
std::vector<BoxPiece> split_label_dynamic(std::string_view text, double x, double w);

// The byte where the second half begins.
std::optional<std::size_t> dyn_peel_split(const config::PageTextDiagnostics& diagnostics, std::string_view text);
std::optional<std::size_t> speaker_label_split(const config::PageTextDiagnostics& diagnostics, std::string_view text);
std::optional<std::size_t> verse_number_split(std::string_view text);
// The end of the first half and the start of the second; the blanks between
// belong to neither.
std::optional<std::pair<std::size_t, std::size_t>> label_dynamic_split(std::string_view text);

}  // namespace kyv::pipeline::page_text
