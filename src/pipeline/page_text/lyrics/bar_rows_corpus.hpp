#pragma once
// A saved binding case: one bar row as the binding met it, the lyrics it is
// expected to file and why the case exists, as one JSON document. A case is
// replayed by binding its row into an empty map and comparing the maps.
#include <string>
#include <string_view>

#include "pipeline/page_text/lyrics/binding.hpp"

namespace kyv::pipeline::page_text {

struct CorpusCase {
  BarRow row;  // without its result: no binding, no pair slots
  LyricMap expect;
  std::string why;
};

// Indented by two blanks per level, doubles in their shortest exact form,
// then a line feed. "slots" is written only when it differs from the number
// of notes.
std::string write_bar_rows_case(const CorpusCase& corpus_case);

// Throws std::runtime_error for a document without "row" and for a note id
// that is not [part, measure, index]; the JSON library's errors for text that
// does not parse and for values of the wrong type.
CorpusCase read_bar_rows_case(std::string_view text);

}  // namespace kyv::pipeline::page_text
