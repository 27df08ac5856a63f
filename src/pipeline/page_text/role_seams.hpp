#pragma once
// Operations of the role ladder and the part naming that the page-text pass
// calls before they are built. Each gives the neutral answer until its issue
// replaces the body here (or moves the declaration, keeping these names):
//   dynamic_of_text, dynamic_code, peel_dynamic, peel_speaker_label,
//   peel_prefix: issue 67 ("Text roles, the role ladder and part-name
//   vocabulary") -- no dynamic, and one piece holding the text as read;
//   label_reread_place, reread_label: issue 68 ("Part labels, the part list,
//   the header and sung staffs") -- no place and no re-read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "pipeline/page_text/recogniser.hpp"
#include "pipeline/page_text/staff_geom.hpp"

namespace kyv::pipeline::page_text {

enum class DynamicKind : std::uint8_t { printed_mark = 0, dynamic_word = 1 };

struct DynamicMark {
  DynamicKind kind = DynamicKind::printed_mark;
  std::string text;  // the matched form, lower case without blanks
};

// The printed dynamic the text reads as. Seam (issue 67): none.
std::optional<DynamicMark> dynamic_of_text(std::string_view text);
// Whether the text reads as a printed mark. Seam (issue 67): false.
bool dynamic_code(std::string_view text);

// A piece of a box's text with its own centre x and width.
struct BoxPiece {
  std::string text;
  double x = 0.0;
  double w = 0.0;
  bool operator==(const BoxPiece&) const = default;
};

// Seams (issue 67): one piece, the text as read at x with width w.
std::vector<BoxPiece> peel_dynamic(const config::PageTextDiagnostics& diagnostics, std::string_view text, double x,
                                   double w);
std::vector<BoxPiece> peel_speaker_label(const config::PageTextDiagnostics& diagnostics, std::string_view text,
                                         double x, double w);
std::vector<BoxPiece> peel_prefix(const config::PageTextDiagnostics& diagnostics, std::string_view text, double x,
                                  double w);

// A constrained re-read of a part label: the chosen form.
struct LabelReread {
  std::string text;
  double share = 0.0;
  double ll = 0.0;  // its log-likelihood
};

// Whether a crop from x0 to x1 at y stands where a part label is re-read.
// Seam (issue 68): false.
bool label_reread_place(double x0, double x1, double y, bool beside, const std::vector<StaffGeom>& geoms);
// The label's re-read against the vocabulary's forms. Seam (issue 68): none,
// without running the recogniser.
std::optional<LabelReread> reread_label(bool enabled, std::string_view text, bool beside,
                                        const std::vector<StaffGeom>& geoms, const std::vector<std::string>& charset,
                                        const RecogniseAgain& recognise, double conf, double x0, double x1, double y);

}  // namespace kyv::pipeline::page_text
