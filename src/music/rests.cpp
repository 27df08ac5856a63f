/*
 * Turns lengths into rest tokens by taking the longest table entry that fits until nothing
 * remains. rests_for tries the plain table, then the extended one, then a filtered copy of it; gap
 * filling and the re-spelling of long bar rests both go through it. A length that cannot be
 * spelled makes the whole result absent, so callers get no partly converted stream.
 */
#include "music/rests.hpp"

#include <algorithm>

namespace kyv::music {

namespace {

EncodedSymbol rest_symbol(const std::string& token) { return EncodedSymbol(token, EMPTY, EMPTY, EMPTY, EMPTY); }

std::vector<RestEntry> build_table(bool extended) {
  std::vector<RestEntry> table;
  for (std::int64_t v : {1, 2, 4, 8, 16, 32, 64}) add_rest_values(table, v, 2);
  if (extended) {
    for (std::int64_t v : {3, 5, 6, 10, 12, 128}) add_rest_values(table, v, 2);
    for (std::int64_t v : {7, 11, 13, 18, 20, 21, 22, 24, 26, 28, 30, 34, 36, 40, 48, 56, 96})
      add_rest_values(table, v, 0);
  }
  // Sorting puts equal lengths side by side for unique, which keeps the first of them. As the sort
  // is stable, a token added earlier wins, so the powers of two up to 64 go before the tuplet
  // values.
  std::stable_sort(table.begin(), table.end(),
                   [](const RestEntry& a, const RestEntry& b) { return a.length > b.length; });
  table.erase(std::unique(table.begin(), table.end(),
                          [](const RestEntry& a, const RestEntry& b) { return a.length == b.length; }),
              table.end());
  return table;
}

}  // namespace

void add_rest_values(std::vector<RestEntry>& table, std::int64_t value, std::int64_t max_dots) {
  for (std::int64_t k = 0; k <= max_dots; ++k) {
    const std::string text = std::to_string(value) + std::string(std::size_t(k), '.');
    const Fraction length = Duration(Fraction(1, value), k, 1, 1, value).length;
    const std::optional<Duration> read = parse_duration(text);
    // A token enters the table only if parse_duration reads it back as the same length.
    if (length > 0 && read && read->length == length) table.push_back({length, "rest_" + text});
  }
}

const std::vector<RestEntry>& rest_table(bool extended) {
  static const std::vector<RestEntry> plain = build_table(false);
  static const std::vector<RestEntry> wide = build_table(true);
  return extended ? wide : plain;
}

// The table must be sorted longest first, since the first entry that fits is taken: 5/8 becomes
// rest_2 and rest_8. A length of 0 or less gives an empty stream here, not an absent one.
std::optional<SymbolStream> spell_rests(std::int64_t a, std::int64_t b, const std::vector<RestEntry>& table) {
  SymbolStream out;
  Fraction remainder(a, b);
  if (remainder > kMaxRestLength) return std::nullopt;
  while (remainder.num > 0) {
    const auto entry =
        std::find_if(table.begin(), table.end(), [&](const RestEntry& e) { return e.length <= remainder; });
    if (entry == table.end()) return std::nullopt;
    out.push_back(rest_symbol(entry->token));
    remainder -= entry->length;
  }
  return out;
}

std::optional<SymbolStream> rests_for(std::int64_t a, std::int64_t b) {
  const Fraction length(a, b);
  if (length <= 0 || length > kMaxRestLength) return std::nullopt;
  // The plain table fails on 1/3, for example: 1/4, 1/16 and 1/64 leave 1/192, shorter than its
  // shortest rest.
  if (auto plain = spell_rests(a, b, rest_table(false))) return plain;
  const std::vector<RestEntry>& extended = rest_table(true);
  if (auto spelled = spell_rests(a, b, extended)) return spelled;
  // Greedy can take a long tuplet value that strands the remainder; values
  // whose denominators divide b cannot.
  std::vector<RestEntry> filtered;
  for (const RestEntry& e : extended)
    if (b % e.length.den == 0) filtered.push_back(e);
  return spell_rests(a, b, filtered);
}

std::optional<SymbolStream> fill_gaps_with_rests(const std::vector<TimedSymbol>& records) {
  SymbolStream out;
  for (const TimedSymbol& r : records) {
    // The gap lies before the symbol, so its rests go out first; a record without a symbol adds
    // only rests.
    if (r.time > 0) {
      std::optional<SymbolStream> rests = rests_for(r.time.num, r.time.den);
      if (!rests) return std::nullopt;
      out.insert(out.end(), rests->begin(), rests->end());
    }
    if (r.symbol) out.push_back(*r.symbol);
  }
  return out;
}

bool fit_bar_rest(const SymbolStream& bar, std::int64_t n, std::int64_t d, SymbolStream& out) {
  if (bar.empty()) return true;
  const EncodedSymbol* only = nullptr;
  std::size_t timed = 0;
  for (const EncodedSymbol& s : bar)
    if (is_note_or_rest(s)) {
      only = &s;
      ++timed;
    }
  bool respell = timed == 1 && is_rest_token(only->rhythm) && only->rhythm != "rest_0";
  if (respell) {
    const std::optional<Fraction> length = length_of(*only);
    // In 3/4 a lone rest_1 passes this test and becomes a dotted half rest, while a lone rest_2 is
    // neither a whole long nor longer than the bar and stays.
    respell = length && (*length >= 1 || *length > Fraction(n, d));
  }
  if (!respell) {
    out.insert(out.end(), bar.begin(), bar.end());
    return true;
  }
  // Signatures go ahead of the new rests wherever they stood in the bar, and the first bar symbol
  // goes last. Other symbols of a respelled bar are dropped.
  for (const EncodedSymbol& s : bar)
    if (is_clef_token(s.rhythm) || is_key_signature_token(s.rhythm) || is_time_signature_token(s.rhythm))
      out.push_back(s);
  std::optional<SymbolStream> rests = rests_for(n, d);
  if (!rests) return false;
  out.insert(out.end(), rests->begin(), rests->end());
  const auto bar_symbol = std::find_if(bar.begin(), bar.end(), is_bar_symbol);
  if (bar_symbol != bar.end()) out.push_back(*bar_symbol);
  return true;
}

std::optional<SymbolStream> fit_systems_to_length(const SymbolStream& stream, std::int64_t n, std::int64_t d) {
  if (n <= 0) return stream;
  SymbolStream out;
  SymbolStream bar;
  const auto close = [&] {
    const bool ok = fit_bar_rest(bar, n, d, out);
    bar.clear();
    return ok;
  };
  for (const EncodedSymbol& s : stream) {
    if (is_newline(s)) {
      if (!close()) return std::nullopt;
      out.push_back(s);
      continue;
    }
    bar.push_back(s);
    // The bar symbol is pushed before closing so that it ends its own bar. A newline right after
    // it closes an empty bar, which adds nothing.
    if (is_bar_symbol(s) && !close()) return std::nullopt;
  }
  if (!close()) return std::nullopt;
  return out;
}

}  // namespace kyv::music
