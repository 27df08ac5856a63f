/*
 * Counts a part's staves, picks one label for each part and cleans up its text. Names are built
 * part by part, so the list has the order and length of the score's parts, and a chosen label
 * passes through the tidying step before it is stored.
 */
#include "musicxml/streams/part_labels.hpp"

#include <algorithm>
#include <variant>

namespace kyv::musicxml {

int staff_count(const Part& part) {
  int count = 1;
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements) {
      if (const Note* n = std::get_if<Note>(&e)) count = std::max(count, static_cast<int>(n->staff));
      if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->staves)
        count = std::max(count, static_cast<int>(*a->staves));
    }
  return count;
}

std::vector<std::string> part_names_from_labels(const Score& score, const std::vector<PartLabel>& labels) {
  std::vector<std::string> names;
  names.reserve(score.parts.size());
  for (std::size_t i = 0; i < score.parts.size(); ++i) {
    std::string name;
    if (staff_count(score.parts[i]) == 1) {
      // A label belongs to part i when its staff number equals i. The first match in label order
      // wins, so a later duplicate is ignored.
      const auto label = std::find_if(labels.begin(), labels.end(), [i](const PartLabel& l) {
        return l.staff == i && !l.text.empty() && l.singers.empty();
      });
      if (label != labels.end()) name = tidy_part_name(label->text);
    }
    names.push_back(std::move(name));
  }
  return names;
}

// Only ASCII letters change case; other bytes are copied and still count as the start of a word.
// The blank written after a '.' keeps a following space from doubling: "s.a. TENOR" becomes "S. A.
// Tenor".
std::string tidy_part_name(std::string_view text) {
  std::string out;
  bool word_start = true;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      word_start = true;
    } else if (c == '.') {
      out += ". ";
      word_start = true;
    } else {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      if (word_start && lower)
        out += static_cast<char>(c - 'a' + 'A');
      else if (!word_start && upper)
        out += static_cast<char>(c - 'A' + 'a');
      else
        out += c;
      word_start = false;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace kyv::musicxml
