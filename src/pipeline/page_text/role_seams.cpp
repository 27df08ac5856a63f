/*
 * Switches the label re-read off: the place test returns false and the re-read an empty optional
 * for all arguments, without calling the given recogniser.
 */
#include "pipeline/page_text/role_seams.hpp"

namespace kyv::pipeline::page_text {

bool label_reread_place(double, double, double, bool, const std::vector<StaffGeom>&) { return false; }

std::optional<LabelReread> reread_label(bool, std::string_view, bool, const std::vector<StaffGeom>&,
                                        const std::vector<std::string>&, const RecogniseAgain&, double, double, double,
                                        double) {
  return std::nullopt;
}

}  // namespace kyv::pipeline::page_text
