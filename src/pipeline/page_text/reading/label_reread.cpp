/*
 * Gives a short dotted label that names no part a second reading, limited to the forms the part
 * vocabulary can produce. The first text is filtered by confidence, length, spelling, distance to
 * a form and position on the page. Only a label that passes is recognised again, and the new
 * output is scored against the same list of forms that the distance was measured to.
 */
#include "pipeline/page_text/reading/label_reread.hpp"

#include <algorithm>
#include <numeric>

#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/reading/rec_scoring.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Insertions, deletions and substitutions of one code point.
std::size_t edit_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  // One row of the table is enough: `row[j]` still holds the value for the previous code point of
  // `a` until it is overwritten, and `diagonal` keeps the one before it. "Sl." to "S." costs 1,
  // while "T3." to "T.1" costs 2.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::vector<std::string> label_forms() {
  std::vector<std::string> abbreviations;
  for (const PartCanonRow& row : part_canon_rows()) {
    // Only one-letter ASCII keys of singers count, so instruments and longer names add no forms.
    // Several keys may share an abbreviation, which is then kept once, at its first place.
    if (row.key.size() != 1 || !ascii_letter(row.key[0]) || !is_singer_name(row.name)) continue;
    if (std::find(abbreviations.begin(), abbreviations.end(), row.abbr) == abbreviations.end())
      abbreviations.push_back(row.abbr);
  }
  std::vector<std::string> forms;
  for (const std::string& a : abbreviations)
    for (const char* suffix : {".", ".1", ".2"}) forms.push_back(a + suffix);
  return forms;
}

bool label_reread_place(double x0, double x1, double y, bool beside, const std::vector<StaffGeom>& geoms) {
  // The label may stand up to 1.5 units above or below the staff and reach 0.2 units past its left
  // edge. When this fails or `beside` is false, the place over or under the head is still tried.
  if (beside && std::any_of(geoms.begin(), geoms.end(), [&](const StaffGeom& s) {
        return s.top - 1.5 * s.unit <= y && y <= s.bottom + 1.5 * s.unit && x1 <= s.left + 0.2 * s.unit;
      }))
    return true;
  return head_label_staff(geoms, every_staff, x0, x1, y).has_value();
}

bool label_reread_wanted(std::string_view text, bool beside, const std::vector<StaffGeom>& geoms, double conf,
                         double x0, double x1, double y) {
  const PartsThresholds& t = parts_thresholds();
  if (conf < t.label_reread_min_conf) return false;
  const std::string_view label = trim_spaces_and_tabs(text);
  // The length is in bytes, which equals characters for the labels that get through, as the next
  // test refuses non-ASCII text.
  if (label.empty() || label.size() > t.label_reread_max_chars) return false;
  // The cast matters where `char` is signed: bytes from 0x80 up would be negative there and pass
  // as ASCII.
  if (std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
      std::none_of(label.begin(), label.end(), ascii_letter) || label.back() != '.')
    return false;
  if (!part_name_words(label, false).empty()) return false;
  const std::vector<char32_t> read = code_points(label);
  // Starts one above the limit, so an empty list of forms ends in a refusal.
  std::size_t d = t.label_reread_max_edits + 1;
  for (const std::string& form : label_forms()) d = std::min(d, edit_distance(read, code_points(form)));
  // A distance of 0 means the text already is a form, and a second reading has nothing to mend.
  if (d < 1 || d > t.label_reread_max_edits) return false;
  return label_reread_place(x0, x1, y, beside, geoms);
}

std::optional<LabelReread> reread_label(bool enabled, std::string_view text, bool beside,
                                        const std::vector<StaffGeom>& geoms, const std::vector<std::string>& charset,
                                        const RecogniseAgain& recognise, double conf, double x0, double x1, double y) {
  // The order keeps the extra recogniser run for wanted labels; a disabled re-read returns before
  // the text is examined.
  if (!enabled || !label_reread_wanted(text, beside, geoms, conf, x0, x1, y)) return std::nullopt;
  const std::optional<RecOutput> output = recognise();
  if (!output) return std::nullopt;
  const std::optional<FormScore> best =
      decode_rec_output(output->probabilities, output->steps, output->classes, charset, label_forms());
  // No best form means the caller gets nothing and keeps its first reading.
  if (!best) return std::nullopt;
  return LabelReread{best->form, best->share, best->log_likelihood};
}

}  // namespace kyv::pipeline::page_text
