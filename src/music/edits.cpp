/*
 * Edits the articulation, position and rhythm tokens of single symbols. Articulation edits split
 * the token with articulation_parts, change the list and join it again with "_", while EMPTY and
 * NONOTE are treated as having no parts. The rhythm edit replaces just the number inside the
 * token, and rhythm_needs_normalising runs that same edit to see whether the token would change.
 */
#include "music/edits.hpp"

#include <algorithm>

namespace kyv::music {

std::string join_articulations(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '_';
    out += names[i];
  }
  return out;
}

std::string join_sorted_articulations(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // std::unique merges neighbours only, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return join_articulations(names);
}

EncodedSymbol with_articulations(const EncodedSymbol& symbol, const std::vector<std::string>& names) {
  EncodedSymbol copy = symbol;
  // Returning here keeps an unsorted articulation in its own order.
  if (names.empty()) return copy;
  std::vector<std::string> list;
  if (symbol.articulation != NONOTE && symbol.articulation != EMPTY) list = articulation_parts(symbol.articulation);
  list.insert(list.end(), names.begin(), names.end());
  copy.articulation = join_sorted_articulations(std::move(list));
  return copy;
}

std::pair<std::vector<std::string>, EncodedSymbol> with_articulation_list(const EncodedSymbol& symbol,
                                                                          const std::vector<std::string>& names,
                                                                          bool all) {
  EncodedSymbol copy = symbol;
  // NONOTE comes back as NONOTE; it is not turned into EMPTY.
  if (symbol.articulation == EMPTY || symbol.articulation == NONOTE) return {{}, std::move(copy)};
  std::vector<std::string> parts = articulation_parts(symbol.articulation);
  if (all) {
    copy.articulation = EMPTY;
    return {std::move(parts), std::move(copy)};
  }
  std::vector<std::string> taken;
  std::vector<std::string> kept;
  // Order and repeats survive in both lists: taking "a" from "a_b_a" gives {a, a} and leaves "b".
  for (std::string& part : parts)
    (std::find(names.begin(), names.end(), part) != names.end() ? taken : kept).push_back(std::move(part));
  copy.articulation = kept.empty() ? EMPTY : join_articulations(kept);
  return {std::move(taken), std::move(copy)};
}

EncodedSymbol with_upper_position(const EncodedSymbol& symbol) {
  EncodedSymbol copy = symbol;
  if (copy.position == "lower") copy.position = "upper";
  return copy;
}

EncodedSymbol with_normalised_rhythm(const EncodedSymbol& symbol) {
  EncodedSymbol copy = symbol;
  const std::string& rhythm = symbol.rhythm;
  if (!is_note_token(rhythm) && !is_rest_token(rhythm)) return copy;
  const std::size_t cut = rhythm.find('_');
  if (cut == std::string::npos) return copy;
  const std::string_view value = std::string_view(rhythm).substr(cut + 1);
  const std::optional<LeadingNumber> number = read_leading_number(value);
  // A value without leading digits, or with a number beyond 64 bits, stays as it is.
  if (!number) return copy;
  const std::int64_t n = number->value;
  std::int64_t plain;
  // The first factor that matches decides: 12 / 3 * 2 = 8, 20 / 5 * 4 = 16, 28 / 7 * 4 = 16. Bare
  // 3, 5 and 7 are left alone. Dividing before multiplying is exact here and cannot overflow.
  if (n % 3 == 0 && n != 3) {
    plain = n / 3 * 2;
  } else if (n % 5 == 0 && n != 5) {
    plain = n / 5 * 4;
  } else if (n % 7 == 0 && n != 7) {
    plain = n / 7 * 4;
  } else {
    return copy;
  }
  // The text after the digits is carried over, so "note_12." becomes "note_8.".
  copy.rhythm = rhythm.substr(0, cut + 1) + std::to_string(plain) + std::string(value.substr(number->digits));
  copy.hidden_tuplet = false;
  return copy;
}

bool rhythm_needs_normalising(const EncodedSymbol& symbol) {
  // Compares the rhythm alone; a cleared hidden_tuplet does not count as a change.
  return with_normalised_rhythm(symbol).rhythm != symbol.rhythm;
}

std::string symbol_text(const EncodedSymbol& s) {
  return s.rhythm + ' ' + s.pitch + ' ' + s.lift + ' ' + s.articulation + ' ' + s.position;
}

}  // namespace kyv::music
