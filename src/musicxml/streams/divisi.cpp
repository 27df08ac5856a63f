#include "musicxml/streams/divisi.hpp"

#include <cstdio>

#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::divisi {

namespace {

enum class UnisonRung : std::uint8_t { off = 0, stems_shared = 1, one_part = 2, unison = 3 };

const char* rung_name(UnisonRung r) {
  static constexpr const char* kNames[] = {"off", "stems-shared", "one-part", "unison"};
  return kNames[static_cast<unsigned>(r)];
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

void trace_staff(std::size_t staff, const TextureCounts& c, PairDoor door, std::uint32_t flags, bool anydur,
                 bool verdict) {
  std::fprintf(stderr,
               "divisi: staff %zu events %zu duet %zu pair %zu twodur %zu stack %zu wide %zu multi %zu contradicting "
               "%zu held %zu/%zu/%zu/%zu pair-door %s sole %s sung %s above %s fused %s anydur %s -> %s\n",
               staff, static_cast<std::size_t>(c.events), static_cast<std::size_t>(c.duet),
               static_cast<std::size_t>(c.pair), static_cast<std::size_t>(c.twodur), static_cast<std::size_t>(c.stack),
               static_cast<std::size_t>(c.wide), static_cast<std::size_t>(c.multi),
               static_cast<std::size_t>(c.contradicting), static_cast<std::size_t>(c.held_events),
               static_cast<std::size_t>(c.held_pairs), static_cast<std::size_t>(c.held_wide),
               static_cast<std::size_t>(c.held_stacks), door_name(static_cast<unsigned>(door)), yes_no(flags & kSole),
               yes_no(flags & kSung), yes_no(flags & kAbove), yes_no(flags & kFused), yes_no(anydur),
               verdict ? "divisi" : "not divisi");
}

}  // namespace

bool split_divisi(std::vector<Measure>& measures, std::int64_t whole_len, std::uint32_t flags, std::uint64_t half,
                  LedgerEntry* counts, bool gathering, bool debug, const config::MusicXmlOptions& o) {
  const bool sole = (flags & kSole) != 0;
  const bool own = (flags & kSung) != 0;
  const bool above = (flags & kAbove) != 0;
  const bool fused = (flags & kFused) != 0;
  const bool is_half = half != PageLedger::kNoSlot;

  // 1: cells and the page's own counts.
  std::vector<std::optional<MeasureCells>> cells;
  cells.reserve(measures.size());
  LedgerEntry local;
  bool upper_cells = false;
  bool lower_cells = false;
  for (const Measure& m : measures) {
    cells.push_back(measure_cells(m));
    if (!cells.back()) continue;
    count_texture(local.halves[0], cells.back()->staves[0]);
    count_texture(local.halves[1], cells.back()->staves[1]);
    upper_cells = upper_cells || !cells.back()->staves[0].empty();
    lower_cells = lower_cells || !cells.back()->staves[1].empty();
  }

  // 2: gathering adds and decides nothing. A half brings its one staff.
  if (counts != nullptr && gathering) {
    if (!is_half) {
      counts->halves[0] += local.halves[0];
      counts->halves[1] += local.halves[1];
    } else if (half < 2) {
      counts->halves[half] += local.halves[0];
    }
    return false;
  }

  // 3: the door reads the pooled counts; a half's own staff test its own.
  const LedgerEntry& p = counts != nullptr ? *counts : local;
  const LedgerEntry& q = is_half ? local : p;

  // 4: the staff test. Two staves are read as a pair of any durations,
  // where the stems may speak for a staff too short for its texture.
  const DivisiThresholds& t = divisi_thresholds();
  const DoorFlags door_flags{is_half, sole, fused, o.divisi_held_pair, o.pair_sung_stack};
  const Ceilings loosest = door_ceilings(door_flags);
  const bool anydur = upper_cells && lower_cells;
  Ceilings ceilings{t.max_stack_pct, t.max_wide_pct};
  if (anydur)
    ceilings.wide = loosest.wide;
  else if (upper_cells && own)
    ceilings = {t.stack_lifted_pct, t.wide_lifted_pct};
  const auto reads = [&](const TextureCounts& c) {
    if (!anydur) return passes_texture(c, ceilings.stack, ceilings.wide, false);
    return reads_texture(c, ceilings.stack, ceilings.wide, true) || (fused && stems_part_sung_staff(c, ceilings.stack));
  };
  bool texture = false;
  if (anydur)
    texture = sole && reads(p.halves[0]) && reads(p.halves[1]);
  else if (upper_cells)
    texture = (own || (above && q.halves[0].contradicting > 0)) && reads(q.halves[0]);

  // 5: the pair door.
  const PairDoor door = pair_door(p, door_flags);
  // A half of a choral bracket pair that is split becomes two singer parts
  // (the pair's refiling), so no head of it is written for one singer only,
  // though the door that judges both staves stayed shut.
  const bool pair_half = is_half && sole;
  // A half the door refused for want of events (a page of one system), or
  // a sung half whose singers rest and move apart, is split where its own
  // stems part its two singers: stems are each staff's own evidence, where
  // the texture is the pair's.
  const bool short_pair = p.halves[0].events < t.min_events || p.halves[1].events < t.min_events;
  const bool stems_open = !door_open(door) && pair_half &&
                          ((short_pair && stems_read_singers(q.halves[0], loosest.stack, loosest.wide, true)) ||
                           (fused && stems_part_sung_staff(q.halves[0], loosest.stack)));
  const bool open = door_open(door) || stems_open;

  // 6: one line per staff with cells.
  if (debug) {
    const bool has[2] = {upper_cells, lower_cells};
    for (std::size_t s = 0; s < 2; ++s)
      if (has[s]) trace_staff(s + 1, q.halves[s], door, flags, anydur, open || reads(q.halves[s]));
  }

  // 7
  if (!texture && !open) return false;

  // 8: what each staff's split is handed.
  std::array<SplitSwitches, 2> switches;
  UnisonRung rungs[2] = {UnisonRung::off, UnisonRung::off};
  const bool asked = open || anydur || pair_half || !o.tacet_unison_pair;
  for (std::size_t s = 0; s < 2; ++s) {
    const TextureCounts& c = q.halves[s];
    const bool by_singer = c.multi >= 1 && 2 * c.contradicting >= c.multi;
    if (o.tacet_unison)
      rungs[s] = !by_singer ? UnisonRung::stems_shared : asked ? UnisonRung::unison : UnisonRung::one_part;
    switches[s].stems_by_singer = o.tacet_by_stem && by_singer;
    switches[s].unison = o.tacet_unison && by_singer && asked;
    switches[s].write_once =
        (rungs[s] == UnisonRung::stems_shared || rungs[s] == UnisonRung::one_part) && !anydur && !open && !pair_half;
  }
  if (debug) {
    std::fprintf(stderr, "divisi: unison %s %s\n", rung_name(rungs[0]), rung_name(rungs[1]));
    const auto word = [&](std::size_t s, const char* once, const char* twice) {
      return !o.one_part_once ? "off" : switches[s].write_once ? once : twice;
    };
    std::fprintf(stderr, "divisi: tacet %s %s once %s %s\n", word(0, "unprinted", "two-singers"),
                 word(1, "unprinted", "two-singers"), word(0, "once", "two-parts"), word(1, "once", "two-parts"));
  }

  // 9: every measure with cells.
  std::size_t split = 0;
  for (std::size_t i = 0; i < measures.size(); ++i)
    if (cells[i] && split_measure(measures[i], *cells[i], whole_len, o.divisi_held_line, switches, o.one_part_once,
                                  o.divisi_by_stem))
      ++split;
  if (debug) std::fprintf(stderr, "divisi: %zu measures split, %zu left as written\n", split, measures.size() - split);
  return split > 0;
}

}  // namespace kyv::musicxml::divisi
