/*
 * Re-reads staves whose bars do not last as long as their meter, by forcing near-miss rhythm
 * tokens in a second decode. reask_page first cuts each staff into bars and lets the staves of a
 * system correct one another's claims, then reask_one_staff picks swaps per claim, decodes once
 * with them all forced, and judges old bars against new. Decoder row numbers tie it together:
 * symbols, bars, runner-ups and forced steps all refer to the same step. Claims have to be settled
 * for the whole page before the staves are worked on, and streams are replaced only after the last
 * staff has been judged.
 */
#include "step10/decode/reask.hpp"

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/median.hpp"
#include "music/bar_spans.hpp"
#include "music/stream_bars.hpp"
#include "par/pool.hpp"
#include "step10/base/thresholds.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10::reask {
namespace {

using music::Fraction;
using music::SymbolStream;

// Always with the slash, also over 1.

// The length of the first bar the bar measure makes of the symbols.
std::optional<Fraction> measured_length(const SymbolStream& symbols) {
  // Empty when the symbols make no bar, which fits() then counts as a miss.
  const std::optional<music::StreamBar> bar = music::bar_of_symbols(symbols);
  if (!bar) return std::nullopt;
  return bar->length;
}

bool fits(const SymbolStream& symbols, const Fraction& expected) {
  const std::optional<Fraction> length = measured_length(symbols);
  return length && *length == expected;
}

// Whether position i of the bar may take its step's runner-up.
const StaffDecoder::RunnerUp* usable_runner_up(const SymbolStream& bar_symbols,
                                               const std::vector<std::uint64_t>& bar_indices, std::size_t i,
                                               const std::vector<StaffDecoder::RunnerUp>& runner_ups) {
  // The indices of a bar are decoder steps, and the runner-ups are stored one per step, so the
  // step is the lookup key, not the position i within the bar.
  const std::uint64_t step = bar_indices[i];
  if (step >= runner_ups.size()) return nullptr;
  const StaffDecoder::RunnerUp& up = runner_ups[step];
  // The margin is how far the runner-up trailed the written token, in thousandths of a logit: 1200
  // means 1.2. A larger margin than the threshold means the decoder was too sure of its first
  // choice to be asked again.
  if (up.margin > step10_reask_thresholds().max_gap) return nullptr;
  const std::string& written = bar_symbols[i].rhythm;
  const int kind = rhythm_kind(written);
  // A note may only become another note and a rest another rest, so a swap changes duration
  // without turning sound into silence. A runner-up equal to the written token would force what is
  // already there.
  if (kind == 0 || rhythm_kind(up.token) != kind || up.token == written) return nullptr;
  return &up;
}

}  // namespace

std::string Record::to_json() const {
  nlohmann::json j = nlohmann::json::object();
  j["asks"] = nlohmann::json::array();
  for (const Ask& a : asks) {
    nlohmann::json o = {{"bar", a.bar}, {"gap", a.gap}, {"rhythm", a.rhythm}, {"step", a.step}, {"was", a.was}};
    // Written only for asks that came as a pair, so a single-step ask has no "rung" key.
    if (a.two) o["rung"] = "two";
    j["asks"].push_back(std::move(o));
  }
  j["claims"] = nlohmann::json::array();
  for (const Claim& c : claims)
    j["claims"].push_back({{"bar", c.bar},
                           {"expected", music::fraction_with_slash(c.expected)},
                           {"found", music::fraction_with_slash(c.found)}});
  j["staff"] = staff;
  // Without a second decode the verdict still holds its default rung, which is kept; null stops
  // the log from reporting a success that never took place.
  if (!asked) {
    j["verdict"] = nullptr;
  } else {
    nlohmann::json v = {{"rung", std::string(rung_name(verdict.rung))}};
    switch (verdict.rung) {
      case Rung::kept:
        v["mended"] = verdict.mended;
        break;
      case Rung::bars_moved:
        v["after"] = verdict.after;
        v["before"] = verdict.before;
        break;
      case Rung::mends_nothing:
        break;
      case Rung::breaks:
        v["bar"] = verdict.bar;
        break;
    }
    j["verdict"] = std::move(v);
  }
  // The object's keys are kept sorted, which is ascending byte order.
  return core::json_text(j);
}

// Cuts one staff's symbols at the bar line tokens and measures each piece. The two lists run in
// parallel: indices[i] belongs to symbols[i] and travels with it into its bar, so a later change
// can be traced to a decoder step.
std::vector<Bar> split_bars(const SymbolStream& symbols, const std::vector<std::uint64_t>& indices) {
  std::vector<Bar> bars;
  SymbolStream open;
  std::vector<std::uint64_t> open_indices;
  const auto close = [&] {
    // The fields are filled by position and three of them are flags, so a changed order in Bar
    // would still compile and silently swap their meaning. A piece that measures as no bar is
    // dropped, together with its indices.
    if (const std::optional<music::StreamBar> b = music::bar_of_symbols(open))
      bars.push_back({b->length, b->has_notes, b->has_bar_line, b->has_time_signature, open_indices});
    open.clear();
    open_indices.clear();
  };
  const std::size_t n = std::min(symbols.size(), indices.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A line break is neither part of a bar nor an end of one; its index is left out too, which
    // keeps the two open lists the same length.
    if (symbols[i].rhythm == "newline") continue;
    open.push_back(symbols[i]);
    open_indices.push_back(indices[i]);
    // The bar line is added before closing, so it belongs to the bar it ends.
    if (music::is_bar_line_token(symbols[i].rhythm)) close();
  }
  // Symbols after the last bar line still form a bar, one that is not closed.
  close();
  return bars;
}

// Stand-alone indices 0, 1, 2 and so on, for a stream that did not come with decoder steps.
std::vector<std::uint64_t> positions_of(const SymbolStream& symbols) {
  std::vector<std::uint64_t> out(symbols.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
  return out;
}

// Groups the bars into sections at time signatures, takes each section's median length as its
// meter, and claims the bars that differ. The meter comes from the lengths read, not from the
// printed signature. With lengths 1, 1, 3/4, 1, 1 and enough bars for a meter, the meter is 1 and
// the third bar is claimed as 3/4 against 1.
std::vector<Claim> bars_off_meter(const std::vector<Bar>& bars, bool first_system, bool last_system) {
  std::vector<std::size_t> taking;
  std::vector<std::size_t> section_of;
  std::size_t section = 0;
  for (std::size_t b = 0; b < bars.size(); ++b) {
    // A leftover with neither notes nor a bar line, such as symbols trailing the last bar, has no
    // length worth comparing.
    if (!bars[b].timed && !bars[b].closed) continue;
    // A signature on the first bar taken opens no new section, since section 0 has no bars before
    // it. Signatures on the first and fourth of five bars give sections 0, 0, 0, 1, 1.
    if (!taking.empty() && bars[b].time_signature) ++section;
    taking.push_back(b);
    section_of.push_back(section);
  }
  // Section numbers start at 0, hence the plus one; with no bars taken there are no sections at
  // all.
  std::vector<std::optional<Fraction>> meters(taking.empty() ? 0 : section + 1);
  const std::uint64_t min_bars = step10_reask_thresholds().min_bars_for_a_meter;
  for (std::size_t s = 0; s < meters.size(); ++s) {
    std::vector<Fraction> lengths;
    for (std::size_t k = 0; k < taking.size(); ++k)
      if (section_of[k] == s && bars[taking[k]].length > 0) lengths.push_back(bars[taking[k]].length);
    // Too few bars leave the section without a meter, and none of its bars can then be claimed on
    // the staff's own evidence.
    if (lengths.size() < min_bars) continue;
    meters[s] = upper_median(std::move(lengths));
  }
  std::vector<Claim> claims;
  for (std::size_t k = 0; k < taking.size(); ++k) {
    const std::optional<Fraction>& meter = meters[section_of[k]];
    const Fraction& length = bars[taking[k]].length;
    // Bars of zero length did not vote for the meter but are compared with it, so a closed bar
    // read as empty can be claimed.
    if (!meter || length == *meter) continue;
    const bool first = k == 0;
    const bool last = k + 1 == taking.size();
    // An overlong opening bar is no upbeat and falls through to the claim. First and last count
    // among the bars taken, so a skipped leftover does not hide the true last bar.
    if (first && first_system) {
      if (length < *meter) continue;  // an upbeat
    } else if (last && last_system && length < *meter) {
      continue;  // a closing bar may be short
    }
    claims.push_back({taking[k], length, *meter});
  }
  return claims;
}

std::vector<std::vector<Claim>> system_claims(const std::vector<std::vector<Bar>>& bars,
                                              std::vector<std::vector<Claim>> claims, bool first_system,
                                              bool last_system) {
  // A lone staff has nothing to be compared with, and claims must match the staves one to one
  // because both are indexed by staff below.
  if (bars.size() < 2 || claims.size() != bars.size()) return claims;
  const std::size_t n = bars.front().size();
  for (const std::vector<Bar>& staff : bars) {
    // Bar b must mean the same moment in each staff. One staff with a missing or extra bar line
    // would shift the columns, so the claims are then returned as they came.
    if (staff.size() != n) return claims;
    for (std::size_t b = 0; b < n; ++b)
      if (staff[b].closed != bars.front()[b].closed) return claims;
  }

  // The system's meter: the length its bars hold most often, when no other
  // is held as often (a median of a short system's bars can be one misread).
  music::LengthTally tally;
  for (const std::vector<Bar>& staff : bars)
    for (const Bar& bar : staff)
      if (bar.timed && bar.length > 0) ++tally[bar.length];
  std::optional<music::Fraction> meter = music::most_frequent_longest(tally, 2);
  const std::size_t most = meter ? tally.at(*meter) : 0;
  // A tie leaves the system without a meter: ten bars of 1 and ten of 3/4 prove neither. Inner
  // bars then gain no new claim, though claims the other staves contradict are still dropped.
  if (std::count_if(tally.begin(), tally.end(), [&](const auto& t) { return t.second == most; }) > 1) meter.reset();

  for (std::size_t b = 0; b < n; ++b) {
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const Bar& own = bars[i][b];
      // A bar without notes here says nothing about its length, so any claim it has stays as it
      // is.
      if (!own.timed) continue;
      std::optional<music::Fraction> agreed;
      bool agree = true;
      for (std::size_t j = 0; j < bars.size() && agree; ++j) {
        if (j == i) continue;
        // All the other staves must have notes in this bar and give one common length; a single
        // dissenter or silent staff ends the vote. With staves at 3/4, 1 and 1, the first is
        // outvoted by an agreed 1, while the second sees 3/4 and 1 and learns nothing.
        if (!bars[j][b].timed || (agreed && *agreed != bars[j][b].length)) agree = false;
        agreed = bars[j][b].length;
      }
      if (!agree || !agreed) continue;
      std::vector<Claim>& mine = claims[i];
      const auto at = std::find_if(mine.begin(), mine.end(), [&](const Claim& c) { return c.bar == b; });
      if (own.length == *agreed) {
        // The whole system reads this bar so: its staff's own meter is off.
        if (at != mine.end()) mine.erase(at);
        continue;
      }
      const bool edge = (b == 0 && first_system) || (b + 1 == n && last_system);
      // At the outer edges of the music a short bar may be genuine, so only a bar longer than the
      // others agree on is claimed there. Elsewhere the agreed length must also be the system's
      // meter, or two staves sharing a misreading could overrule a correct third. Skipping leaves
      // an existing claim standing.
      if (edge ? own.length < *agreed : !meter || *agreed != *meter) continue;
      // A bar holds one claim at most, so an existing one is given the new target instead of being
      // joined by a second.
      if (at != mine.end())
        at->expected = *agreed;
      else
        mine.push_back({b, own.length, *agreed});
    }
  }
  // New claims were appended behind the staff's own, so bar order has to be restored.
  for (std::vector<Claim>& mine : claims)
    std::sort(mine.begin(), mine.end(), [](const Claim& a, const Claim& b) { return a.bar < b.bar; });
  return claims;
}

int rhythm_kind(const std::string& token) {
  if (token.starts_with("note_")) return 1;
  if (token.starts_with("rest_") && !token.ends_with("m")) return 2;
  return 0;
}

// Seeks for each claim the single swap that gives the bar its expected length, trying each usable
// runner-up on a copy. A bar read as 7/8 with 1 expected is mended by an eighth whose runner-up is
// a quarter: 7/8 - 1/8 + 1/4 = 1. Symbols and indices must be those the bars were split from.
std::vector<Ask> reask_staff(const std::vector<Claim>& claims, const std::vector<Bar>& bars,
                             const SymbolStream& symbols, const std::vector<std::uint64_t>& indices,
                             const std::vector<StaffDecoder::RunnerUp>& runner_ups, bool two_steps) {
  std::unordered_map<std::uint64_t, std::size_t> position_of;
  for (std::size_t p = 0; p < std::min(symbols.size(), indices.size()); ++p) position_of.emplace(indices[p], p);

  std::vector<Ask> asks;
  for (const Claim& claim : claims) {
    if (claim.bar >= bars.size()) continue;
    const Bar& bar = bars[claim.bar];
    SymbolStream bar_symbols;
    for (const std::uint64_t index : bar.indices)
      if (const auto it = position_of.find(index); it != position_of.end()) bar_symbols.push_back(symbols[it->second]);

    std::optional<std::size_t> best;
    const StaffDecoder::RunnerUp* best_up = nullptr;
    const std::size_t n = std::min(bar_symbols.size(), bar.indices.size());
    for (std::size_t i = 0; i < n; ++i) {
      const StaffDecoder::RunnerUp* up = usable_runner_up(bar_symbols, bar.indices, i, runner_ups);
      if (up == nullptr) continue;
      SymbolStream copy = bar_symbols;
      copy[i].rhythm = up->token;
      if (!fits(copy, claim.expected)) continue;
      // The closest runner-up wins; the strict comparison leaves a tie with the earlier step.
      if (best_up == nullptr || up->margin < best_up->margin) {
        best = i;
        best_up = up;
      }
    }
    if (best) {
      asks.push_back(
          {claim.bar, bar.indices[*best], bar_symbols[*best].rhythm, best_up->token, best_up->margin, false});
      continue;
    }
    // Pairs are tried only after every single swap has failed, so the smaller change is preferred
    // even if its margin is larger.
    if (!two_steps) continue;
    std::vector<Ask> pair = two_step_asks(claim.bar, claim.expected, bar_symbols, bar.indices, runner_ups);
    asks.insert(asks.end(), pair.begin(), pair.end());
  }
  return asks;
}

// Tests all pairs of usable steps on copies of the bar. Single swaps are not tried here, as the
// caller has already ruled them out.
std::vector<Ask> two_step_asks(std::uint64_t bar, const Fraction& expected, const SymbolStream& bar_symbols,
                               const std::vector<std::uint64_t>& bar_indices,
                               const std::vector<StaffDecoder::RunnerUp>& runner_ups) {
  const std::size_t n = std::min(bar_symbols.size(), bar_indices.size());
  std::vector<const StaffDecoder::RunnerUp*> ups(n);
  for (std::size_t i = 0; i < n; ++i) ups[i] = usable_runner_up(bar_symbols, bar_indices, i, runner_ups);

  std::optional<std::pair<std::size_t, std::size_t>> best;
  std::int64_t best_max = 0, best_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (ups[i] == nullptr) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (ups[j] == nullptr) continue;
      SymbolStream copy = bar_symbols;
      copy[i].rhythm = ups[i]->token;
      copy[j].rhythm = ups[j]->token;
      if (!fits(copy, expected)) continue;
      const std::int64_t larger = std::max(ups[i]->margin, ups[j]->margin);
      const std::int64_t sum = ups[i]->margin + ups[j]->margin;
      // The pair is ranked by its less likely swap, then by the sum. Margins 300 and 300 beat 100
      // and 400, since 300 is below 400, although their sum of 600 exceeds 500. A full tie keeps
      // the earlier pair.
      if (!best || larger < best_max || (larger == best_max && sum < best_sum)) {
        best = {i, j};
        best_max = larger;
        best_sum = sum;
      }
    }
  }
  if (!best) return {};
  std::vector<Ask> asks;
  for (const std::size_t p : {best->first, best->second})
    asks.push_back({bar, bar_indices[p], bar_symbols[p].rhythm, ups[p]->token, ups[p]->margin, true});
  return asks;
}

// Decides in a fixed order: a changed bar count, then newly broken bars, then the number of claims
// mended. Claims refer to bars by number, so nothing can be compared once the count differs. One
// mended claim is enough to keep the reading, even if others remain.
Verdict judge_reading(const std::vector<Bar>& before, const std::vector<Bar>& after, const std::vector<Claim>& claims,
                      bool first_system, bool last_system) {
  Verdict v;
  if (before.size() != after.size()) {
    v.rung = Rung::bars_moved;
    v.before = before.size();
    v.after = after.size();
    return v;
  }
  const std::vector<Claim> was = bars_off_meter(before, first_system, last_system);
  const std::vector<Claim> now = bars_off_meter(after, first_system, last_system);
  const auto has = [](const std::vector<Claim>& list, std::uint64_t bar) {
    return std::any_of(list.begin(), list.end(), [&](const Claim& c) { return c.bar == bar; });
  };
  for (const Claim& c : now) {
    // Bars already off in the first reading are not held against the new one, including those
    // whose claim the system's other staves removed.
    if (!has(claims, c.bar) && !has(was, c.bar)) {
      v.rung = Rung::breaks;
      v.bar = c.bar;
      return v;
    }
  }
  // A claim at the staff's own meter is mended when the bar no longer misses
  // it; one at its system's length, when the bar lasts that length.
  std::uint64_t mended = 0;
  for (const Claim& c : claims) {
    const bool own = std::any_of(was.begin(), was.end(), [&](const Claim& w) { return w == c; });
    // A claim found in the staff's own list was made against its own median, which may itself have
    // moved in the new reading, so the fresh list decides. A claim from the system has a fixed
    // target length instead.
    if (own ? !has(now, c.bar) : c.bar < after.size() && after[c.bar].length == c.expected) ++mended;
  }
  if (mended > 0) {
    v.rung = Rung::kept;
    v.mended = mended;
  } else {
    v.rung = Rung::mends_nothing;
  }
  return v;
}

IndexedReading reading_of_rows(const std::vector<StaffDecoder::TokenRow>& rows) {
  IndexedReading out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Markers are skipped but r still counts them, so a symbol's step remains its row number.
    // Renumbering here would force tokens at the wrong steps.
    if (is_sequence_marker(rows[r])) continue;
    out.symbols.emplace_back(rows[r].rhythm, rows[r].pitch, rows[r].lift, rows[r].articulation, rows[r].position);
    out.steps.push_back(r);
  }
  return out;
}

StaffResult reask_one_staff(std::uint64_t staff, const std::optional<StaffDecoder::Kept>& kept, bool first_system,
                            bool last_system, const ForcedDecode& decode, bool two_steps,
                            const std::optional<std::vector<Claim>>& given) {
  if (!kept) return std::nullopt;
  const IndexedReading first = reading_of_rows(kept->reading.rows);
  const std::vector<Bar> bars = split_bars(first.symbols, first.steps);
  // An empty given list is an answer too: the system has cleared this staff, and its own median is
  // not consulted again.
  std::vector<Claim> claims = given ? *given : bars_off_meter(bars, first_system, last_system);
  if (claims.empty()) return std::nullopt;

  Record record;
  record.staff = staff;
  record.asks = reask_staff(claims, bars, first.symbols, first.steps, kept->reading.runner_ups, two_steps);
  record.claims = std::move(claims);
  // Claims without a usable swap are still recorded, with asked left false and no stream.
  if (record.asks.empty()) return std::make_pair(std::move(record), std::optional<music::SymbolStream>());

  std::vector<StaffDecoder::Forced> forced;
  for (const Ask& a : record.asks) forced.push_back({static_cast<std::int64_t>(a.step), a.rhythm});
  // All asks of the staff go into one decode and are judged together, so a bar broken anywhere
  // discards the mended ones as well. Tokens after a forced step can change too, which is why the
  // whole staff is split and judged anew.
  IndexedReading again = reading_of_rows(decode(*kept, forced));
  const std::vector<Bar> new_bars = split_bars(again.symbols, again.steps);
  record.asked = true;
  record.verdict = judge_reading(bars, new_bars, record.claims, first_system, last_system);
  std::optional<music::SymbolStream> stream;
  if (record.verdict.rung == Rung::kept) stream = std::move(again.symbols);
  return std::make_pair(std::move(record), std::move(stream));
}

}  // namespace kyv::step10::reask

namespace kyv::step10 {

void reask_page(const std::vector<staff::MultiStaff>& systems,
                const std::vector<std::optional<StaffDecoder::Kept>>& kept, const reask::ForcedDecode& decode,
                std::vector<music::SymbolStream>& streams, bool two_steps) {
  // The system of every staff, in page order.
  std::vector<std::size_t> system_of;
  // Staves are numbered straight through the page, and kept and streams use that same numbering.
  for (std::size_t s = 0; s < systems.size(); ++s)
    for (std::size_t k = 0; k < systems[s].staves.size(); ++k) system_of.push_back(s);
  const std::size_t last = systems.empty() ? 0 : systems.size() - 1;

  // Each staff's claims against its system's other staves, from the
  // readings the re-ask starts from.
  std::vector<std::optional<std::vector<reask::Claim>>> given(kept.size());
  for (std::size_t start = 0, s = 0; s < systems.size(); start += systems[s].staves.size(), ++s) {
    const std::size_t end = std::min(start + systems[s].staves.size(), kept.size());
    // Systems with fewer than two staves in range get no given list, so their staves fall back on
    // their own meter.
    if (end <= start + 1) continue;
    std::vector<std::vector<reask::Bar>> bars;
    std::vector<std::vector<reask::Claim>> own;
    for (std::size_t i = start; i < end; ++i) {
      const music::SymbolStream none;
      // A staff without a kept reading still votes through its current stream, though it cannot be
      // re-asked itself. The empty stream stands in when there is none, and is declared here so
      // that the reference outlives its use.
      const music::SymbolStream& stream = i < streams.size() ? streams[i] : none;
      const reask::IndexedReading reading = kept[i] ? reask::reading_of_rows(kept[i]->reading.rows)
                                                    : reask::IndexedReading{stream, reask::positions_of(stream)};
      bars.push_back(reask::split_bars(reading.symbols, reading.steps));
      own.push_back(reask::bars_off_meter(bars.back(), s == 0, s == last));
    }
    std::vector<std::vector<reask::Claim>> claims = reask::system_claims(bars, std::move(own), s == 0, s == last);
    for (std::size_t i = start; i < end; ++i) given[i] = std::move(claims[i - start]);
  }
  const std::vector<reask::StaffResult> results =
      par::map_ordered_limited(kept.size(), kept.size(), [&](std::size_t i) {
        // A staff beyond the listed systems counts as neither first nor last, so its short outer
        // bars get no allowance.
        const bool placed = i < system_of.size();
        const bool first_system = placed && system_of[i] == 0;
        const bool last_system = placed && system_of[i] == last;
        return reask::reask_one_staff(i, kept[i], first_system, last_system, decode, two_steps, given[i]);
      });
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) continue;
    log_line("reask: " + results[i]->first.to_json());
    if (results[i]->second && i < streams.size()) streams[i] = *results[i]->second;
  }
}

void reask_page(const std::vector<staff::MultiStaff>& systems,
                const std::vector<std::optional<StaffDecoder::Kept>>& kept, const StaffDecoder& decoder,
                std::vector<music::SymbolStream>& streams, bool two_steps) {
  // Starts from the encoding kept with the first reading, so the encoder does not run again. The
  // decoder is captured by reference, which holds because reask_page finishes before returning.
  const reask::ForcedDecode decode = [&decoder](const StaffDecoder::Kept& k,
                                                const std::vector<StaffDecoder::Forced>& forced) {
    StaffDecoder::Ask ask;
    ask.forced = forced;
    return decoder.redecode(k.encoded, ask).rows;
  };
  reask_page(systems, kept, decode, streams, two_steps);
}

}  // namespace kyv::step10
