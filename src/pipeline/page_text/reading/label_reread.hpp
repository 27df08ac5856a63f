#pragma once
// A second reading of a short, dotted part label that names no part ("Sl.",
// "T3."): the recogniser chooses once more, among the label forms the
// vocabulary can produce only, and the chosen form is kept when it is sure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/reading/recogniser.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// A constrained re-read of a part label: the chosen form.
struct LabelReread {
  std::string text;
  double share = 0.0;
  double ll = 0.0;  // its log-likelihood
  bool operator==(const LabelReread&) const = default;
};

// Each one-letter singer abbreviation followed by ".", ".1" and ".2", in the
// vocabulary's row order.
std::vector<std::string> label_forms();

// Whether a crop from x0 to x1 at y stands where a part label is re-read:
// beside a staff's left edge (when `beside`) or over or under its head.
bool label_reread_place(double x0, double x1, double y, bool beside, const std::vector<StaffGeom>& geoms);

// Whether the first reading is a sure, short, dotted label that names no
// part, one edit from a label form, at a label's place.
bool label_reread_wanted(std::string_view text, bool beside, const std::vector<StaffGeom>& geoms, double conf,
                         double x0, double x1, double y);

// The label's re-read against the forms; none when not wanted, not
// `enabled`, or not sure enough. `recognise` runs only for a wanted crop.
std::optional<LabelReread> reread_label(bool enabled, std::string_view text, bool beside,
                                        const std::vector<StaffGeom>& geoms, const std::vector<std::string>& charset,
                                        const RecogniseAgain& recognise, double conf, double x0, double x1, double y);

}  // namespace kyv::pipeline::page_text
