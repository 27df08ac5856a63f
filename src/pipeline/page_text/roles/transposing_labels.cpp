/*
 * Scans the part labels and gives up at the first name that is not a transposing instrument;
 * labels that yield no names neither help nor hinder, and a page without any named part gives
 * false.
 */
#include "pipeline/page_text/roles/transposing_labels.hpp"

#include <string>

#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "score/transpose.hpp"

namespace kyv::pipeline::page_text {

bool labels_name_transposition(const std::vector<OtherLine>& lines) {
  bool result = false;
  for (const OtherLine& line : lines) {
    if (line.role != Role::part_label) continue;
    const std::vector<std::string> names = part_name_words(line.text, false);
    if (names.empty()) continue;
    for (const std::string& name : names)
      if (!score::transpose::transposition_of_word(name)) return false;
    result = true;
  }
  return result;
}

}  // namespace kyv::pipeline::page_text
