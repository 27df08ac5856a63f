#pragma once
// Operations of the part naming that the page-text pass calls before they are
// built. Each gives the neutral answer until its issue replaces the body here
// (or moves the declaration, keeping these names):
//   label_reread_place, reread_label: issue 68 ("Part labels, the part list,
//   the header and sung staffs") -- no place and no re-read.
// The dynamic tests and the box peels the pass calls live in text_tests.hpp
// and box_peels.hpp, included here for the pass's callers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "pipeline/page_text/box_peels.hpp"
#include "pipeline/page_text/recogniser.hpp"
#include "pipeline/page_text/staff_geom.hpp"
#include "pipeline/page_text/text_tests.hpp"

namespace kyv::pipeline::page_text {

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
