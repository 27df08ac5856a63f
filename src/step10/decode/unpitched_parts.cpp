/*
 * Builds the unpitched parts from the one-line staves, keyed by one-line ordinal: a staff's index
 * among the one-line staves of all systems, in order. Systems are narrowed to the attached ones,
 * then their staves are resolved into parts, from the plan or by their order within each system.
 * Each part is placed by votes, and its placement picks the pitched stream whose bars it takes.
 * That stream is split at its newlines and segment s is paired with attached system s, while a
 * PartContext carries an unclosed bar from one system to the next.
 */
#include "step10/decode/unpitched_parts.hpp"

#include <algorithm>
#include <cstdio>

#include "core/median.hpp"
#include "music/rests.hpp"
#include "step10/crops/perc_staff.hpp"

namespace kyv::step10 {
namespace {

using music::EncodedSymbol;
using music::Fraction;
using music::SymbolStream;
using music::TimedSymbol;

bool is_one_line(const staff::Staff& s) { return s.kind == staff::StaffKind::one_line; }

// False for a system of one-line staves alone, and for one with no staves.
bool is_attached(const staff::MultiStaff& system) {
  return std::any_of(system.staves.begin(), system.staves.end(), [](const staff::Staff& s) { return !is_one_line(s); });
}

std::size_t one_line_count(const staff::MultiStaff& system) {
  return static_cast<std::size_t>(std::count_if(system.staves.begin(), system.staves.end(), is_one_line));
}

void append(SymbolStream& out, const SymbolStream& more) { out.insert(out.end(), more.begin(), more.end()); }

// A length that rests_for cannot spell adds nothing, so the bar being padded stays short.
void append_rests(SymbolStream& out, Fraction length) {
  if (std::optional<SymbolStream> rests = music::rests_for(length.num, length.den)) append(out, *rests);
}

// The pitched part stream a part's bars come from: the one at `placement`
// when it has music, else the first that has.
const SymbolStream* reference_stream(const std::vector<SymbolStream>& part_streams,
                                     std::optional<std::size_t> placement) {
  // A part below all the others has a placement equal to the stream count, which fails this bounds
  // check and so falls to the first stream with music.
  if (placement && *placement < part_streams.size() && !part_streams[*placement].empty())
    return &part_streams[*placement];
  for (const SymbolStream& s : part_streams)
    if (!s.empty()) return &s;
  return nullptr;
}

// Each one-line staff votes for the pitched part whose staff comes next below it. `a` counts
// attached systems, `o` one-line staves of all systems, `w` pitched staves of earlier attached
// systems. In a first system of pitched, one-line, pitched staves, the one-line staff has `above`
// 1, so its vote goes to the track whose slot 0 holds 0 + 1.
std::vector<std::size_t> placements_by_vote(const std::vector<staff::MultiStaff>& systems,
                                            const std::vector<ResolvedPart>& parts, std::size_t pitched_parts,
                                            const std::vector<music::VoiceSlot>& tracks) {
  std::vector<std::vector<std::size_t>> votes(parts.size(), std::vector<std::size_t>(pitched_parts + 1, 0));
  std::size_t a = 0, o = 0, w = 0;
  for (const staff::MultiStaff& system : systems) {
    // An unattached system holds one-line staves only, so its staff count is what `o` must advance
    // by to stay aligned.
    if (!is_attached(system)) {
      o += system.staves.size();
      continue;
    }
    const std::size_t pitched_here = system.staves.size() - one_line_count(system);
    std::size_t above = 0;
    for (const staff::Staff& s : system.staves) {
      if (!is_one_line(s)) {
        ++above;
        continue;
      }
      // Stays at the last column when no pitched staff follows, or when no track claims the one
      // that does.
      std::size_t column = pitched_parts;
      if (above < pitched_here)
        for (std::size_t j = 0; j < pitched_parts && j < tracks.size(); ++j)
          if (a < tracks[j].size() && tracks[j][a] == w + above) {
            column = j;
            break;
          }
      for (std::size_t r = 0; r < parts.size(); ++r)
        if (a < parts[r].size() && parts[r][a] == o) {
          ++votes[r][column];
          break;
        }
      ++o;
    }
    w += pitched_here;
    ++a;
  }
  std::vector<std::size_t> out;
  for (const std::vector<std::size_t>& row : votes) {
    const auto best = std::max_element(row.begin(), row.end());  // the first of the greatest
    // Without the zero test a part with no votes would land on column 0, the first of equal zeros.
    out.push_back(*best == 0 ? pitched_parts : static_cast<std::size_t>(best - row.begin()));
  }
  return out;
}

std::vector<std::string> connectors_of(const std::vector<staff::MultiStaff>& systems,
                                       const std::vector<ResolvedPart>& parts) {
  std::vector<const staff::Staff*> one_line;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (is_one_line(s)) one_line.push_back(&s);
  std::vector<std::string> out;
  for (const ResolvedPart& part : parts) {
    std::size_t braces = 0, brackets = 0;
    for (const std::optional<std::size_t>& o : part) {
      if (!o || *o >= one_line.size()) continue;
      braces += one_line[*o]->connector_kind == staff::ConnectorKind::brace;
      brackets += one_line[*o]->connector_kind == staff::ConnectorKind::bracket;
    }
    // A tie, 0 to 0 included, gives the empty string.
    out.emplace_back(braces > brackets ? "brace" : brackets > braces ? "bracket" : "");
  }
  return out;
}

std::size_t largest_count(const std::vector<SystemPercRange>& ranges) {
  std::size_t d = 0;
  for (const SystemPercRange& r : ranges) d = std::max(d, r.count);
  return d;
}

}  // namespace

bool is_common_bar_length(std::int64_t numerator, std::int64_t denominator) {
  // Tested before the Fraction is built, so none is made with a zero denominator.
  if (numerator <= 0 || denominator <= 0) return false;
  const Fraction f(numerator, denominator);
  for (const Fraction& c : {Fraction(1), Fraction(1, 2), Fraction(3, 4), Fraction(3, 2), Fraction(5, 4), Fraction(3, 8),
                            Fraction(5, 8), Fraction(9, 8)})
    if (f == c) return true;
  return false;
}

// Keeps a bar's own length only if a symbol closes it and the length is a common one. With a
// fallback of 3/4, a closed bar of 5/8 stays 5/8, while one of 7/16, or an unclosed one of any
// length, becomes 3/4.
Fraction bar_length_or(const TimedSymbol& bar, Fraction fallback) {
  return bar.symbol && is_common_bar_length(bar.time.num, bar.time.den) ? bar.time : fallback;
}

// `ordinal` also advances over unattached systems, so `first` indexes the full list of one-line
// staves: 1 attached, 2 unattached and 1 attached give {0, 1} and {3, 1}. An attached system
// without any gets a count of 0, which keeps range s on attached system s.
std::vector<SystemPercRange> attached_systems(const std::vector<staff::MultiStaff>& systems, bool log) {
  std::vector<SystemPercRange> out;
  std::size_t ordinal = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::size_t n = one_line_count(system);
    if (is_attached(system))
      out.push_back({ordinal, n});
    else if (log && n > 0)
      std::fprintf(stderr, "perc unpitched: dropping %zu unattached stream(s)\n", n);
    ordinal += n;
  }
  return out;
}

std::vector<ResolvedPart> resolve_parts(const std::vector<SystemPercRange>& ranges, const PercPartPlan& plan,
                                        std::size_t default_count) {
  std::vector<ResolvedPart> out;
  if (!plan.empty()) {
    // Plan indexes skip unattached staves and ordinals do not: ranges {0, 1} and {3, 1} list 0 and
    // 3, so plan index 1 means ordinal 3.
    std::vector<std::size_t> listed;
    for (const SystemPercRange& r : ranges)
      for (std::size_t k = 0; k < r.count; ++k) listed.push_back(r.first + k);
    for (const music::VoiceSlot& part : plan) {
      ResolvedPart resolved(ranges.size());
      // An empty slot, or an index past the list, leaves the part silent in that system.
      for (std::size_t s = 0; s < ranges.size() && s < part.size(); ++s)
        if (part[s] && *part[s] < listed.size()) resolved[s] = listed[*part[s]];
      out.push_back(std::move(resolved));
    }
    return out;
  }
  for (std::size_t i = 0; i < default_count; ++i) {
    ResolvedPart resolved(ranges.size());
    for (std::size_t s = 0; s < ranges.size(); ++s)
      if (ranges[s].count > i) resolved[s] = ranges[s].first + i;
    out.push_back(std::move(resolved));
  }
  return out;
}

// An empty segment before a newline is kept, so that segments stay in step with systems, but
// nothing is added after a final newline.
std::vector<SymbolStream> split_at_newlines(const SymbolStream& stream) {
  std::vector<SymbolStream> out;
  SymbolStream current;
  for (const EncodedSymbol& s : stream) {
    if (music::is_newline(s)) {
      out.push_back(std::move(current));
      // A moved-from vector has no promised contents, so it is emptied before reuse.
      current.clear();
    } else {
      current.push_back(s);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

Fraction typical_bar_length(const std::vector<SymbolStream>& segments) {
  std::vector<Fraction> lengths;
  for (const SymbolStream& g : segments)
    for (const TimedSymbol& bar : music::timed_symbols(g))
      if (bar.time.num > 0) lengths.push_back(bar.time);
  return upper_median(std::move(lengths)).value_or(Fraction(1));
}

// Refills the given bars with the stream's symbols, in order. Take notes of 1/4, 1/4 and 1/2 and
// bars of 3/4: the first two reach 1/2, the third would make 1, so the first bar gets 1/4 of rests
// and the third note starts the second bar. The bars set the extent: symbols left after the last
// one are not copied.
SymbolStream rebar_to(const SymbolStream& stream, const std::vector<TimedSymbol>& bars) {
  SymbolStream in;
  in.reserve(stream.size());
  for (const EncodedSymbol& s : stream)
    if (!music::is_newline(s)) in.push_back(s);
  if (bars.empty()) return in;

  SymbolStream out;
  std::size_t i = 0;
  for (const TimedSymbol& bar : bars) {
    Fraction sum;
    while (i < in.size()) {
      const EncodedSymbol& s = in[i];
      if (music::is_time_signature_token(s.rhythm)) {
        out.push_back(s);
        ++i;
      } else if (music::is_bar_symbol(s)) {
        // The stream's own bar symbol is not copied. It ends a bar that has some length, leaving
        // the remainder to rests, and is skipped before that, so a leading one makes no empty bar.
        ++i;
        if (sum > 0) break;
      } else if (music::is_note_or_rest(s)) {
        const Fraction d = music::length_of(s).value_or(Fraction());
        // A note longer than the whole bar is still taken while the sum is 0; otherwise it would
        // be put off from bar to bar and block all that follows.
        if (sum > 0 && sum + d > bar.time) break;
        out.push_back(s);
        sum += d;
        ++i;
        // Notes struck with it stay with it: they take no time of their own.
        while (i + 1 < in.size() && music::is_chord_joiner(in[i]) && music::is_note_token(in[i + 1].rhythm)) {
          out.push_back(in[i]);
          out.push_back(in[i + 1]);
          i += 2;
        }
        if (sum >= bar.time) {
          if (i < in.size() && music::is_bar_symbol(in[i])) ++i;
          break;
        }
      } else {
        out.push_back(s);
        ++i;
      }
    }
    if (sum < bar.time && bar.time > 0) append_rests(out, bar.time - sum);
    // The closing symbol is the reference's, so the parts agree on it; an unclosed bar stays open.
    if (bar.symbol) out.push_back(*bar.symbol);
  }
  return out;
}

// Call once per system, in order: `open_bar` tells whether the previous call ended in an unclosed
// bar.
void system_part_stream(PartContext& context, const SymbolStream* stream, const SymbolStream* segment) {
  std::vector<TimedSymbol> bars;
  std::optional<EncodedSymbol> pending;
  if (segment) {
    bars = music::timed_symbols(*segment);
    // Closes the bar the previous system left open: the first entry gives up its symbol, or a
    // plain barline serves, and is removed so that it is not filled as a bar of its own.
    if (context.open_bar && !bars.empty()) {
      pending = bars.front().symbol ? *bars.front().symbol : EncodedSymbol("barline");
      bars.erase(bars.begin());
    }
    // Read after the removal, so a segment with only the closing entry leaves no bar open.
    context.open_bar = !bars.empty() && !bars.back().symbol;
    for (TimedSymbol& bar : bars) bar.time = bar_length_or(bar, context.typical);
  } else {
    context.open_bar = false;
  }

  SymbolStream share;
  if (stream) {
    // Without a segment `bars` is empty and the stream keeps its own bar symbols. An empty stream
    // also comes this way, its bars being padded with rests.
    share = rebar_to(*stream, bars);
  } else {
    // A silent system: a bar of rests for every bar, a whole-bar rest where
    // the length spells no rests, so that every part keeps the same bars.
    for (const TimedSymbol& bar : bars) {
      std::optional<SymbolStream> rests = music::rests_for(bar.time.num, bar.time.den);
      if (!rests) rests = music::rests_for(1, 1);
      if (rests) append(share, *rests);
      if (bar.symbol) share.push_back(*bar.symbol);
    }
  }
  if (pending) share.insert(share.begin(), *pending);
  append(context.out, share);
  context.out.emplace_back("newline");
}

UnpitchedParts unpitched_parts(const std::vector<staff::MultiStaff>& systems,
                               const std::vector<SymbolStream>& unpitched,
                               const std::vector<SymbolStream>& part_streams,
                               const std::vector<music::VoiceSlot>& tracks, const PercPartPlan& plan, bool perc_debug) {
  UnpitchedParts result;
  const std::vector<SystemPercRange> r0 = attached_systems(systems, false);
  std::size_t d0 = 0;
  // Counts unattached systems too, so without a plan there can be more placements than streams: an
  // attached system with 1 one-line staff and an unattached one with 3 give 3 placements but at
  // most 1 stream.
  for (const staff::MultiStaff& system : systems) d0 = std::max(d0, one_line_count(system));
  const std::vector<ResolvedPart> p0 = resolve_parts(r0, plan, d0);
  result.placements = placements_by_vote(systems, p0, part_streams.size(), tracks);

  const bool any_music =
      std::any_of(unpitched.begin(), unpitched.end(), [](const SymbolStream& s) { return !s.empty(); });
  if (any_music) {
    const std::vector<SystemPercRange> ranges = attached_systems(systems, perc_debug);
    const std::vector<ResolvedPart> parts = resolve_parts(ranges, plan, largest_count(ranges));
    const auto placement = [&](std::size_t x) {
      return x < result.placements.size() ? std::optional<std::size_t>(result.placements[x]) : std::nullopt;
    };
    const auto stream_at = [&](const ResolvedPart& part, std::size_t s) -> const SymbolStream* {
      return s < part.size() && part[s] && *part[s] < unpitched.size() ? &unpitched[*part[s]] : nullptr;
    };
    // Part 0 can answer for all: reference_stream falls back to any stream with music, and a
    // stream with symbols splits into at least one segment. No segments here means no pitched
    // stream has a symbol.
    const SymbolStream* first_reference = parts.empty() ? nullptr : reference_stream(part_streams, placement(0));
    const std::vector<SymbolStream> first_segments =
        first_reference ? split_at_newlines(*first_reference) : std::vector<SymbolStream>{};
    if (!parts.empty() && first_segments.empty()) {
      // Nothing to bar them by: each system's stream as it was read.
      result.streams.resize(parts.size());
      for (std::size_t s = 0; s < ranges.size(); ++s)
        for (std::size_t x = 0; x < parts.size(); ++x) {
          const SymbolStream* u = stream_at(parts[x], s);
          if (u) append(result.streams[x], *u);
          // A silent system still gets its newline, which keeps later systems in place, unless it
          // is the last.
          if (u || s + 1 < ranges.size()) result.streams[x].emplace_back("newline");
        }
    } else {
      for (std::size_t x = 0; x < parts.size(); ++x) {
        const SymbolStream* reference = reference_stream(part_streams, placement(x));
        const std::vector<SymbolStream> segments =
            reference ? split_at_newlines(*reference) : std::vector<SymbolStream>{};
        PartContext context;
        context.typical = typical_bar_length(segments);
        // Either side may be longer: extra segments become bars of rests, extra systems keep their
        // own bars.
        const std::size_t walked = std::max(ranges.size(), segments.size());
        for (std::size_t s = 0; s < walked; ++s)
          system_part_stream(context, s < ranges.size() ? stream_at(parts[x], s) : nullptr,
                             s < segments.size() ? &segments[s] : nullptr);
        if (perc_debug)
          std::fprintf(stderr, "perc unpitched part=%zu of %zu systems=%zu streams=%zu tokens=%s\n", x + 1,
                       parts.size(), walked, unpitched.size(), rhythm_tokens_text(context.out).c_str());
        result.streams.push_back(std::move(context.out));
      }
    }
  }

  result.connectors = connectors_of(systems, p0);
  if (!plan.empty()) {
    std::size_t count = 0;
    for (const staff::MultiStaff& system : systems) count += one_line_count(system);
    // Inverts the parts: a staff that no part takes stays empty, and where two parts name one
    // staff the later wins.
    result.stream_parts.assign(count, std::nullopt);
    const std::vector<ResolvedPart> parts = resolve_parts(r0, plan, 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
      for (const std::optional<std::size_t>& o : parts[i])
        if (o && *o < count) result.stream_parts[*o] = i;
  }
  return result;
}

}  // namespace kyv::step10
