/*
 * Decides which neighbouring staves of each system fuse into one part. parse_pair_ladder checks
 * the JSON rules and loaded_pair_ladder keeps the built-in ones; walk_pair_ladder applies them.
 * Systems with equal staff counts share one vote and one walk, the widest system's answers may
 * then replace those of narrower ones, and last the refusals turn single yes answers into no from
 * each system's own facts. Slot i stands for staves i and i + 1, yet the lists hold one element
 * per staff, so the last slot never fuses.
 */
#include "staff/systems/pair_ladder.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kyv::staff {
namespace {

using nlohmann::json;

// Whether the row's "reads" is usable; out gets the kind it names, if any.
bool reads_of(const json& row, std::optional<ConnectorKind>& out) {
  // A missing or null entry is usable and leaves out empty, meaning the row reads nothing.
  // "unknown" is different: it sets out to ConnectorKind::none, so the row looks for staves
  // without a known connector.
  out.reset();
  const auto it = row.find("reads");
  if (it == row.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  const std::string& s = it->get_ref<const std::string&>();
  if (s == "unknown")
    out = ConnectorKind::none;
  else if (s == "brace")
    out = ConnectorKind::brace;
  else if (s == "bracket")
    out = ConnectorKind::bracket;
  return out.has_value();
}

void add_once(std::vector<PairRung>& list, PairRung r) {
  if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
}

// The walk's answers of one width: per slot whether it fuses and which row said so.
struct WidthAnswer {
  // Both lists have one element per staff. A slot the walk does not visit, such as the one after a
  // fused pair, keeps false and no rung.
  std::vector<bool> fuses;
  std::vector<std::optional<PairRung>> rung;
};

WidthAnswer walk_width(const std::vector<std::vector<PairFacts>>& systems, const PairLadder& ladder, std::size_t w,
                       std::size_t widest) {
  WidthAnswer a{std::vector<bool>(w, false), std::vector<std::optional<PairRung>>(w)};
  // Only systems with exactly w staves vote.
  const std::vector<std::int32_t> vote = width_vote(systems, w);
  for (std::size_t i = 0; w >= 2 && i + 1 < w;) {
    const std::int32_t m = vote[i], o = vote[i + 1];
    const PairLadderRow* row = nullptr;
    // The first matching row wins, so the order of the rows is their rank. A row that reads
    // nothing matches at once; parse_pair_ladder makes sure that the last row is one.
    for (const PairLadderRow& r : ladder.walk) {
      if (!r.reads) {
        row = &r;
        break;
      }
      // Compares enum values with the vote's numbers, so brace must stay 1 and bracket 2, as
      // width_vote writes them.
      const auto kind = static_cast<std::int32_t>(*r.reads);
      // Counts how many of the two staves voted for the row's kind. For votes 1 and 0 and a brace
      // row n is 1: enough for halves 1, not for halves 2.
      const std::uint64_t n = (m == kind ? 1u : 0u) + (o == kind ? 1u : 0u);
      if (n >= r.halves) {
        row = &r;
        break;
      }
    }
    bool fuses = false;
    if (row) {
      // A row without its own answer fuses only when no system on the page is wider than the first
      // ceiling constant and this width equals the second.
      fuses = row->fuses ? *row->fuses : widest <= ladder.ceiling_widest_staves && w == ladder.ceiling_group_staves;
      a.rung[i] = row->rung;
    }
    a.fuses[i] = fuses;
    i += fuses ? 2 : 1;
  }
  return a;
}

// The one pattern the widest system's fused pairs give a width h, when the
// admissible windows agree on one.
std::optional<std::vector<bool>> shape_pattern(const std::vector<bool>& widest, std::size_t h) {
  // Slides a window of h staves over the widest system's answers. A set counts equal patterns from
  // several windows once.
  std::set<std::vector<bool>> patterns;
  for (std::size_t j = 0; j + h <= widest.size(); ++j) {
    // Skips windows that would cut a fused pair at either end. For {0, 1, 0, 0} and h = 2 only the
    // window at 1 remains and gives {1, 0}; for h = 3 the windows give {0, 1, 0} and {1, 0, 0}, so
    // there is no single pattern.
    if ((j > 0 && widest[j - 1]) || widest[j + h - 1]) continue;
    patterns.emplace(widest.begin() + static_cast<std::ptrdiff_t>(j),
                     widest.begin() + static_cast<std::ptrdiff_t>(j + h));
  }
  if (patterns.size() != 1) return std::nullopt;
  return *patterns.begin();
}

// Whether refusal row q objects to fusing these two staves. It reads the system's own facts, not
// the vote over equal widths.
bool refusal_speaks(const PairLadderRow& q, const PairFacts& upper, const PairFacts& lower, bool shape_took) {
  switch (q.rung) {
    case PairRung::octave: {
      // Equal shifts do not object. When they differ, the staff with a shift must have its eight
      // printed; if both are shifted, the upper one is asked.
      if (upper.octave_shift == lower.octave_shift) return false;
      const PairFacts& shifted = upper.octave_shift != 0 ? upper : lower;
      return shifted.octave_printed_eight;
    }
    case PairRung::bracket: {
      // Once the widest system's pattern has replaced the walk, brackets in this system no longer
      // object.
      if (shape_took) return false;
      const std::uint64_t n =
          (q.reads && upper.connector == *q.reads ? 1u : 0u) + (q.reads && lower.connector == *q.reads ? 1u : 0u);
      return n >= q.halves;
    }
    default:
      return false;
  }
}

}  // namespace

// The number is the enum position counted from 1, so reordering PairRung changes the numbers in
// the dump.
std::int32_t pair_rung_number(PairRung rung) { return static_cast<std::int32_t>(rung) + 1; }

std::string pair_rung_adr(PairRung rung) {
  switch (rung) {
    case PairRung::octave:
      return "0165";
    case PairRung::shape:
      return "0107";
    default:
      return "0083";
  }
}

std::string pair_verdict_text(PairRung rung, bool fuses) {
  return std::string(fuses ? "bound by " : "unbound by ") + std::string(pair_rung_name(rung));
}

std::string_view pair_ladder_text() { return kPairLadderJson; }

// Stops at the first bad row, sets error and returns no rows at all. An empty array is accepted
// here; parse_pair_ladder refuses it for the walk only.
std::optional<std::vector<PairLadderRow>> read_pair_ladder_rows(const json& ladder, std::string_view list,
                                                                std::string& error) {
  const std::string name = "pair_ladder." + std::string(list);
  const auto it = ladder.is_object() ? ladder.find(std::string(list)) : ladder.end();
  if (!ladder.is_object() || it == ladder.end() || !it->is_array()) {
    error = "no " + name;
    return std::nullopt;
  }
  std::vector<PairLadderRow> rows;
  for (const json& element : *it) {
    const auto rung = element.is_object() ? element.find("rung") : element.end();
    const std::optional<PairRung> named = element.is_object() && rung != element.end() && rung->is_string()
                                              ? pair_rung_from_name(rung->get<std::string>())
                                              : std::nullopt;
    if (!named) {
      error = name + ": a row names no rung of the ladder";
      return std::nullopt;
    }
    PairLadderRow row;
    row.rung = *named;
    if (!reads_of(element, row.reads)) {
      error = name + ": a row reads no connector kind";
      return std::nullopt;
    }
    const auto halves = element.find("halves");
    // The parser stores whole numbers without a minus sign as unsigned, so -1 and 1.0 are refused.
    if (halves == element.end() || !halves->is_number_unsigned()) {
      error = name + ": a row has no `halves`";
      return std::nullopt;
    }
    row.halves = halves->get<std::uint64_t>();
    const auto fuses = element.find("fuses");
    if (fuses != element.end() && !fuses->is_null()) {
      // Any other type is the document's fault, told like the others.
      if (!fuses->is_boolean()) {
        error = name + ": a row answers with no boolean `fuses`";
        return std::nullopt;
      }
      row.fuses = fuses->get<bool>();
    }
    rows.push_back(row);
  }
  return rows;
}

// Reads constants.<name>.value. On failure out keeps its old value and error names the full path.
bool read_pair_ladder_constant(const json& ladder, std::string_view name, std::uint64_t& out, std::string& error) {
  const std::string key(name);
  const json* value = nullptr;
  if (ladder.is_object()) {
    const auto constants = ladder.find("constants");
    if (constants != ladder.end() && constants->is_object()) {
      const auto entry = constants->find(key);
      if (entry != constants->end() && entry->is_object()) {
        const auto v = entry->find("value");
        if (v != entry->end()) value = &*v;
      }
    }
  }
  if (!value || !value->is_number_unsigned()) {
    error = "no pair_ladder.constants." + key + ".value";
    return false;
  }
  out = value->get<std::uint64_t>();
  return true;
}

std::optional<PairLadder> parse_pair_ladder(std::string_view text, std::string& error) {
  // With exceptions off, broken text gives a discarded value, which is no object and so ends in
  // the same error as a missing key.
  const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || !doc.contains("pair_ladder")) {
    error = "no pair_ladder";
    return std::nullopt;
  }
  const json& ladder = doc.at("pair_ladder");
  // Each list has its own error text, so that when both are bad the walk's error is the one
  // reported.
  std::string refusal_error, walk_error;
  std::optional<std::vector<PairLadderRow>> refusals = read_pair_ladder_rows(ladder, "refusals", refusal_error);
  std::optional<std::vector<PairLadderRow>> walk = read_pair_ladder_rows(ladder, "walk", walk_error);
  if (!walk) {
    error = walk_error;
    return std::nullopt;
  }
  if (!refusals) {
    error = refusal_error;
    return std::nullopt;
  }
  PairLadder out;
  out.refusals = std::move(*refusals);
  out.walk = std::move(*walk);
  if (!read_pair_ladder_constant(ladder, "ceiling_widest_staves", out.ceiling_widest_staves, error) ||
      !read_pair_ladder_constant(ladder, "ceiling_group_staves", out.ceiling_group_staves, error) ||
      !read_pair_ladder_constant(ladder, "shape_group_staves", out.shape_group_staves, error))
    return std::nullopt;
  // This guarantees that walk_width finds a row for each slot it visits.
  if (out.walk.empty() || out.walk.back().rung != PairRung::ceiling || out.walk.back().reads) {
    error = "the walk's last row must be the ceiling, reading nothing";
    return std::nullopt;
  }
  // An earlier row that read nothing would match at once and hide the rows after it.
  for (std::size_t i = 0; i + 1 < out.walk.size(); ++i)
    if (!out.walk[i].reads || !out.walk[i].fuses) {
      error = "walk row " + std::string(pair_rung_name(out.walk[i].rung)) + " must read a connector and answer";
      return std::nullopt;
    }
  for (const PairLadderRow& q : out.refusals) {
    const bool octave = q.rung == PairRung::octave;
    // True when the octave row reads a connector or another row reads none: the octave refusal
    // goes by shifts, while the bracket refusal needs a kind to count.
    if (octave == q.reads.has_value() || q.fuses) {
      error = "refusal " + std::string(pair_rung_name(q.rung)) +
              ": only the octave reads no connector, and a refusal answers nothing";
      return std::nullopt;
    }
    if (!octave && q.rung != PairRung::bracket) {
      error = "refusal " + std::string(pair_rung_name(q.rung)) + ": no such refusal";
      return std::nullopt;
    }
  }
  return out;
}

const PairLadder& loaded_pair_ladder() {
  // Parsed at the first call and kept; later calls return the same object. If the parse throws,
  // nothing is kept and the next call tries again.
  static const PairLadder ladder = [] {
    std::string error;
    std::optional<PairLadder> parsed = parse_pair_ladder(std::string(kPairLadderJson), error);
    if (!parsed) throw std::logic_error("config/domain/pair.json: " + error);
    return std::move(*parsed);
  }();
  return ladder;
}

// Result per staff position: 1 for more braces, 2 for more brackets, 0 for a tie or no votes. Two
// braces against one bracket give 1. With kAnyWidth systems of all widths vote, the list is as
// long as the widest, and shorter systems abstain beyond their end.
std::vector<std::int32_t> width_vote(const std::vector<std::vector<PairFacts>>& systems, std::size_t width) {
  std::size_t length = 0;
  for (const std::vector<PairFacts>& s : systems)
    if (width == kAnyWidth || s.size() == width) length = std::max(length, s.size());
  std::vector<std::int32_t> vote(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t braces = 0, brackets = 0;
    for (const std::vector<PairFacts>& s : systems) {
      if ((width != kAnyWidth && s.size() != width) || i >= s.size()) continue;
      braces += s[i].connector == ConnectorKind::brace ? 1 : 0;
      brackets += s[i].connector == ConnectorKind::bracket ? 1 : 0;
    }
    vote[i] = braces > brackets ? 1 : brackets > braces ? 2 : 0;
  }
  return vote;
}

PairLadderResult walk_pair_ladder(const std::vector<std::vector<PairFacts>>& systems, const PairLadder& ladder) {
  std::size_t widest = 0;
  for (const std::vector<PairFacts>& s : systems) widest = std::max(widest, s.size());

  // One answer per staff count, so systems of equal width cannot differ before the refusals.
  std::map<std::size_t, WidthAnswer> walked;
  for (const std::vector<PairFacts>& s : systems)
    if (!walked.count(s.size())) walked.emplace(s.size(), walk_width(systems, ladder, s.size(), widest));

  // Starts as the walk's answers; only widths from shape_group_staves up to just below the widest
  // can be replaced.
  std::map<std::size_t, std::vector<bool>> shaped;
  for (const auto& [w, answer] : walked) shaped[w] = answer.fuses;
  // Without systems nothing was walked, and at() would throw.
  if (walked.count(widest)) {
    const std::vector<bool>& top = walked.at(widest).fuses;
    for (const auto& [h, answer] : walked) {
      if (h < ladder.shape_group_staves || h >= widest) continue;
      const std::optional<std::vector<bool>> pattern = shape_pattern(top, h);
      if (pattern && *pattern != answer.fuses) shaped[h] = *pattern;
    }
  }

  PairLadderResult result;
  for (const std::vector<PairFacts>& facts : systems) {
    const std::size_t n = facts.size();
    const WidthAnswer& walk = walked.at(n);
    const std::vector<bool>& answers = shaped.at(n);
    // Holds for the whole system: one changed slot makes shape the first rung of all its visited
    // slots, even where the walk gave the same answer.
    const bool shape_took = answers != walk.fuses;
    std::vector<bool> fuse_at(n, false);
    std::vector<std::optional<PairRung>> by(n);
    std::vector<PairDecision> decided(n);
    for (std::size_t t = 0; n >= 2 && t + 1 < n;) {
      bool answer = answers[t];
      const std::optional<PairRung> first = shape_took ? std::optional<PairRung>(PairRung::shape) : walk.rung[t];
      PairDecision& d = decided[t];
      d.rung = first;
      // Refusals are asked only about a yes. The first that objects takes over the rung, and later
      // ones are listed as agreeing with it.
      if (answer) {
        bool refused = false;
        for (const PairLadderRow& q : ladder.refusals) {
          if (!refusal_speaks(q, facts[t], facts[t + 1], shape_took)) continue;
          if (!refused) {
            refused = true;
            d.rung = q.rung;
          } else {
            add_once(d.agreed, q.rung);
          }
        }
        if (refused) answer = false;
      }
      // The rung that said yes before a refusal took over is kept as outranked.
      if (first && d.rung != first) add_once(d.outranked, *first);
      // Compares the walk with the replacing pattern before refusals, so the walk's rung can be
      // listed as agreeing even if the pair was refused. The walk may not have visited this slot
      // and then has no rung.
      if (shape_took && walk.rung[t]) {
        if (walk.fuses[t] != answers[t])
          add_once(d.outranked, *walk.rung[t]);
        else
          add_once(d.agreed, *walk.rung[t]);
      }
      fuse_at[t] = answer;
      by[t] = d.rung;
      // Steps by the answer before refusal, so the lower staff of a refused pair is not offered to
      // the staff below. With answers {1, 0, 0} and a refusal at slot 0, fuse_at[0] is false and t
      // still goes to 2.
      t += answers[t] ? 2 : 1;
    }
    // The three result lists run parallel to systems. Skipped slots stay false, without a rung and
    // with an empty decision.
    result.fuse_at.push_back(std::move(fuse_at));
    result.by.push_back(std::move(by));
    result.decided.push_back(std::move(decided));
  }
  return result;
}

PairLadderResult run_pair_ladder(const std::vector<std::vector<PairFacts>>& systems) {
  return walk_pair_ladder(systems, loaded_pair_ladder());
}

}  // namespace kyv::staff
