/*
 * Pairs syllables with note-head columns by dynamic programming and, separately, derives each
 * syllable's syllabic value from its hyphens. align_syllables fills a cost table with the move
 * that led to each cell, then walks those moves back from the cheapest end.
 */
#include "pipeline/page_text/lyrics/syllable_align.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

enum class Move : std::uint8_t { none, unbound, skip, bind };

}  // namespace

std::vector<SyllableAlignment> align_syllables(const std::vector<double>& columns, const std::vector<double>& syllables,
                                               double unit) {
  const std::size_t n = syllables.size(), m = columns.size();
  if (n == 0) return {};
  // Without columns each syllable comes back unbound.
  if (m == 0) return std::vector<SyllableAlignment>(n);
  const BindThresholds& t = bind_thresholds();
  const double inf = std::numeric_limits<double>::infinity();
  // A staff without a usable unit measures in millionths of a pixel, as
  // the verse rows do.
  const double u = unit > 1e-6 ? unit : 1e-6;
  const std::size_t w = m + 1;
  // Cell (i, j) holds the least cost for the first i syllables using the first j columns. Row 0 is
  // free, so columns before the first syllable cost nothing.
  std::vector<double> cost((n + 1) * w, inf);
  std::vector<Move> move((n + 1) * w, Move::none);
  for (std::size_t j = 0; j <= m; ++j) cost[j] = 0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 0; j <= m; ++j) {
      double& cell = cost[i * w + j];
      Move& how = move[i * w + j];
      // Comparisons are strict, so the move tried first wins a tie: unbound, then skip, then bind.
      if (cost[(i - 1) * w + j] + t.bind_skip_syl < cell) {
        cell = cost[(i - 1) * w + j] + t.bind_skip_syl;
        how = Move::unbound;
      }
      if (j == 0) continue;
      if (cost[i * w + j - 1] < cell) {
        cell = cost[i * w + j - 1];
        how = Move::skip;
      }
      double d = std::abs(syllables[i - 1] - columns[j - 1]) / u;
      if (!(d < t.bind_cost_cap)) d = t.bind_cost_cap;  // a position that is not a number too
      if (cost[(i - 1) * w + j - 1] + d < cell) {
        cell = cost[(i - 1) * w + j - 1] + d;
        how = Move::bind;
      }
    }
  }
  std::size_t end = 0;
  // On equal costs the leftmost end is kept.
  for (std::size_t j = 1; j <= m; ++j)
    if (cost[n * w + j] < cost[n * w + end]) end = j;
  std::vector<SyllableAlignment> out(n);
  // Column 0 has only unbound moves, so j cannot drop below 0 before i reaches 0.
  for (std::size_t i = n, j = end; i > 0;) {
    switch (move[i * w + j]) {
      case Move::skip:
        --j;
        break;
      case Move::bind:
        out[i - 1] = {j - 1, true};
        --i;
        --j;
        break;
      default:
        --i;
        break;
    }
  }
  return out;
}

std::vector<SyllabicPair> syllabic_values(const std::vector<std::string>& texts) {
  std::vector<SyllabicPair> out;
  out.reserve(texts.size());
  bool before = false;
  for (const std::string& text : texts) {
    const bool h = !text.empty() && text.back() == '-';
    // The hyphens of this text and the one before decide: "A-", "ve-", "Ma" give begin, middle,
    // end.
    const char* value = h ? (before ? "middle" : "begin") : (before ? "end" : "single");
    std::string bare = text;
    while (!bare.empty() && bare.back() == '-') bare.pop_back();
    out.push_back({std::move(bare), value});
    before = h;
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
