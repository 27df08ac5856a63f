#include "pipeline/page_text/role_seams.hpp"

namespace kyv::pipeline::page_text {

std::optional<DynamicMark> dynamic_of_text(std::string_view) { return std::nullopt; }

bool dynamic_code(std::string_view text) {
  const std::optional<DynamicMark> mark = dynamic_of_text(text);
  return mark && mark->kind == DynamicKind::printed_mark;
}

std::vector<BoxPiece> peel_dynamic(const config::PageTextDiagnostics&, std::string_view text, double x, double w) {
  return {{std::string(text), x, w}};
}

std::vector<BoxPiece> peel_speaker_label(const config::PageTextDiagnostics&, std::string_view text, double x,
                                         double w) {
  return {{std::string(text), x, w}};
}

std::vector<BoxPiece> peel_prefix(const config::PageTextDiagnostics&, std::string_view text, double x, double w) {
  return {{std::string(text), x, w}};
}

bool label_reread_place(double, double, double, bool, const std::vector<StaffGeom>&) { return false; }

std::optional<LabelReread> reread_label(bool, std::string_view, bool, const std::vector<StaffGeom>&,
                                        const std::vector<std::string>&, const RecogniseAgain&, double, double, double,
                                        double) {
  return std::nullopt;
}

}  // namespace kyv::pipeline::page_text
