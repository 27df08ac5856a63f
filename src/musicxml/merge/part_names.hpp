#pragma once
// Part names as the page merge weighs them: "Piano (staff 2)" where a
// two-staff part was split, the word that says where a name came from, and
// the keyboard a page braces without naming it. Whether "Sop." on one page
// and "Soprano" on the next agree is music/part_names.hpp's.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv::musicxml::merge {

// "role" and "label" 2, "inferred" 1, anything else 0; trimmed first.
std::uint32_t name_source_rank(std::string_view source);

// The name trimmed, without a trailing " (staff ...)" note: a view into the
// same text.
std::string_view bare_part_name(std::string_view name);

// The bare name is exactly one of "Soprano", "Alto", "Tenor", "Bass".
bool is_voice_name(std::string_view name);
// The bare name is exactly "Pianoforte", "Klavier", "Piano", "Organ" or "Orgue".
bool is_keyboard_name(std::string_view name);

// The brace and bracket spans of one page, in the merged parts' indices.
struct PageConnectors {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> brace_spans;  // (first, last); (i, i) is one two-staff part
  std::vector<std::uint64_t> bracketed;                              // may repeat an index
};

struct InferredName {
  std::uint64_t index = 0;  // a merged part
  std::string name;
  std::string source;

  friend bool operator==(const InferredName&, const InferredName&) = default;
};

// The continued keyboard: a pair of adjacent merged parts (or one part with
// both staves of a brace) that at least `continued_inputs` pages brace, that
// no page brackets and that no page names, is named "Piano", "inferred".
// `names` holds each merged part's trimmed name. Sorted by index.
std::vector<InferredName> infer_keyboard_names(const std::vector<std::string>& names,
                                               const std::vector<PageConnectors>& pages);

}  // namespace kyv::musicxml::merge
